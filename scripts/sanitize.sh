#!/usr/bin/env bash
# sanitize.sh asan|tsan: builds with the sanitizer and runs the tests.
# asan: clang with ASan+UBSan, the whole project with the UI; runs the unit, lab and ui tests
#   (the UI offscreen). It is also CI's clang build: code that works only in GCC's order of
#   evaluation (or with GCC's leniency) fails here.
# tsan: GCC, the non-UI code; runs the threaded tests (every *_mt_test executable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?asan or tsan}
dir=$root/build-$kind
if [ "$kind" = asan ]; then
  # A folder configured with another compiler is made anew.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$dir" -DZORTA_UI=ON -DZORTA_TESTS=ON \
    -DZORTA_SANITIZE=asan -DCMAKE_BUILD_TYPE=Debug
else
  bash "$root/scripts/build.sh" "$dir" -DZORTA_UI=OFF -DZORTA_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=Debug
fi
# As in test.sh: more tests at once than cores, since lab tests mostly wait.
cores=$(nproc 2>/dev/null || echo 2)
jobs=${ZORTA_TEST_JOBS:-${ZORTA_BUILD_JOBS:-$((cores > 6 ? cores : 6))}}
cd "$dir"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if [ "$kind" = tsan ]; then
  ran=0
  for t in "$dir"/tests/*_mt_test; do
    [ -x "$t" ] || continue
    echo "tsan: $(basename "$t")"
    (cd "$dir/tests" && "$t" --gtest_brief=1)
    ran=$((ran + 1))
  done
  echo "tsan: $ran threaded test program(s) clean"
else
  ctest --output-on-failure --no-tests=error -j "$jobs" -L 'unit|lab|ui'
fi
