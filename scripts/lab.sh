#!/usr/bin/env bash
# lab.sh up [--ppp server|scripted[:behaviour[:password]]|vm[:auth]] | run [--headless] | status | down
#
# Keeps the network lab of tests/lab/README.md up for trying the program by hand:
#   zt-emu   the program's side: port zte0 (198.51.100.1/24)
#   zt-peer  a snooping bridge ztbr0 (198.51.100.2-4/24) over ztp0, the other end of zte0, with
#            dnsmasq (198.51.100.100-199), a UDP sink on port 9000, pppoe-server or the scripted
#            access concentrator of tests/lab/peers, or (vm) pppoe-server and pppd in a small qemu
#            machine on a tap in the bridge: auth pap (default), chap, mschap, mschap-v2 or none,
#            user alice, password secret, addresses from 203.0.113.10; pppd's log on its console
#   zt-host  a kernel host (zth1, 198.51.100.5/24) behind the bridge that joins 239.1.2.3
# Only TEST-NET addresses; nothing is routed off the machine. Must run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=${ZT_LAB_DIR:-/var/tmp/zt-lab}
EMU=zt-emu PEER=zt-peer HOST=zt-host
GROUP=239.1.2.3

die() { echo "lab: $*" >&2; exit 1; }
need_root() { [ "$(id -u)" -eq 0 ] || die "run as root (it creates network namespaces)"; }
in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

# start NAME NS CMD...: a peer process in its own session, its output in $state/NAME.log
start() {
  local name=$1 ns=$2; shift 2
  setsid ip netns exec "$ns" "$@" >"$state/$name.log" 2>&1 </dev/null &
  echo $! >"$state/$name.pid"
}

alive() { [ -f "$state/$1.pid" ] && kill -0 "$(cat "$state/$1.pid")" 2>/dev/null; }

