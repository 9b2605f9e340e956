#!/usr/bin/env bash
# Installs what is missing, builds, and analyses the sample image. With arguments, hands them to viewer instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

"$root/tools/install_packages.sh" build run
"$root/tools/build.sh" viewer
(($# == 0)) || exec "$root/build/viewer" "$@"

# Results land beside the image, so the analysis runs on a copy.
sample="$root/build/sample"
mkdir -p "$sample"
cp "$root/data/cell.png" "$root/data/cell.settings.json" "$sample"
"$root/build/viewer" -c "$sample/cell.png" -s "$sample/cell.settings.json"

cat <<EOT

The results are in $sample/cell:
  all.json  markers, lattice, displacements and traction forces
  all.svg   a drawing of the markers and the lattice
To walk through the same steps in the window:
  $0 $sample/cell.png -s $sample/cell.settings.json
EOT
