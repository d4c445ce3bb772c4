#!/usr/bin/env bash
# The converter beside the floor program on the same generated collection, by
# hand (never by CTest):
#   tests/bench/compare_floor.sh [TUNES] [PER_DIR] [ROUNDS] [WORK_DIR] [OTHER_CONVERTER]
# Defaults: 20000 tunes, 40 to a directory (500 directories), 3 rounds, a
# fresh directory under /dev/shm (tmpfs, where the disk does not hide the
# converter's own cost). Each round runs every program on a fresh copy of the
# collection, alternating which goes first, and prints wall, user and system
# seconds and the peak resident memory; the medians follow. OTHER_CONVERTER,
# for instance an older build, is measured the same way.
# Needs a built tree in build/ (yrma_2, walk_bench, floor_bench) and /usr/bin/time.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/bench/common.sh"
tunes=${1:-20000}
per_dir=${2:-40}
rounds=${3:-3}
work=${4:-$(mktemp -d /dev/shm/yrma_floor_XXXXXX)}
other=${5:-}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

template="$work/template/chiptree"
mkdir -p "$template/TERVASK" "$template/documnts"
printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$template/documnts/qx_sids.txt"
"$top/build/walk_bench" --make "$template/tunes" "$tunes" "$per_dir"

programs=(converter floor)
[ -n "$other" ] && programs+=(other)

# One timed run on a fresh copy: "wall user system peak_KiB".
run_one() {
  local what=$1 copy="$work/copy"
  rm -rf "$copy"
  cp -a "$work/template" "$copy"
  local stats="$work/stats"
  case $what in
    converter) (cd "$copy/chiptree" && printf 'y\n' | /usr/bin/time -f '%e %U %S %M' -o "$stats" "$top/build/yrma_2" > /dev/null) ;;
    other) (cd "$copy/chiptree" && printf 'y\n' | /usr/bin/time -f '%e %U %S %M' -o "$stats" "$other" > /dev/null) ;;
    floor) /usr/bin/time -f '%e %U %S %M' -o "$stats" "$top/build/floor_bench" "$copy/chiptree" ;;
  esac
  cat "$stats"
}

declare -A results
for ((round = 0; round < rounds; ++round)); do
  order=("${programs[@]}")
  if ((round % 2 == 1)); then
    order=()
    for ((i = ${#programs[@]} - 1; i >= 0; --i)); do order+=("${programs[i]}"); done
  fi
  for what in "${order[@]}"; do
    line=$(run_one "$what")
    echo "round $round $what: wall ${line%% *} s (user, system, peak KiB: ${line#* })"
    results[$what]+="$line"$'\n'
  done
done

for what in "${programs[@]}"; do
  wall=$(column_median 1 "${results[$what]}")
  user=$(column_median 2 "${results[$what]}")
  sys=$(column_median 3 "${results[$what]}")
  peak=$(column_median 4 "${results[$what]}")
  echo "median $what: wall $wall s, user $user s, system $sys s, peak $peak KiB"
done
