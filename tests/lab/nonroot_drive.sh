#!/usr/bin/env bash
# Drives the real program as an unprivileged operator on the X display in DISPLAY:
#   nonroot_drive.sh BINARY WORKDIR PASSWORD
# The main window opens (a screenshot goes to WORKDIR/window.png); then the address change
# the network tool makes, through sudo with this program as its password prompt: once
# cancelled with Escape, once with the password typed; then the window is closed.
# Prints "window=ID", "cancelled=RC", "sudo=RC", "exit=RC"; "fail: ..." when it could not drive it.
set -u
bin=$1 work=$2 password=$3
cd "$work" || exit 2

. "$(dirname "$0")/../support/xdo.sh"

"$bin" >app.out 2>&1 &
app=$!
# The bounds are wide for a busy machine, where the program (also as sudo's prompt) starts slowly.
wid=$(findwin "^DravikZorta v1.0.0.10$" 120) || { kill $app; echo "fail: no main window"; exit 2; }
echo "window=$wid"
sleep 2
xwd -root -silent | convert xwd:- window.png

# answer KEYS...: runs the change through sudo and answers the program's prompt with the keys
change() {
  local name=$1 pid pwid
  shift
  SUDO_ASKPASS=$bin sudo -A /usr/sbin/ip -4 addr add 203.0.113.9/24 dev zte0 >"$name.out" 2>&1 &
  pid=$!
  pwid=$(findwin "请输入root用户密码" 120) || { kill $pid; echo "fail: no password prompt ($name)"; return 1; }
  focuswin "$pwid" || { kill $pid; echo "fail: the prompt took no focus ($name)"; return 1; }
  "$@"
  waitexit $pid 60 "$name"
}
change cancelled xdotool key Escape
change sudo sh -c 'xdotool type --delay 40 "$1" && xdotool key Return' sh "$password"

focuswin "$wid" || echo "fail: the main window took no focus"
xdotool key ctrl+w
waitexit $app 60 exit
