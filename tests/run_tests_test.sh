#!/usr/bin/env bash
# Tries tests/run_tests.sh on a small GoogleTest suite built here, with tests
# that pass, skip with and without a reason, skip after much output, and fail
# when asked to:
#   tests/run_tests_test.sh CMAKE CXX_COMPILER WORK
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 CMAKE CXX_COMPILER WORK" >&2
  exit 2
fi
cmake=$1
compiler=$2
script=$(cd "$(dirname "$0")" && pwd)/run_tests.sh
rm -rf "$3"
mkdir -p "$3"
work=$(cd "$3" && pwd)
# The ctest that belongs to this cmake.
PATH=$(dirname "$cmake"):$PATH

cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(probe CXX)
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()
add_executable(probe probe.cpp)
target_link_libraries(probe PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(probe)
EOF
cat >"$work/probe.cpp" <<'EOF'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

TEST(Probe, Passes) {}
TEST(Probe, SkipsWithAReason) { GTEST_SKIP() << "needs a thing\nthat is missing here"; }
TEST(Probe, SkipsWithoutAReason) { GTEST_SKIP(); }
TEST(Probe, SkipsAfterMuchOutput) {
  for (int i = 0; i < 200; ++i) std::printf("line %d of what the test printed before it skipped\n", i);
  GTEST_SKIP() << "the reason after the output";
}
TEST(Probe, FailsWhenAsked) { EXPECT_EQ(nullptr, std::getenv("PROBE_FAIL")); }
EOF
"$cmake" -S "$work" -B "$work/build" -DCMAKE_CXX_COMPILER="$compiler" >"$work/configure.out" 2>&1 ||
  { cat "$work/configure.out"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.out" 2>&1 || { cat "$work/build.out"; exit 1; }

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# What each run must print (+) and must not print (-) after ctest's own lines.
listed=(
  "+Skipped tests and why:"
  "+  Probe.SkipsWithAReason: needs a thing that is missing here"
  "+  Probe.SkipsWithoutAReason: (no reason given)"
  "+  Probe.SkipsAfterMuchOutput: the reason after the output"
  "-  Probe.Passes:"
  "-  Probe.FailsWhenAsked:"
)
none_listed=("-Skipped tests and why:")

# NAME EXPECTED_STATUS ENVIRONMENT CTEST_OPTIONS LINES...
check() {
  local name=$1 expected=$2 environment=$3 options=$4 status line
  shift 4
  set +e
  env $environment "$script" "$work/build" $options >"$work/$name.out" 2>&1
  status=$?
  set -e
  case "$expected" in
    0) [ $status -eq 0 ] || fail "$name: status $status, not 0" ;;
    *) [ $status -ne 0 ] || fail "$name: status 0" ;;
  esac
  for line in "$@"; do
    if [ "${line:0:1}" = + ]; then
      grep -q -x -F -e "${line:1}" "$work/$name.out" || fail "$name: no line \"${line:1}\""
    else
      ! grep -q -F -e "${line:1}" "$work/$name.out" || fail "$name: a line \"${line:1}\""
    fi
  done
  if [ $failures -ne 0 ]; then cat "$work/$name.out"; fi
}

check all-pass 0 "" "" "${listed[@]}"
check one-fails 1 "PROBE_FAIL=1" "" "${listed[@]}" "+The following tests FAILED:"
check only-passing 0 "" "-R Passes" "${none_listed[@]}"
# No test at all is no success.
check no-test 1 "" "-R NoSuchTest" "${none_listed[@]}"

[ $failures -eq 0 ] && echo "tests/run_tests.sh: every case as expected"
[ $failures -eq 0 ]
