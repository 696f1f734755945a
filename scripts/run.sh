#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display: DISPLAY is not set. Start it from a desktop session, or under a virtual X server: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
bash "$root/scripts/setup.sh"
dir=${ZORTA_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" "$dir" -DZORTA_TESTS=OFF
exec "$dir/src/app/dravik-zorta" "$@"
