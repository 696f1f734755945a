#!/usr/bin/env bash
# sanitize.sh asan|tsan: builds the non-UI code with the sanitizer and runs its tests.
# asan runs every non-UI test; tsan runs the tests labelled 'tsan' (threads, timers, engine).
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
  ctest --output-on-failure -j "$jobs" -L tsan
else
  ctest --output-on-failure -j "$jobs" -L 'unit|lab'
fi
