#!/usr/bin/env bash
# fuzz_rate.sh TARGET SECONDS ROUNDS LABEL=BINARY...: runs the libFuzzer
# binaries of one target in turn, ROUNDS times, each for SECONDS from a fresh copy
# of tests/fuzz/corpus/TARGET, and prints libFuzzer's final inputs a second with
# the load average before and after. Each run's corpus is kept in
# $ZORTA_FUZZ_RATE_DIR (default build-fuzz-rate/) as LABEL-ROUND for a replay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1 secs=$2 rounds=$3
shift 3
out=${ZORTA_FUZZ_RATE_DIR:-$root/build-fuzz-rate}
mkdir -p "$out"
printf '%-10s %5s %8s %10s %7s %9s\n' run load exec/s inputs cov load-after
for r in $(seq "$rounds"); do
  for pair in "$@"; do
    label=${pair%%=*} bin=$(realpath "${pair#*=}")
    corpus=$out/$label-$r
    rm -rf "$corpus" && mkdir -p "$corpus"
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=1 \
      "$corpus" "$root/tests/fuzz/corpus/$target" >"$corpus.log" 2>&1 || { tail -n 30 "$corpus.log"; exit 1; }
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$corpus.log")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$corpus.log")
    cov=$(grep -E '^#[0-9]+' "$corpus.log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    printf '%-10s %5s %8s %10s %7s %9s\n' "$label-$r" "$load" "$rate" "$runs" "$cov" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
