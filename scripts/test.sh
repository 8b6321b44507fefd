#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up a fresh Debian machine, builds everything and runs every test: the
# debug build, the same tests under AddressSanitizer and UBSan, and once more
# in a plain Release build as distributions make it (no flags of ours, no
# debug information), then builds the Debian packages, installs them and
# runs what they installed, then a short run of every fuzz target, then a smoke
# pass of the benchmarks so that they keep building and running.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

jobs=$(nproc)
for preset in dev asan plain; do
    echo "=== $preset: configure and build"
    cmake --preset "$preset" -DKSX_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== $preset: tests"
    ctest --preset "$preset" -j "$jobs"
done

echo "=== Debian package: built, checked, installed and run"
bash tests/package/package_test.sh . build/dev

echo "=== fuzz targets (short runs)"
bash scripts/fuzz.sh

echo "=== benchmarks (smoke run)"
export KSX_BENCH_IDLE_MS=200  # the idle window for a moment, not ten seconds
for bench in build/dev/bin/bench_*; do
    [[ -x "$bench" ]] || continue
    "$bench" --benchmark_min_time=0.01 >/dev/null
done
echo "all tests passed"
