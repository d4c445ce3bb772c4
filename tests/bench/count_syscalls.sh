#!/usr/bin/env bash
# System calls per tune of a whole run, by hand: tests/bench/count_syscalls.sh [N]
# Needs strace and a built tree in build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
n=${1:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/chiptree/TERVASK" "$work/chiptree/documnts"
printf '1\r\n2\r\n3\r\n4\r\n      release 1.6\r\n' > "$work/chiptree/documnts/qx_sids.txt"
"$top/build/walk_bench" --make "$work/chiptree/tunes" "$n" 100
cd "$work/chiptree"
printf 'y\n' | strace -f -c -o "$work/strace.txt" "$top/build/yrma_2" > /dev/null
cat "$work/strace.txt"
total=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
echo "tunes: $n  system calls: $total  per tune: $(( total / n ))"
