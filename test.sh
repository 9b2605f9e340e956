#!/usr/bin/env bash
# Installs what is missing, checks the format, builds, and runs the tests. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"

tools/install_packages.sh build run test
find . -path ./build -prune -o -name '*.[ch]pp' -print0 | xargs -0 clang-format --dry-run --Werror
tools/build.sh --warnings-as-errors all benchmarks # the benchmarks too, so that they keep compiling
ctest --preset release --parallel "$(nproc)" --timeout 600 "$@"
