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
# The targets run side by side, one per core: each still gets its whole time.
jobs=${ZORTA_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
names=()
for f in "$root"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$f" .cpp)
  work=$dir/fuzz-work/$name
  mkdir -p "$work"
  rm -f "$work.rc"
  seeds=()
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then seeds=("$root/tests/fuzz/corpus/$name"); fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzz: $name for ${secs}s"
  (
    rc=0
    "$dir/fuzz/$name" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$work-" \
      "$work" "${seeds[@]}" >"$work.log" 2>&1 || rc=$?
    echo "$rc" >"$work.rc"
  ) &
  names+=("$name")
done
wait
failed=0
for name in "${names[@]}"; do
  work=$dir/fuzz-work/$name
  if [ "$(cat "$work.rc" 2>/dev/null)" != 0 ]; then
    tail -n 60 "$work.log"
    echo "fuzz: $name FAILED"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "fuzz: ${#names[@]} target(s) ran clean"
