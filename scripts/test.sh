#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, lab, ui, e2e).
# Lab tests need root and network namespaces; under CI=true they must run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir=${ZORTA_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" "$dir"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$dir"
ctest --output-on-failure -j "$jobs" "$@"
