#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets and runs each one from its seed corpus for
# KSX_FUZZ_SECONDS (default 15). A longer run by hand:
#   KSX_FUZZ_SECONDS=600 scripts/fuzz.sh [fuzz_name ...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${KSX_FUZZ_SECONDS:-15}
cmake --preset fuzz -DKSX_WERROR=ON >/dev/null
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    mapfile -t targets < <(sed -n 's/^ksx_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
# Only the fuzz targets and what they link: the rest is built by the other presets.
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"
for name in "${targets[@]}"; do
    work=$(mktemp -d)
    [[ -d "fuzz/corpus/$name" ]] && cp -r "fuzz/corpus/$name/." "$work/"
    echo "=== fuzz $name for ${seconds}s"
    if ! "build/fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="build/fuzz/$name-" "$work" 2>"build/fuzz/$name.log"; then
        tail -n 60 "build/fuzz/$name.log" >&2
        echo "fuzz: $name found a failure; the input is in build/fuzz/$name-*" >&2
        rm -rf "$work"
        exit 1
    fi
    grep -E 'stat::number_of_executed_units' "build/fuzz/$name.log" || true
    rm -rf "$work"
done
