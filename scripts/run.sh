#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir=${ZORTA_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" "$dir" -DZORTA_TESTS=OFF
exec "$dir/src/app/dravik-zorta" "$@"
