#!/usr/bin/env bash
# Sets up, builds and starts the program. For now the program is the ICMP
# probe: it times an echo exchange with each host named on the command line.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target orlspeedtest-probe
[[ $# -gt 0 ]] || set -- 127.0.0.1
exec build/release/bin/orlspeedtest-probe "$@"
