#!/usr/bin/env bash
# Fuzzes the named readers, or all, under the sanitizers: a million inputs or five minutes each.
#   fuzz/run.sh [png tiff settings scene earlier msh hybrid obj medit matrix expression]
# An input that finds a fault is left in build/fuzzing/faults. Once that is mended, keep it in fuzz/corpus/<reader>.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_packages.sh build fuzz
cmake --preset fuzz >/dev/null
cmake --build build/fuzzing --target fuzzers

for reader in ${@:-$(ls fuzz/corpus)}; do
  mkdir -p "build/fuzzing/found/$reader" build/fuzzing/faults
  # Small TIFF files reach every path of its reader, and larger ones only take longer to decode. An earlier scene
  # holds the markers of a whole image.
  longest=8192
  [[ $reader == tiff ]] && longest=2048
  [[ $reader == earlier ]] && longest=131072
  "build/fuzzing/fuzz_$reader" -runs=1000000 -max_total_time=300 -max_len=$longest -timeout=10 -malloc_limit_mb=1024 \
    -close_fd_mask=3 -artifact_prefix="build/fuzzing/faults/$reader-" "build/fuzzing/found/$reader" "fuzz/corpus/$reader"
done
