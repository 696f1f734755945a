#!/usr/bin/env bash
# bench/run.sh: every figure of bench/README.md in one run, side by side.
# Builds the Release benchmark build, runs the packet library against libtins,
# the engine's receive path and user size, the DHCP monitor page over 10,000 users
# (on its own Xvfb display), then (as root) the DHCP lab:
# perfdhcp and the emulator against the same dnsmasq, one fresh lease file per run.
#   bash bench/run.sh            everything
#   ZORTA_BENCH_NO_LAB=1 ...     without the lab part
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORTA_BENCH_BUILD:-$root/build-bench}
bash "$root/scripts/build.sh" "$build" -DZORTA_BENCH=ON -DZORTA_UI=ON -DZORTA_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null

echo "== machine"
echo "nproc: $(nproc)"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kernel: $(uname -r)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "dnsmasq: $(dnsmasq --version 2>/dev/null | head -1 || echo missing)"
echo "perfdhcp: $(perfdhcp -v 2>&1 | head -1 || echo missing)"

echo "== wire_bench (packet build and parse, wire against libtins)"
"$build/bench/wire_bench" --benchmark_min_time=0.5

echo "== engine_bench (receive path, memory per user)"
"$build/bench/engine_bench" --benchmark_min_time=0.3

echo "== gui_bench (the DHCP monitor over 10,000 users at interval 0, under Xvfb)"
env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$build/bench/gui_bench" 10000

if [ "${ZORTA_BENCH_NO_LAB:-}" = 1 ]; then exit 0; fi
echo "== DHCP lab: 250 leases against dnsmasq over veth"
/usr/bin/python3 "$root/bench/labbench.py" --driver "$build/bench/dhcp_driver" "$@"
