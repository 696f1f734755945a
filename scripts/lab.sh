#!/usr/bin/env bash
# lab.sh up [--ppp scripted[:behaviour[:password]]|discovery|vm[:auth]] | run [--headless] | status | down
#
# Keeps the network lab of tests/lab/README.md up for trying the program by hand. The lab is
# built and held by zorta-lab (tests/lab/peers/zorta_lab.cpp), from the lab tests' own code:
#   emulator namespace  the program's side: port zte0 (198.51.100.1/24)
#   peer namespace      a snooping bridge ztsnoop0 (198.51.100.2-4/24, querier on) over ztp0, the
#                       other end of zte0, with dnsmasq (198.51.100.100-199), a UDP sink on port
#                       9000, and for PPPoE (--ppp): the scripted access concentrator of
#                       tests/lab/peers (default, behaviour pap, password secret), pppoe-server for
#                       discovery only, or pppoe-server with a real pppd in a small qemu machine
#                       (auth pap, chap, mschap, mschap-v2 or none; user alice, password secret,
#                       addresses from 203.0.113.10)
#   host namespace      a kernel host (zth1, 198.51.100.5/24) behind the bridge that joins 239.1.2.3
# Logs and the lease file are in ZT_LAB_DIR (default /var/tmp/zt-lab). Only TEST-NET addresses;
# nothing is routed off the machine. Must run as root.
# status and down find every lab started from that folder by its keepers' command lines and
# the namespaces named after them, not by the pid file alone: a lab whose pid file was lost
# or overwritten is still seen and removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Canonical: the keepers are found by the folder they were started with.
state=$(realpath -m "${ZT_LAB_DIR:-/var/tmp/zt-lab}")
build=${ZORTA_BUILD_DIR:-$root/build}
# ZORTA_LAB_KEEPER: a zorta-lab already built (the lab's own test gives it; nothing is built then)
keeper_bin=${ZORTA_LAB_KEEPER:-$build/tests/zorta-lab}

