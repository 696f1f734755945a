#!/usr/bin/env bash
# fuzz.sh [seconds]: builds every libFuzzer target with clang (ASan+UBSan, -O1) and runs
# each for a bounded time from its seed corpus (tests/fuzz/corpus/<name>/ when present).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
dir=$root/build-fuzz
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$dir" -DZORTA_UI=OFF -DZORTA_TESTS=OFF \
  -DZORTA_FUZZ=ON -DZORTA_SANITIZE=asan -DCMAKE_BUILD_TYPE=Debug
shopt -s nullglob
ran=0
for f in "$root"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$f" .cpp)
  work=$dir/fuzz-work/$name
  mkdir -p "$work"
  seeds=()
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then seeds=("$root/tests/fuzz/corpus/$name"); fi
  echo "fuzz: $name for ${secs}s"
  "$dir/fuzz/$name" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 \
    "$work" "${seeds[@]}" >"$work.log" 2>&1 || { tail -n 60 "$work.log"; echo "fuzz: $name FAILED"; exit 1; }
  ran=$((ran + 1))
done
echo "fuzz: $ran target(s) ran clean"
