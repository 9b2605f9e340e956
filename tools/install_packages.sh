#!/usr/bin/env bash
# Installs the missing packages of the named sections of packages.txt: install_packages.sh build run
set -euo pipefail

list="$(dirname "$0")/../packages.txt"
if ! command -v dpkg-query >/dev/null; then
  echo "This is not Debian: install the equivalents of packages.txt yourself." >&2
  exit 0
fi

# The packages of the named sections that are not installed, one a line.
missing_of() {
  local section package
  for section in "$@"; do
    for package in $(awk -v wanted="[$section]" '/^\[/ { inside = ($1 == wanted); next } inside && /^[a-z]/' "$list"); do
      [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || echo "$package"
    done
  done | sort -u
}

mapfile -t missing < <(missing_of "$@")
((${#missing[@]})) || exit 0

as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    # Root runs this script itself, which installs as it does for anyone and prints as little. One command for all
    # that ./run.sh and ./test.sh need, so that the second does not stop for another.
    mapfile -t sections < <(printf '%s\n' build run test "$@" | awk '!seen[$0]++')
    mapfile -t missing < <(missing_of "${sections[@]}")
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "As root, run: $(realpath "$0") ${sections[*]}" >&2
    echo "Then run ./run.sh or ./test.sh again." >&2
    exit 1
  fi
  as_root=(sudo)
fi
update=(apt-get update -qq)
install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}")

# apt-get's -qq leaves dpkg's own lines, some 1,700 for the whole list: what both print goes to a log, which is shown
# only should the command fail. sudo asks for a password on the terminal, not through the log.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quietly() {
  "$@" >"$log" 2>&1 && return
  local status=$?
  cat "$log" >&2
  echo "The installation failed (status $status): $*" >&2
  exit "$status"
}

echo "Installing ${missing[*]}"
quietly "${as_root[@]}" "${update[@]}"
quietly "${as_root[@]}" "${install[@]}"