down() {
  need_root
  local f pid ns
  for f in "$state"/*.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  # whatever is left inside the namespaces, also after a crash of this script
  for ns in $EMU $PEER $HOST; do
    if ip netns list | grep -qw "^$ns"; then
      for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
      ip netns del "$ns" 2>/dev/null || true
    fi
  done
  rm -f "$state"/*.pid
  echo "lab: down (logs kept in $state)"
}

up() {
  need_root
  local ppp=server
  while [ $# -gt 0 ]; do
    case $1 in
      --ppp) [ $# -ge 2 ] || die "--ppp needs server, scripted[:behaviour[:password]] or vm[:auth]"; ppp=$2; shift 2 ;;
      --ppp=*) ppp=${1#--ppp=}; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  local behaviour=pap password=secret auth=pap
  case $ppp in
    server) ;;
    vm|vm:*)
      [ "$ppp" = vm ] || auth=${ppp#vm:}
      case $auth in
        pap|chap|mschap|mschap-v2|none) ;;
        *) die "unknown auth '$auth' (pap, chap, mschap, mschap-v2, none)" ;;
      esac
      behaviour=$auth
      ppp=vm ;;
    scripted) ;;
    scripted:*)
      IFS=: read -r _ behaviour password <<<"$ppp"
      password=${password:-secret}
      case $behaviour in
        plain|mru-nak|pap|chap-md5|mschapv1|mschapv2|echo|terminate) ;;
        *) die "unknown behaviour '$behaviour' (plain, mru-nak, pap, chap-md5, mschapv1, mschapv2, echo, terminate)" ;;
      esac
      ppp=scripted ;;
    *) die "--ppp takes server, scripted[:behaviour[:password]] or vm[:auth], not '$ppp'" ;;
  esac
  bash "$root/scripts/setup.sh"
  if ip netns list | grep -qwE "^($EMU|$PEER|$HOST)"; then
    echo "lab: an earlier lab is still there; taking it down first"
    down >/dev/null
  fi
  mkdir -p "$state"
  chmod 700 "$state"
  rm -f "$state"/*.log "$state"/*.pid "$state/leases"

  local ns
  for ns in $EMU $PEER $HOST; do
    ip netns add $ns
    in_ns $ns ip link set lo up
    in_ns $ns sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  done
  in_ns $EMU ip link add zte0 address 02:5a:00:00:00:01 type veth peer name ztp0 address 02:5a:00:00:00:02 netns $PEER
  in_ns $EMU ip addr add 198.51.100.1/24 dev zte0
  in_ns $EMU ip link set zte0 up

  # the peer side is a snooping bridge, so IGMP joins and leaves show in `bridge mdb`
  in_ns $PEER sysctl -q -w net.ipv4.igmp_link_local_mcast_reports=0
  in_ns $PEER ip link add ztbr0 type bridge mcast_snooping 1
  in_ns $PEER ip link set ztp0 master ztbr0
  in_ns $PEER bridge link set dev ztp0 fastleave on
  in_ns $PEER ip link add zth0 type veth peer name zth1 netns $HOST
  in_ns $PEER ip link set zth0 master ztbr0
  for a in 2 3 4; do in_ns $PEER ip addr add 198.51.100.$a/24 dev ztbr0; done
  in_ns $PEER ip link set ztp0 up
  in_ns $PEER ip link set zth0 up
  in_ns $PEER ip link set ztbr0 up
  in_ns $HOST ip addr add 198.51.100.5/24 dev zth1
  in_ns $HOST ip link set zth1 up

  start dnsmasq $PEER dnsmasq --keep-in-foreground --log-facility=- --log-dhcp --conf-file=/dev/null \
    --port=0 --no-resolv --no-hosts --user=root --group=root --interface=ztbr0 --bind-interfaces --no-ping \
    --dhcp-range=198.51.100.100,198.51.100.199,255.255.255.0,1800 \
    --dhcp-option=option:router,198.51.100.254 --dhcp-option=option:dns-server,203.0.113.53 \
    --dhcp-authoritative --dhcp-leasefile="$state/leases"
  start udp-sink $PEER /usr/bin/python3 -u -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 9000))
while True:
    data, src = s.recvfrom(65535)
    print(src[0], src[1], data)
'
  start igmp-host $HOST /usr/bin/python3 -u -c '
import socket, struct, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton("'$GROUP'"), socket.inet_aton("198.51.100.5")))
print("joined '$GROUP'")
while True:
    time.sleep(3600)
'
  if [ "$ppp" = server ]; then
    start pppoe-server $PEER /usr/sbin/pppoe-server -F -I ztbr0 -C zorta-lab -L 198.51.100.2 -R 198.51.100.100 -N 64
  elif [ "$ppp" = vm ]; then
    # the newest installed kernel that has PPPoE modules, and an initramfs made from installed packages
    local kver="" k
    for k in /boot/vmlinuz-*; do
      [ -e "$k" ] || continue
      [ -e "/lib/modules/${k#/boot/vmlinuz-}/kernel/drivers/net/ppp/pppoe.ko" ] && kver=${k#/boot/vmlinuz-}
    done
    [ -n "$kver" ] || die "no kernel with PPPoE modules in /boot (package linux-image-amd64)"
    bash "$root/tests/lab/peers/pppvm/build-initramfs.sh" "$kver" "$state/pppvm" >/dev/null
    in_ns $PEER ip tuntap add zttap0 mode tap
    in_ns $PEER ip link set zttap0 master ztbr0
    in_ns $PEER ip link set zttap0 up
    start ppp-vm $PEER qemu-system-x86_64 -nodefaults -no-user-config -display none -accel tcg -smp 1 -m 256 \
      -no-reboot -kernel "/boot/vmlinuz-$kver" -initrd "$state/pppvm/initramfs.cpio" \
      -append "console=ttyS0 quiet panic=-1 zt.serve=$auth" -serial "file:$state/ppp-vm-console.log" \
      -netdev tap,id=n0,ifname=zttap0,script=no,downscript=no -device virtio-net-pci,netdev=n0,mac=02:5a:00:00:00:0a
    echo "lab: the PPP machine boots (software emulation, about 20 s); pppd logs to $state/ppp-vm-console.log"
  else
    start ppp-ac $PEER /usr/bin/python3 -u "$root/tests/lab/peers/ppp_ac.py" --iface ztp0 \
      --behaviour "$behaviour" --password "$password" --timeout 86400
  fi
  echo "$ppp $behaviour $password" >"$state/ppp"
  sleep 1
  status
}

status() {
  local ns name
  for ns in $EMU $PEER $HOST; do
    if ip netns list | grep -qw "^$ns"; then echo "namespace $ns: up"; else echo "namespace $ns: absent"; fi
  done
  for name in dnsmasq udp-sink igmp-host pppoe-server ppp-ac ppp-vm; do
    [ -f "$state/$name.pid" ] || continue
    if alive $name; then echo "$name: running (log $state/$name.log)"; else echo "$name: ended (log $state/$name.log)"; fi
  done
  if ip netns list | grep -qw "^$PEER"; then
    echo "leases ($state/leases):"
    sed 's/^/  /' "$state/leases" 2>/dev/null || true
    echo "multicast groups on the bridge:"
    in_ns $PEER bridge mdb show dev ztbr0 | sed 's/^/  /' || true
  fi
}

run() {
  need_root
  local headless=0
  while [ $# -gt 0 ]; do
    case $1 in
      --headless) headless=1; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  ip netns list | grep -qw "^$EMU" || die "no lab: run 'bash scripts/lab.sh up' first"
  local dir=${ZORTA_BUILD_DIR:-$root/build}
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh" "$dir" >/dev/null
  local bin=$dir/src/app/dravik-zorta
  if [ $headless -eq 1 ]; then
    exec ip netns exec $EMU xvfb-run -a -s "-screen 0 1600x1000x24" "$bin"
  fi
  [ -n "${DISPLAY:-}" ] || die "no DISPLAY: run it from a desktop session, or with --headless under Xvfb"
  exec ip netns exec $EMU env DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" "$bin"
}

cmd=${1:-}
shift || true
case $cmd in
  up) up "$@" ;;
  run) run "$@" ;;
  status) status ;;
  down) down ;;
  *) die "usage: lab.sh up [--ppp server|scripted[:behaviour[:password]]|vm[:auth]] | run [--headless] | status | down" ;;
esac
