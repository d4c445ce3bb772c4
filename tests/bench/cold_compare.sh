#!/usr/bin/env bash
# The converter beside the bare floor and the overlapped floor on a collection
# that is not in memory, by hand (never by CTest), as root:
#   tests/bench/cold_compare.sh [--tunes N] [--dirs D] [--rounds R] [--jobs J]
#       [--warm] [--work DIR] [--converter PATH] [--make-sample PATH]
# The collection is make_sample's (the rename table's directories, duplicate
# titles, fallback names) unless --dirs D asks for N tunes spread over D
# directories by walk_bench --make. Each round, each program gets a fresh copy
# of it, then sync and a drop of the page cache (--warm: no drop); the order of
# the programs rotates from round to round. Prints wall, user and system
# seconds, the peak resident memory and the load average of every run, then
# the medians. Defaults: 20000 tunes, 3 rounds, 32 reads in flight, a fresh
# directory under /var/tmp or under --work DIR (on the disk to be measured;
# removed afterwards), the converter and generators of build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/bench/common.sh"
tunes=20000
dirs=0
rounds=3
jobs=32
warm=0
work=""
converter=$top/build/yrma_2
make_sample=$top/build/make_sample
while [ $# -gt 0 ]; do
  case $1 in
    --tunes) tunes=$2; shift 2 ;;
    --dirs) dirs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --warm) warm=1; shift ;;
    --work) work=$2; shift 2 ;;
    --converter) converter=$2; shift 2 ;;
    --make-sample) make_sample=$2; shift 2 ;;
    *) usage ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "cold_compare.sh: needs root, to drop the page cache (echo 3 > /proc/sys/vm/drop_caches)" >&2
  exit 1
fi
floor=$top/build/floor_bench
need_programs "$converter" "$floor" "$top/build/walk_bench" "$make_sample"

work=$(mktemp -d "${work:-/var/tmp}/yrma_cold_XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "$warm" -eq 0 ] && [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "cold_compare.sh: $work is on tmpfs, where nothing is cold: pass --work DIR on a disk" >&2
  exit 1
fi

# The template: a release 1.6 collection under $work/template/chiptree.
if [ "$dirs" -gt 0 ]; then
  root="$work/template/chiptree"
  mkdir -p "$root/TERVASK" "$root/documnts"
  printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$root/documnts/qx_sids.txt"
  "$top/build/walk_bench" --make "$root/tunes" "$tunes" $(((tunes + dirs - 1) / dirs))
else
  "$make_sample" "$work/template" --tunes "$tunes" > /dev/null
fi
echo "collection: $tunes tunes in $(find "$work/template" -type d | wc -l) directories," \
  "$(du -sm "$work/template" | cut -f1) MB; $([ "$warm" -eq 1 ] && echo warm || echo cold)," \
  "$(stat -f -c %T "$work") under $work"

programs=(converter floor overlapped)

# One timed run on a fresh copy: "wall user system peak_KiB load tunes_named".
run_one() {
  local what=$1 copy="$work/copy" stats="$work/stats"
  rm -rf "$copy"
  cp -a "$work/template" "$copy"
  sync
  [ "$warm" -eq 1 ] || echo 3 > /proc/sys/vm/drop_caches
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  case $what in
    converter)
      (cd "$copy/chiptree" && printf 'y\n' | /usr/bin/time -f '%e %U %S %M' -o "$stats" "$converter" > /dev/null) || true
      ;;  # a run with duplicates ends with status 1
    floor) /usr/bin/time -f '%e %U %S %M' -o "$stats" "$floor" "$copy/chiptree" ;;
    overlapped) /usr/bin/time -f '%e %U %S %M' -o "$stats" "$floor" --jobs "$jobs" "$copy/chiptree" ;;
  esac
  echo "$(tail -n 1 "$stats") $load $(find "$copy" -name '*.sid' | wc -l)"
}

declare -A results
for ((round = 0; round < rounds; ++round)); do
  for ((i = 0; i < ${#programs[@]}; ++i)); do
    what=${programs[(round + i) % ${#programs[@]}]}
    read -r wall user sys peak load named <<< "$(run_one "$what")"
    printf 'round %d %-10s wall %6.2f s  user %5.2f  system %5.2f  peak %6d KiB  load %5s  .sid %d\n' \
      "$round" "$what" "$wall" "$user" "$sys" "$peak" "$load" "$named"
    results[$what]+="$wall $user $sys $peak $load"$'\n'
  done
done

# The median of column $1 of a program's runs.
run_median() { column_median "$1" "${results[$2]}"; }
for what in "${programs[@]}"; do
  printf 'median %-10s wall %6.2f s  user %5.2f  system %5.2f  peak %6d KiB  load %5s\n' "$what" \
    "$(run_median 1 "$what")" "$(run_median 2 "$what")" "$(run_median 3 "$what")" "$(run_median 4 "$what")" "$(run_median 5 "$what")"
done
awk -v c="$(run_median 1 converter)" -v f="$(run_median 1 floor)" -v o="$(run_median 1 overlapped)" \
  'BEGIN { printf "converter / floor %.2f, converter / overlapped floor %.2f\n", c / f, c / o }'
