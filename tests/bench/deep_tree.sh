#!/usr/bin/env bash
# Cost of depth, by hand: tests/bench/deep_tree.sh [CONVERTER]
# Trees nested 100, 300 and 500 directories deep (one-letter names, one tune
# on every level), each converted once on tmpfs; prints the seconds of each.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
converter=${1:-$top/build/yrma_2}
work=$(mktemp -d /dev/shm/yrma_deep_XXXXXX)
trap 'rm -rf "$work"' EXIT
tune() {  # a PSID header titled "Level N" and a body
  printf 'PSID'; head -c 18 /dev/zero | tr '\0' '\1'
  printf '%-32s' "Level $1" | tr ' ' '\0'
  head -c 1000 /dev/zero
}
for levels in 100 300 500; do
  root="$work/$levels/chiptree"
  mkdir -p "$root/TERVASK" "$root/documnts"
  printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$root/documnts/qx_sids.txt"
  dir="$root"
  for ((i = 0; i < levels; ++i)); do
    dir="$dir/d"
    mkdir "$dir"
    tune "$i" > "$dir/T$i.DAT"
  done
  TIMEFORMAT="$levels levels: %3R s (user %3U, system %3S)"
  time (cd "$root" && printf 'y\n' | "$converter" > /dev/null)
done
