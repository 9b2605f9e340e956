#!/usr/bin/env bash
# Installs the missing packages of the named sections of packages.txt: install_packages.sh build run
set -euo pipefail

list="$(dirname "$0")/../packages.txt"
if ! command -v dpkg-query >/dev/null; then
  echo "This is not Debian: install the equivalents of packages.txt yourself." >&2
  exit 0
fi

missing=()
for section in "$@"; do
  for package in $(awk -v wanted="[$section]" '/^\[/ { inside = ($1 == wanted); next } inside && /^[a-z]/' "$list"); do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
  done
done
((${#missing[@]})) || exit 0

# What a root without us would type is what runs here, so that both install the same packages.
update=(apt-get update -qq)
install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}")
as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages; as root, run: ${update[*]} && ${install[*]}" >&2
    echo "Then run ./run.sh or ./test.sh again: each asks only for what it needs, so ./test.sh may ask for more." >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing ${missing[*]}"
"${as_root[@]}" "${update[@]}"
"${as_root[@]}" "${install[@]}"
