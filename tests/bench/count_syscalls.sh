#!/usr/bin/env bash
# System calls per tune of a whole run, all threads, by hand:
#   tests/bench/count_syscalls.sh [N]
# Needs a built tree in build/, and perf or strace. perf counts the calls of a
# run at its own pace; strace, which also names them, slows every call so
# much that the reader ahead takes each read for one from a slow disk and
# starts every worker, so its count is that of a run on a slow disk.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
n=${1:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/base/chiptree/TERVASK" "$work/base/chiptree/documnts"
printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$work/base/chiptree/documnts/qx_sids.txt"
"$top/build/walk_bench" --make "$work/base/chiptree/tunes" "$n" 100 > /dev/null
fresh() { rm -rf "$work/run"; cp -a "$work/base" "$work/run"; }
if perf stat -e raw_syscalls:sys_enter true > /dev/null 2>&1; then
  fresh
  (cd "$work/run/chiptree" && printf 'y\n' | perf stat -x, -e raw_syscalls:sys_enter -o "$work/perf.txt" \
    "$top/build/yrma_2" > /dev/null)
  total=$(awk -F, '/raw_syscalls/ {print $1}' "$work/perf.txt")
  echo "perf:   tunes: $n  system calls: $total  per tune: $(awk "BEGIN {printf \"%.1f\", $total / $n}")"
fi
if command -v strace > /dev/null; then
  fresh
  (cd "$work/run/chiptree" && printf 'y\n' | strace -f -c -o "$work/strace.txt" "$top/build/yrma_2" > /dev/null)
  cat "$work/strace.txt"
  total=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
  echo "strace: tunes: $n  system calls: $total  per tune: $(awk "BEGIN {printf \"%.1f\", $total / $n}")"
fi
