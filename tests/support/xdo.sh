# Shell helpers for driving the real program on an X display with xdotool (sourced).

# findwin TITLE-REGEX SECONDS: prints the first visible window so named; fails after the wait.
findwin() {
  local i wid
  for ((i = 0; i < $2 * 10; i++)); do
    wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}

# waitexit PID SECONDS [NAME]: prints "NAME=<exit code>" (NAME defaults to exit) once the
# process ends; kills it and prints "fail: ..." when it is still running after the wait.
waitexit() {
  local i name=${3:-exit}
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; echo "$name=$?"; return 0; }
    sleep 0.1
  done
  kill "$1"
  echo "fail: $name still running after $2 s"
  return 1
}

# focuswin WID: gives the window the keyboard and returns once it has it (keys typed
# before that are lost on a busy machine); fails after two minutes.
focuswin() {
  timeout 120 xdotool windowfocus --sync "$1"
}
