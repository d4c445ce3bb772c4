#!/usr/bin/env bash
# Cost of depth, by hand: tests/bench/deep_tree.sh [--rounds R] [CONVERTER [OPTION...]]
# Trees nested 100, 300 and 500 directories deep (one-letter names, one tune
# on every level), each converted on a fresh copy on tmpfs R times (default
# 5) in turn; prints the microseconds of each run, the medians, and the
# median of 500 levels over that of 100.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/bench/common.sh"
rounds=5
if [ "${1:-}" = --rounds ]; then
  rounds=$2
  shift 2
fi
converter=${1:-$top/build/yrma_2}
[ $# -gt 0 ] && shift
work=$(mktemp -d /dev/shm/yrma_deep_XXXXXX)
trap 'rm -rf "$work"' EXIT
tune() {  # a PSID header titled "Level N" and a body
  printf 'PSID'; head -c 18 /dev/zero | tr '\0' '\1'
  printf '%-32s' "Level $1" | tr ' ' '\0'
  head -c 1000 /dev/zero
}
levels_list=(100 300 500)
for levels in "${levels_list[@]}"; do
  root="$work/template$levels/chiptree"
  mkdir -p "$root/TERVASK" "$root/documnts"
  printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$root/documnts/qx_sids.txt"
  dir="$root"
  for ((i = 0; i < levels; ++i)); do
    dir="$dir/d"
    mkdir "$dir"
    tune "$i" > "$dir/T$i.DAT"
  done
done
declare -A times medians
for ((round = 0; round < rounds; ++round)); do
  for levels in "${levels_list[@]}"; do
    rm -rf "$work/copy"
    cp -a "$work/template$levels" "$work/copy"
    start=$(date +%s%N)
    (cd "$work/copy/chiptree" && printf 'y\n' | "$converter" "$@" > /dev/null)
    times[$levels]+="$(( ($(date +%s%N) - start) / 1000 )) "
  done
done
for levels in "${levels_list[@]}"; do
  m=$(printf '%s\n' ${times[$levels]} | median)
  printf '%d levels: %s us, median %d us\n' "$levels" "${times[$levels]}" "$m"
  medians[$levels]=$m
done
awk -v a="${medians[500]}" -v b="${medians[100]}" 'BEGIN { printf "500 levels over 100: %.1fx\n", a / b }'
