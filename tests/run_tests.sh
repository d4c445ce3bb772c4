#!/usr/bin/env bash
# Runs the suite of a build folder with ctest, then lists every test that
# was skipped with the reason it gave (ctest's summary shows only
# "(Skipped)"):
#   tests/run_tests.sh BUILD [CTEST OPTIONS...]
# Its status is ctest's, so a failed test fails the command, and so does a
# folder that holds no test at all.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD [CTEST OPTIONS...]" >&2
  exit 2
fi
build=$1
shift
log="$build/Testing/Temporary/LastTest.log"

# GoogleTest prints a skip as "FILE:LINE: Skipped", the reason's lines, then
# "[  SKIPPED ] NAME (N ms)".
list_skipped() {
  awk '
    { sub(/\r$/, "") }
    /: Skipped$/ { reading = 1; why = ""; next }
    reading && /^\[  SKIPPED \] / {
      if (!listed++) print "\nSkipped tests and why:"
      print "  " $4 ": " (why == "" ? "(no reason given)" : why)
      reading = 0
      next
    }
    reading { why = why (why == "" ? "" : " ") $0 }
    END { if (listed) print "Where they can run: README.md, \"Run every test\"." }
  ' "$1"
}

ctest --test-dir "$build" --output-on-failure -j 4 --no-tests=error "$@"
status=$?
if [ -f "$log" ]; then list_skipped "$log"; fi
exit $status
