#!/usr/bin/env bash
# sanitize.sh asan|tsan: builds the non-UI code with the sanitizer and runs its tests.
# asan runs every non-UI test; tsan runs the threaded tests (every *_mt_test executable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?asan or tsan}
dir=$root/build-$kind
bash "$root/scripts/build.sh" "$dir" -DZORTA_UI=OFF -DZORTA_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=Debug
jobs=$(nproc 2>/dev/null || echo 2)
cd "$dir"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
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
  ctest --output-on-failure -j "$jobs" -L 'unit|lab'
fi
