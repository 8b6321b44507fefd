#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up, builds and starts the program's window, `orlspeedtest`.
#
#   ./scripts/run.sh              the window, measuring against a local demo
#                                 mirror: a small server on 127.0.0.1 paced
#                                 like a 50 Mbit/s line, so nothing leaves
#                                 this machine; the server stops when the
#                                 window closes
#   ./scripts/run.sh --internet   the window with the built-in public mirrors
#                                 and the installed worldwide list (the
#                                 nearest mirror wins): the real measurement
#                                 of your line
#
# Only the packages that building and running need are installed (no web
# server, no test tools). The program is installed into a folder of the
# build tree, laid out as `cmake --install` lays it out on a system.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode=demo
case "${1:-}" in
    "") ;;
    --internet) mode=internet ;;
    -h | --help)
        sed -n '2,19s/^# \{0,1\}//p' "$0"
        exit 0 ;;
    *)
        echo "usage: run.sh [--internet]" >&2
        exit 2 ;;
esac

bash scripts/setup.sh --run
cmake --preset release -DKSX_BUILD_TESTS=OFF -DKSX_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

prefix="$PWD/build/release/run-$mode"
rm -rf "$prefix"
cmake --install build/release --prefix "$prefix" >/dev/null
appdir="$prefix/lib/orlspeedtest"

program=("$prefix/bin/orlspeedtest")

if [[ $mode == internet ]]; then
    exec "${program[@]}"
fi

port_file=$(mktemp)
python3 scripts/demo_mirror.py "$appdir/mirror.xml" >"$port_file" &
server=$!
stop_server() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -f "$port_file" "$appdir/mirror.xml"
}
trap stop_server EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
    [[ -s "$port_file" ]] && break
    kill -0 "$server" 2>/dev/null || { echo "run: the demo mirror did not start" >&2; exit 1; }
    sleep 0.05
done
[[ -s "$port_file" ]] || { echo "run: the demo mirror did not start" >&2; exit 1; }
echo "run: demo mirror on 127.0.0.1:$(cut -d' ' -f2 "$port_file"), paced like a 50 Mbit/s line"
status=0
"${program[@]}" || status=$?
exit "$status"
