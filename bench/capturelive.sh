#!/usr/bin/env bash
# bench/capturelive.sh [cores] [loops] [pairs] [frames] [rate]: the capture page against tshark
# alone on a live capture (capture_bench --live: a burst of UDP frames sent into a veth
# port from a peer namespace, page and tshark alone taking turns), on an Xvfb display of
# its own. Everything of the run (Xvfb, the page, the tshark runs, the sender) is pinned
# to `cores` (a taskset list), and `loops` busy loops, each in a session of its own, are
# pinned there too.
#   bash bench/capturelive.sh 0,1 0 3          two cores of their own, 3 pairs
#   bash bench/capturelive.sh 2-7 24 5         six cores beside 24 busy loops (load 20-25)
#   bash bench/capturelive.sh 2-7 24 5 50000 20000   the same burst paced at 20,000 frames/s
# Defaults: 0,1, no loops, 5 pairs, 50,000 frames, full rate (0). As root. The
# loops and the namespaces are removed at the end, on Ctrl-C and after a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-0,1}
loops=${2:-0}
pairs=${3:-5}
frames=${4:-50000}
rate=${5:-0}
for n in "$loops" "$pairs" "$frames" "$rate"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "capturelive: loops, pairs, frames and rate are numbers" >&2; exit 2; }
done
[[ $cores =~ ^[0-9][0-9,-]*$ ]] || { echo "capturelive: cores is a taskset list (0,1 or 2-7)" >&2; exit 2; }
if [ "$(id -u)" != 0 ]; then
  echo "capturelive: needs root (it makes network namespaces)" >&2
  exit 2
fi
build=${ZORTA_BENCH_BUILD:-$root/build-bench}
ZORTA_BUILD_TARGETS=capture_bench ZORTA_BUILD_JOBS=${ZORTA_BUILD_JOBS:-4} bash "$root/scripts/build.sh" "$build" \
  -DZORTA_BENCH=ON -DZORTA_UI=ON -DZORTA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null

# The bench names its namespaces with this; whatever it leaves is found by it.
tag=capl$$
export ZORTA_LIVE_TAG=$tag
loopers=()
cleanup() {
  # Each loop leads a session and a process group of its own.
  for pid in "${loopers[@]}"; do
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
  for pid in "${loopers[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  loopers=()
  local ns pid
  for ns in $(ip netns list | awk '{print $1}'); do
    case $ns in
      *"-$tag-"*)
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
        ip netns del "$ns" 2>/dev/null || true
        echo "capturelive: removed the namespace $ns the run left"
        ;;
    esac
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== capture_bench --live: cores $cores, $loops busy loops, $pairs pairs of $frames frames, rate ${rate/#0/full}"
echo "nproc: $(nproc); cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); kernel: $(uname -r)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < loops; i++)); do
  taskset -c "$cores" setsid sh -c 'while :; do :; done' &
  loopers+=($!)
done
if ((loops > 0)); then
  # The load average follows in about a minute.
  for ((i = 0; i < 90; i++)); do
    awk -v want="$loops" '{ exit !($1 >= want * 0.8) }' /proc/loadavg && break
    sleep 1
  done
  echo "load average with the loops: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
rc=0
taskset -c "$cores" env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" \
  "$build/bench/capture_bench" --live "$pairs" "$frames" "$rate" || rc=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