die() { echo "lab: $*" >&2; exit 1; }
need_root() { [ "$(id -u)" -eq 0 ] || die "run as root (it creates network namespaces)"; }
# value KEY: from the running lab's description
value() { sed -n "s/^$1=//p" "$state/lab.env" 2>/dev/null | head -1; }
keeper_pid() { cat "$state/keeper.pid" 2>/dev/null || true; }
ns_exists() { [ -n "$1" ] && ip netns list | grep -q "^$1\( \|$\)"; }
# running PID: the process exists and has not ended (a zombie that nobody reaped yet has)
running() {
  local s
  s=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $s != Z* ]]
}
# is_keeper PID: a running zorta-lab that holds a lab of this folder
is_keeper() {
  local a=()
  [[ $1 =~ ^[0-9]+$ ]] && running "$1" || return 1
  mapfile -d "" -t a 2>/dev/null <"/proc/$1/cmdline" || return 1
  [ ${#a[@]} -ge 3 ] && [ "${a[0]##*/}" = zorta-lab ] && [ "${a[1]}" = up ] &&
    [ "$(realpath -m "${a[2]}")" = "$state" ]
}
# keepers: every running keeper of this folder, whether a pid file names it or not
keepers() {
  local d pid a=()
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    mapfile -d "" -t a 2>/dev/null <"$d/cmdline" || continue
    [ ${#a[@]} -ge 3 ] && [ "${a[0]##*/}" = zorta-lab ] && [ "${a[1]}" = up ] || continue
    is_keeper "$pid" && echo "$pid"
  done
  return 0
}
# known_pids: the keepers this folder ever started and not yet cleaned up (the list that
# up keeps), the pid file's and every running one
known_pids() {
  { cat "$state/keepers" 2>/dev/null; keeper_pid; keepers; } | grep -E '^[0-9]+$' | sort -un || true
}
# lab_namespaces PID...: the namespaces a keeper made ("ztlab-p<pid space>-<pid>-<n>-hand-...")
lab_namespaces() {
  local pids
  pids=$(IFS='|'; echo "$*")
  [ -n "$pids" ] || return 0
  ip netns list | awk '{print $1}' | grep -E "^ztlab-p[0-9]+-($pids)-[0-9]+-hand-(emu|peer|host)\$" || true
}
remove_namespace() {
  local ns=$1 pid round
  for ((round = 0; round < 3; round++)); do
    pid=$(ip netns pids "$ns" 2>/dev/null) || break
    [ -n "$pid" ] || break
    kill -KILL $pid 2>/dev/null || true
    sleep 0.1
  done
  ip netns del "$ns" 2>/dev/null || true
}

# The state folder holds the keeper's pid, which down kills, and the logs root writes:
# it must be root's own. /var/tmp is open to every user, who could have made the folder
# first, or a link in its place, with a pid of their choosing in it.
own_state() {
  local owner
  [ -L "$state" ] && die "$state is a symbolic link; refusing to use it"
  [ -e "$state" ] || [ "${1:-}" = make ] || return 0
  mkdir -p -m 700 "$state" 2>/dev/null || [ -d "$state" ] || die "cannot create $state"
  [ -L "$state" ] && die "$state is a symbolic link; refusing to use it"
  [ -d "$state" ] || die "$state is not a folder; refusing to use it"
  owner=$(stat -c %u "$state")
  [ "$owner" = "$(id -u)" ] || die "$state belongs to uid $owner, not to $(id -u); refusing to use it"
  chmod 700 "$state"
}

build_targets() {
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DZORTA_TESTS=ON >/dev/null
  cmake --build "$build" --target "$@"
}

down() {
  need_root
  own_state
  local pid i ns left
  local -a ended=() live=()
  mapfile -t ended < <(known_pids)
  mapfile -t live < <(keepers)
  # Every keeper of this folder, also one whose pid file was overwritten or lost.
  for pid in "${live[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for ((i = 0; i < 300; i++)); do
    left=
    for pid in "${live[@]}"; do is_keeper "$pid" && left+=" $pid"; done
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "lab: the keeper did not end in 30 s; killing it ($left)"
    kill -KILL $left 2>/dev/null || true
    sleep 0.2
  fi
  # What the keepers left (killed, crashed, or stuck in their set-up): their namespaces
  # with whatever still runs inside them (peers, the qemu machine).
  for ns in $(lab_namespaces "${ended[@]}") $(value emu) $(value peer) $(value host); do
    ns_exists "$ns" && remove_namespace "$ns"
  done
  # Other ended labs' namespaces (their keepers are gone).
  if [ -x "$keeper_bin" ]; then
    "$keeper_bin" clean >/dev/null
  fi
  left=$(keepers)
  left+=$(lab_namespaces "${ended[@]}")
  [ -z "$left" ] || die "could not take the lab down; still there: $(echo $left)"
  rm -f "$state/keeper.pid" "$state/lab.env" "$state/keepers"
  echo "lab: down (logs kept in $state)"
}

up() {
  need_root
  local ppp=scripted
  while [ $# -gt 0 ]; do
    case $1 in
      --ppp) [ $# -ge 2 ] || die "--ppp needs scripted[:behaviour[:password]], discovery or vm[:auth]"; ppp=$2; shift 2 ;;
      --ppp=*) ppp=${1#--ppp=}; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  case $ppp in
    scripted | scripted:* | discovery | vm | vm:*) ;;
    *) die "--ppp takes scripted[:behaviour[:password]], discovery or vm[:auth], not '$ppp'" ;;
  esac
  own_state make
  if [ -n "$(known_pids)" ] || [ -f "$state/lab.env" ]; then
    echo "lab: an earlier lab is still there; taking it down first"
    down >/dev/null
  fi
  [ -n "${ZORTA_LAB_KEEPER:-}" ] || build_targets zorta-lab
  rm -f "$state"/*.log "$state/leases" "$state/lab.env"
  setsid "$keeper_bin" up "$state" "$ppp" >"$state/keeper.log" 2>&1 </dev/null &
  echo $! >"$state/keeper.pid"
  echo $! >>"$state/keepers"
  # Its peers start slowly on a busy machine (python3 with scapy, dnsmasq): a wide bound,
  # left as soon as the keeper says the lab is ready.
  local pid i limit=300
  pid=$(keeper_pid)
  [[ $ppp == vm* ]] && limit=600  # the machine boots under software emulation
  for ((i = 0; i < limit * 10; i++)); do
    grep -q "^lab ready" "$state/keeper.log" 2>/dev/null && break
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$state/keeper.log" >&2
      (down >/dev/null) || true
      die "the lab did not come up (log $state/keeper.log)"
    fi
    sleep 0.1
  done
  if ! grep -q "^lab ready" "$state/keeper.log"; then
    down >/dev/null
    die "the lab did not come up within $limit s (log $state/keeper.log)"
  fi
  status
}

status() {
  local name ns pid me
  local -a live=() orphans=()
  mapfile -t live < <(keepers)
  for ns in $(lab_namespaces $(known_pids)); do
    pid=$(echo "$ns" | cut -d- -f3)
    is_keeper "$pid" || orphans+=("$ns")
  done
  if [ ${#live[@]} -gt 1 ]; then
    echo "lab: ${#live[@]} labs run from $state (keepers ${live[*]}); run 'bash scripts/lab.sh down'"
  fi
  if [ ${#orphans[@]} -gt 0 ]; then
    echo "lab: an ended lab left namespaces ${orphans[*]}; run 'bash scripts/lab.sh down'"
  fi
  if ! [ -f "$state/lab.env" ]; then
    if [ ${#live[@]} -gt 0 ]; then echo "lab: coming up (keeper ${live[*]})"
    elif [ ${#orphans[@]} -eq 0 ]; then echo "lab: down"; fi
    return 0
  fi
  me=$(value keeper)
  if is_keeper "$me"; then echo "lab: up (keeper $me, PPPoE peer: $(value ppp) $(value behaviour))"
  else echo "lab: the keeper is gone; run 'bash scripts/lab.sh down'"; fi
  for name in emu peer host; do
    ns=$(value $name)
    if ns_exists "$ns"; then echo "namespace $name: $ns"; else echo "namespace $name: absent ($ns)"; fi
  done
  for name in dnsmasq udp-sink igmp-host pppoe-server ppp-ac; do
    pid=$(value "pid.$name")
    [ -n "$pid" ] || continue
    if running "$pid"; then echo "$name: running, pid $pid (log $state/$name.log)"
    else echo "$name: ended (log $state/$name.log)"; fi
  done
  if [ "$(value ppp)" = vm ]; then
    if ns_exists "$(value peer)" && ip netns pids "$(value peer)" | xargs -r ps -o comm= -p | grep -q qemu; then
      echo "ppp-vm: running (pppd's log $state/pppd.log, console $state/ppp-vm-console.log)"
    else echo "ppp-vm: ended (console $state/ppp-vm-console.log)"; fi
  fi
  if ns_exists "$(value peer)"; then
    echo "leases ($state/leases):"
    sed 's/^/  /' "$state/leases" 2>/dev/null || true
    echo "multicast groups on the bridge:"
    ip netns exec "$(value peer)" bridge mdb show dev "$(value bridge)" | sed 's/^/  /' || true
  fi
}

run() {
  need_root
  own_state
  local headless=0
  while [ $# -gt 0 ]; do
    case $1 in
      --headless) headless=1; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  local emu
  emu=$(value emu)
  ns_exists "$emu" || die "no lab: run 'bash scripts/lab.sh up' first"
  if [ $headless -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
    die "no DISPLAY: run it from a desktop session, or with --headless under Xvfb"
  fi
  build_targets dravik-zorta
  local bin=$build/src/app/dravik-zorta
  if [ $headless -eq 1 ]; then
    exec ip netns exec "$emu" env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$bin"
  fi
  exec ip netns exec "$emu" env DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" "$bin"
}

cmd=${1:-}
shift || true
case $cmd in
  up) up "$@" ;;
  run) run "$@" ;;
  status) status ;;
  down) down ;;
  *) die "usage: lab.sh up [--ppp scripted[:behaviour[:password]]|discovery|vm[:auth]] | run [--headless] | status | down" ;;
esac
