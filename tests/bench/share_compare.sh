#!/usr/bin/env bash
# The converter beside the bare floor and the overlapped floor on a slow
# share, by hand (never by CTest), as root:
#   tests/bench/share_compare.sh [--tunes N] [--delay-ms MS] [--rounds R]
#       [--jobs J] [--window W] [--work DIR] [--converter PATH] [--make-sample PATH]
# The share is slow_fs: a FUSE file system over a directory on tmpfs that
# waits MS milliseconds before each reply and serves many requests at once.
# Each round, each program gets a fresh copy of a make_sample collection and
# a fresh mount (so the kernel caches nothing of an earlier run); the order
# of the programs rotates from round to round. Prints the wall seconds, the
# load average and the requests of every run, the medians, and whether each
# program left the same tree as a run of it off the share. Defaults: 2000
# tunes, 2 ms, 3 rounds, 32 reads in flight, the overlapped floor's own
# window, the converter of build/.
# Needs Debian's libfuse3-dev (installed here with apt-get when missing) to
# build build/slow_fs. The fuse3 package is not needed as root: umount
# unmounts, and fuse3 would replace the fuse package of the exFAT tools.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/bench/common.sh"
tunes=2000
delay=2
rounds=3
jobs=32
window=()
work=""
converter=$top/build/yrma_2
make_sample=$top/build/make_sample
while [ $# -gt 0 ]; do
  case $1 in
    --tunes) tunes=$2; shift 2 ;;
    --delay-ms) delay=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --window) window=(--window "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --converter) converter=$2; shift 2 ;;
    --make-sample) make_sample=$2; shift 2 ;;
    *) usage ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "share_compare.sh: needs root, to mount the FUSE file system" >&2
  exit 1
fi
if [ "$(dpkg-query -W -f='${Status}' libfuse3-dev 2>/dev/null || true)" != "install ok installed" ]; then
  echo "share_compare.sh: installing Debian's libfuse3-dev" >&2
  apt-get update > /dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libfuse3-dev > /dev/null
fi
slow_fs=$top/build/slow_fs
if [ ! -x "$slow_fs" ]; then
  cmake -S "$top" -B "$top/build" > /dev/null && cmake --build "$top/build" -j4 --target slow_fs > /dev/null
fi
floor=$top/build/floor_bench
need_programs "$converter" "$floor" "$make_sample" "$slow_fs"
[ -e /dev/fuse ] || modprobe fuse

work=$(mktemp -d "${work:-/dev/shm}/yrma_share_XXXXXX")
mnt="$work/mnt"
back="$work/back"
mkdir "$mnt"
fs_pid=""
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt"; fi
  [ -z "$fs_pid" ] || wait "$fs_pid" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$make_sample" "$work/template" --tunes "$tunes" > /dev/null
echo "collection: $tunes tunes in $(find "$work/template" -type d | wc -l) directories;" \
  "slow_fs answers after $delay ms, over $(stat -f -c %T "$work")"

programs=(converter floor overlapped)

# Runs one program in the collection below $1.
run_program() {
  case $2 in
    converter) (cd "$1/chiptree" && printf 'y\n' | "$converter" > /dev/null) || true ;;  # duplicates give status 1
    floor) "$floor" "$1/chiptree" ;;
    overlapped) "$floor" --jobs "$jobs" "${window[@]}" "$1/chiptree" ;;
  esac
}

# The names, sizes and kinds of everything below $1, as one checksum.
tree_sum() { (cd "$1" && find . -printf '%p %s %y\n' | LC_ALL=C sort | md5sum | cut -d' ' -f1); }

# Each program off the share, on tmpfs: the tree it should leave there too.
declare -A expected
for what in "${programs[@]}"; do
  rm -rf "$work/local"
  cp -a "$work/template" "$work/local"
  run_program "$work/local" "$what"
  expected[$what]=$(tree_sum "$work/local")
done
rm -rf "$work/local"

# One timed run on a fresh copy behind a fresh mount: sets wall, load and
# same (the tree as off the share?); the counts land in $work/counts.
run_one() {
  local what=$1
  rm -rf "$back"
  cp -a "$work/template" "$back"
  "$slow_fs" --delay-ms "$delay" --counts "$work/counts" "$back" "$mnt" > "$work/slow_fs.log" 2>&1 &
  fs_pid=$!
  local try
  for ((try = 0; try < 100; ++try)); do mountpoint -q "$mnt" && break; sleep 0.1; done
  mountpoint -q "$mnt" || { echo "share_compare.sh: slow_fs did not mount" >&2; exit 1; }
  local start end
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  run_program "$mnt" "$what"
  end=$(date +%s.%N)
  umount "$mnt"
  wait "$fs_pid"
  fs_pid=""
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  same=no
  [ "$(tree_sum "$back")" != "${expected[$what]}" ] || same=yes
}

# "kind count" lines as one line.
counts_line() { awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }' "$1"; }

declare -A results
for ((round = 0; round < rounds; ++round)); do
  for ((i = 0; i < ${#programs[@]}; ++i)); do
    what=${programs[(round + i) % ${#programs[@]}]}
    run_one "$what"
    printf 'round %d %-10s wall %6.2f s  load %5s  same tree as off the share: %s\n' "$round" "$what" "$wall" "$load" "$same"
    printf '  requests: %s\n' "$(counts_line "$work/counts")"
    results[$what]+="$wall $load"$'\n'
  done
done

# The median of column $1 of a program's runs.
run_median() { column_median "$1" "${results[$2]}"; }
for what in "${programs[@]}"; do
  printf 'median %-10s wall %6.2f s  load %5s\n' "$what" "$(run_median 1 "$what")" "$(run_median 2 "$what")"
done
awk -v c="$(run_median 1 converter)" -v f="$(run_median 1 floor)" -v o="$(run_median 1 overlapped)" \
  'BEGIN { printf "converter / floor %.2f, converter / overlapped floor %.2f\n", c / f, c / o }'
