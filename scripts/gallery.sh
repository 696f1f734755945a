#!/usr/bin/env bash
# gallery.sh [output folder]: builds kit-gallery and runs it under a virtual X server;
# it saves screenshots of the UI kit in every colour style for a person to look at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/gallery}
bash "$root/scripts/build.sh" "$root/build" >/dev/null
cmake --build "$root/build" --target kit-gallery >/dev/null
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/src/ui/kit/gallery/kit-gallery" "$out"
echo "gallery: screenshots in $out"
