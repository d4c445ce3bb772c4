#!/usr/bin/env bash
# The cost of one large directory, by hand (never by CTest):
#   tests/bench/one_dir.sh [--sizes "2000 20000"] [--dups D] [--exact]
#       [--rounds R] [--jobs J] [--work DIR] [--converter PATH]
# For each size, a collection whose tunes all lie in one directory, D of them
# (default 113) titled like the tune before them (every other one in capitals,
# a twin that differs only in letter case; --exact: none), is converted on
# tmpfs by the converter, the bare floor and the overlapped floor, R rounds
# (default 3) on fresh copies, the order rotating. Prints every run with the
# load average, the medians, each program's directory reads (getdents64
# calls, counted by strace in one more run) and how the time grows from the
# first size to the last: linear growth gives the ratio of the sizes.
# Needs strace and a built tree in build/ (walk_bench, floor_bench).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/bench/common.sh"
sizes="2000 20000"
dups=113
exact=0
rounds=3
jobs=32
work=""
converter=$top/build/yrma_2
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --dups) dups=$2; shift 2 ;;
    --exact) exact=1; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --converter) converter=$2; shift 2 ;;
    *) usage ;;
  esac
done
floor=$top/build/floor_bench
need_programs "$converter" "$floor" "$top/build/walk_bench" "$(command -v strace || echo strace)"
work=$(mktemp -d "${work:-/dev/shm}/yrma_one_dir_XXXXXX")
trap 'rm -rf "$work"' EXIT

# A collection of $2 tunes in one directory under $1/chiptree.
make_collection() {
  local root="$1/chiptree" n=$2
  mkdir -p "$root/TERVASK" "$root/documnts"
  printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$root/documnts/qx_sids.txt"
  "$top/build/walk_bench" --make "$root/tunes" "$n" "$n"
  local dir="$root/tunes/D0" k j
  for ((k = 1; k <= dups; ++k)); do
    j=$((k * n / (dups + 1)))
    # The 32 bytes of the title, at offset 22 of the header; every other one in capitals.
    local case=cat
    ((k % 2 == 1 || exact == 1)) || case="tr a-z A-Z"
    dd if="$(printf '%s/T%06d.DAT' "$dir" $((j - 1)))" bs=1 skip=22 count=32 status=none | $case |
      dd of="$(printf '%s/T%06d.DAT' "$dir" "$j")" bs=1 seek=22 count=32 conv=notrunc status=none
  done
}

# Runs one program in the collection below $1; $2 is a command to run it under.
run_program() {
  local copy=$1 what=$2
  shift 2
  case $what in
    converter) (cd "$copy/chiptree" && printf 'y\n' | "$@" "$converter" > /dev/null) || true ;;  # duplicates give status 1
    floor) "$@" "$floor" "$copy/chiptree" ;;
    overlapped) "$@" "$floor" --jobs "$jobs" "$copy/chiptree" ;;
  esac
}

programs=(converter floor overlapped)
declare -A results reads
for n in $sizes; do
  make_collection "$work/template_$n" "$n"
  for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < ${#programs[@]}; ++i)); do
      what=${programs[(round + i) % ${#programs[@]}]}
      rm -rf "$work/copy"
      cp -a "$work/template_$n" "$work/copy"
      load=$(cut -d' ' -f1 /proc/loadavg)
      start=$(date +%s%N)  # /usr/bin/time counts in hundredths: too coarse here
      run_program "$work/copy" "$what" /usr/bin/time -f '%M' -o "$work/stats"
      end=$(date +%s%N)
      wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
      printf '%6d tunes round %d %-10s wall %6.3f s  peak %6d KiB  load %5s\n' \
        "$n" "$round" "$what" "$wall" "$(tail -n 1 "$work/stats")" "$load"
      results[$n $what]+="$wall"$'\n'
    done
  done
  for what in "${programs[@]}"; do
    rm -rf "$work/copy"
    cp -a "$work/template_$n" "$work/copy"
    run_program "$work/copy" "$what" strace -f -c -e trace=getdents64 -o "$work/strace"
    reads[$n $what]=$(awk '$NF == "getdents64" { print $4 }' "$work/strace")
  done
  rm -rf "$work/template_$n" "$work/copy"
done

first=${sizes%% *}
last=${sizes##* }
for what in "${programs[@]}"; do
  for n in $sizes; do
    printf 'median %6d tunes %-10s wall %6.3f s  directory reads %s\n' "$n" "$what" \
      "$(printf '%s' "${results[$n $what]}" | median)" "${reads[$n $what]}"
  done
  awk -v a="$(printf '%s' "${results[$first $what]}" | median)" -v b="$(printf '%s' "${results[$last $what]}" | median)" \
    -v w="$what" -v s="$first" -v l="$last" 'BEGIN { printf "%-10s t(%d) / t(%d) = %.1f (linear: %.1f)\n", w, l, s, b / a, l / s }'
done
