#!/usr/bin/env bash
# xvfb-exec.sh COMMAND [ARG...]: runs the command on a virtual X server of its own and
# removes the server afterwards; the command's exit code is returned. Xvfb picks a free
# display itself (-displayfd), so many can run at once (xvfb-run -a races for a number).
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "xvfb-exec: Xvfb is missing (scripts/setup.sh installs the package xvfb)" >&2
  exit 1
fi
tmp=$(mktemp -d /tmp/zt-xvfb.XXXXXX)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/log" &
xpid=$!
cleanup() { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -rf "$tmp"; }
trap 'cleanup; exit 143' TERM
trap 'cleanup; exit 130' INT
for ((i = 0; i < 200; i++)); do
  [ -s "$tmp/display" ] && break
  if ! kill -0 "$xpid" 2>/dev/null; then
    echo "xvfb-exec: Xvfb did not start:" >&2
    cat "$tmp/log" >&2
    rm -rf "$tmp"
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$tmp/display" ]; then
  echo "xvfb-exec: Xvfb gave no display within 10 s" >&2
  cleanup
  exit 1
fi
export DISPLAY=":$(head -1 "$tmp/display")"
"$@" &
cpid=$!
trap 'kill -TERM "$cpid" 2>/dev/null; wait "$cpid"; cleanup; exit 143' TERM
trap 'kill -INT "$cpid" 2>/dev/null; wait "$cpid"; cleanup; exit 130' INT
wait "$cpid"
rc=$?
cleanup
exit $rc
