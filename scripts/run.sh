#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nodisplay() {
  echo "run: $1. The program needs an X display: start it from a desktop session, or under a virtual X server (Xvfb): xvfb-run -a bash scripts/run.sh" >&2
  exit 1
}
# Checked before Qt starts: without a display it aborts with a core dump instead.
case ${QT_QPA_PLATFORM:-} in
  offscreen* | minimal* | vnc* | linuxfb* | eglfs*) ;;  # platforms without a window system
  wayland*) [ -n "${WAYLAND_DISPLAY:-}" ] || nodisplay "QT_QPA_PLATFORM is wayland but WAYLAND_DISPLAY is not set" ;;
  *)
    [ -n "${DISPLAY:-}" ] || nodisplay "no display: DISPLAY is not set"
    # A local display whose server is gone (a stale DISPLAY after a session or an Xvfb ended).
    # A killed server leaves its socket behind: the socket must answer (perl-base is
    # part of every Debian system).
    if [[ $DISPLAY =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] &&
      ! perl -MIO::Socket::UNIX -e 'exit(IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) ? 0 : 1)' \
        "/tmp/.X11-unix/X${BASH_REMATCH[2]}" 2>/dev/null; then
      nodisplay "no X server runs on DISPLAY=$DISPLAY"
    fi
    ;;
esac
bash "$root/scripts/setup.sh"
dir=${ZORTA_BUILD_DIR:-$root/build}
# Only the program is built; the folder keeps its tests configured, so that the test
# command in the same checkout still builds and runs them.
ZORTA_BUILD_TARGETS=dravik-zorta bash "$root/scripts/build.sh" "$dir" -DZORTA_UI=ON
exec "$dir/src/app/dravik-zorta" "$@"
