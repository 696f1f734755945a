#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, lab, ui, e2e).
# Lab tests need root and network namespaces; under CI=true they must run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir=${ZORTA_BUILD_DIR:-$root/build}
# Tests and UI on whatever the folder had before (run.sh, a hand configure).
bash "$root/scripts/build.sh" "$dir" -DZORTA_TESTS=ON -DZORTA_UI=ON
# Lab and e2e tests mostly wait for their peers: on a small machine they run more at once
# than there are cores (ZORTA_TEST_JOBS, else ZORTA_BUILD_JOBS, else every core but at least 6).
cores=$(nproc 2>/dev/null || echo 2)
jobs=${ZORTA_TEST_JOBS:-${ZORTA_BUILD_JOBS:-$((cores > 6 ? cores : 6))}}
cd "$dir"
# A run that finds no test fails: a build without tests must not pass for a tested one.
ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
