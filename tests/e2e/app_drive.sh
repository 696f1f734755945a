#!/usr/bin/env bash
# Drives the real program on the X display in DISPLAY (the e2e runner gives one).
#   app_drive.sh BINARY WORKDIR askpass-ok|askpass-escape|window|box-close [SHOT.png]
# Prints "exit=N" with the program's exit code; "fail: ..." when it could not drive it.
set -u
bin=$1 work=$2 mode=$3 shot=${4:-}
cd "$work" || exit 2

. "$(dirname "$0")/../support/xdo.sh"

case $mode in
askpass-ok | askpass-escape)
  "$bin" "[sudo] password for x: " >out.txt 2>err.txt &
  pid=$!
  wid=$(findwin "请输入root用户密码" 120) || { kill $pid; echo "fail: no password dialog"; cat err.txt; exit 2; }
  sleep 0.5
  focuswin "$wid" || { kill $pid; echo "fail: no focus"; exit 2; }
  sleep 0.3
  if [ "$mode" = askpass-ok ]; then
    xdotool type --delay 60 abc
    xdotool key Return
  else
    xdotool type --delay 60 abc
    xdotool key Escape
  fi
  waitexit $pid 60
  ;;
window)
  "$bin" >out.txt 2>err.txt &
  pid=$!
  wid=$(findwin "^DravikZorta v1.0.0.10$" 120) || { kill $pid; echo "fail: no main window"; cat err.txt; exit 2; }
  echo "window=$wid"
  sleep 3
  [ -n "$shot" ] && xwd -root -silent | convert xwd:- "$shot"
  focuswin "$wid" || { kill $pid; echo "fail: no focus"; exit 2; }
  sleep 0.3
  xdotool key ctrl+w
  waitexit $pid 60
  ;;
box-close)
  # 导出 with nothing to export leaves an information box open; then the window closes.
  XDG_DATA_HOME="$work/data" "$bin" >out.txt 2>err.txt &
  pid=$!
  wid=$(findwin "^DravikZorta v1.0.0.10$" 120) || { kill $pid; echo "fail: no main window"; cat err.txt; exit 2; }
  sleep 3
  focuswin "$wid" || { kill $pid; echo "fail: no focus"; exit 2; }
  sleep 0.3
  xdotool key ctrl+s
  box=$(findwin "^提示$" 120) || { kill $pid; echo "fail: no message box"; cat err.txt; exit 2; }
  echo "box=$box"
  focuswin "$wid" || { kill $pid; echo "fail: no focus"; exit 2; }
  sleep 0.3
  xdotool key ctrl+w
  waitexit $pid 60
  ;;
esac
