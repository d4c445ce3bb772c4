#!/usr/bin/env bash
# The relinking of a long list, by hand (never by CTest):
#   tests/bench/relink.sh [--tunes N] [--paths P] [--rounds R] [--work DIR]
#       [--converter PATH] [--make-sample PATH]
# Writes make_sample's collection of N tunes (default 60,000) with its
# playlist, converts it with a map, and makes a plain list of P paths
# (default 100,000): the playlist's paths, relative to the list's folder, and
# as many again as needed written absolute with backslashes and a drive
# (C:\music\chiptree\...). Then R rounds (default 5) of --relink on a fresh
# copy of the list; prints each with its peak memory and the load average,
# then the medians. Needs a built tree in build/ (yrma_2, make_sample).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/bench/common.sh"
tunes=60000
paths=100000
rounds=5
work=""
converter=$top/build/yrma_2
make_sample=$top/build/make_sample
while [ $# -gt 0 ]; do
  case $1 in
    --tunes) tunes=$2; shift 2 ;;
    --paths) paths=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --converter) converter=$2; shift 2 ;;
    --make-sample) make_sample=$2; shift 2 ;;
    *) usage ;;
  esac
done
need_programs "$converter" "$make_sample" /usr/bin/time
work=$(mktemp -d "${work:-/dev/shm}/yrma_relink_XXXXXX")
trap 'rm -rf "$work"' EXIT

"$make_sample" "$work" --tunes "$tunes" --playlist all.m3u > /dev/null
# Duplicate titles give status 1, and a line on the standard error each.
(cd "$work/chiptree" && printf 'y\n' | "$converter" --map ../moves.tsv > /dev/null 2>&1) || true
grep -v '^#' "$work/all.m3u" > "$work/relative.txt" || true
[ -s "$work/relative.txt" ] || { echo "relink.sh: the playlist names no tune" >&2; exit 1; }
# The same paths again, absolute with a drive and backslashes, until there are enough.
: > "$work/list.txt"
while [ "$(wc -l < "$work/list.txt")" -lt "$paths" ]; do
  cat "$work/relative.txt" >> "$work/list.txt"
  sed -e 's#/#\\#g' -e 's#^#C:\\music\\#' "$work/relative.txt" >> "$work/list.txt"
done
head -n "$paths" "$work/list.txt" > "$work/template.txt"
printf '%d tunes, %d moves in the map, %d paths in the list\n' "$tunes" \
  "$(grep -vc '^#' "$work/moves.tsv")" "$(wc -l < "$work/template.txt")"

times=""
for ((round = 0; round < rounds; ++round)); do
  cp "$work/template.txt" "$work/paths.txt"
  rm -f "$work/paths.txt.before-2.0"
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s%N)  # /usr/bin/time counts in hundredths: too coarse here
  (cd "$work/chiptree" && /usr/bin/time -f '%M' -o "$work/stats" "$converter" --relink ../moves.tsv ../paths.txt) \
    > "$work/report"
  end=$(date +%s%N)
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  printf 'round %d  wall %6.3f s  peak %6d KiB  load %5s  %s\n' "$round" "$wall" "$(tail -n 1 "$work/stats")" \
    "$load" "$(head -n 1 "$work/report")"
  times+="$wall"$'\n'
done
printf 'median wall %.3f s\n' "$(printf '%s' "$times" | median)"
