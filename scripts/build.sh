#!/usr/bin/env bash
# build.sh [build-dir] [extra cmake arguments...]: configure and build.
# ZORTA_BUILD_TARGETS (space-separated) builds only those targets instead of everything;
# ZORTA_BUILD_JOBS sets the parallel jobs (default: every core), also for the test runs
# unless ZORTA_TEST_JOBS is given (scripts/test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
jobs=${ZORTA_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The compiler cache keys on paths relative to the checkout, so that a fresh clone
# elsewhere (CI's) reuses what an earlier build of the same sources compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
targets=()
for t in ${ZORTA_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
