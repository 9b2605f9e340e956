#!/usr/bin/env bash
# Builds the named targets, or all, with as many jobs as the cores and the memory allow.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
affordable=$(awk '/MemAvailable/ { print int($2 / 1500000) }' /proc/meminfo) # a compiler takes up to 1.5 GB
((affordable >= jobs)) || jobs=$((affordable > 1 ? affordable : 1))

# run.sh and test.sh configure alike, so that the second builds only what the first did not.
cmake --preset release >/dev/null
ninja -C build -j "$jobs" "$@"
