#!/usr/bin/env bash
# Builds the named targets, or all, with as many jobs as the cores and the memory allow. With --warnings-as-errors first,
# as the tests build, it fails if the compiler warns of any source of this tree; a user's build shows the warnings and
# goes on.
set -euo pipefail
cd "$(dirname "$0")/.."

strict=false
if [[ ${1-} == --warnings-as-errors ]]; then
  strict=true
  shift
fi

jobs=$(nproc)
affordable=$(awk '/MemAvailable/ { print int($2 / 1500000) }' /proc/meminfo) # a compiler takes up to 1.5 GB
((affordable >= jobs)) || jobs=$((affordable > 1 ? affordable : 1))

# run.sh and test.sh configure alike, so that the second builds only what the first did not. Warnings are therefore
# caught in what the compiler prints, not by a flag of its own, which would make every object differ between the two.
cmake --preset release >/dev/null

# The sources that warned in a build that let them pass, or that failed for another reason. The build with warnings as
# errors compiles them again, since an object that has been built is not built again, and would not warn.
warned=build/warned-sources
if $strict && [[ -f $warned ]]; then
  while read -r source; do [[ -f $source ]] && touch "$source"; done <"$warned"
  rm "$warned"
fi

# The sources of this tree that a warning in the log names, from the root. Paths are as the compiler saw them, from the
# build folder. A warning of the linker, or of a file outside the tree, names none: no compiling makes it show again,
# and there is nothing here to mend, so it fails no build.
sources_warned_of() {
  local named
  named=$(grep -oE '^[^: ]+\.[ch]pp:[0-9]+:[0-9]+: warning:' "$1" | cut -d: -f1 | sort -u) || true
  [[ -n $named ]] || return 0
  while read -r source; do
    [[ $source == /* ]] || source=build/$source
    if [[ -f $source && $(realpath "$source") == "$PWD"/* ]]; then realpath --relative-to=. "$source"; fi
  done <<<"$named"
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ninja -C build -j "$jobs" "$@" | tee "$log" || status=$?
warned_here=$(sources_warned_of "$log")
[[ -z $warned_here ]] || echo "$warned_here" >>"$warned"
((status == 0)) || exit "$status"
if $strict && [[ -n $warned_here ]]; then
  echo "The build warned; for the tests a warning is an error." >&2
  exit 1
fi
