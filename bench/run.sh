#!/usr/bin/env bash
# bench/run.sh: every figure of bench/README.md in one run, side by side.
# Builds the Release benchmark build, runs the packet library against libtins,
# the engine's receive path and user size, the DHCP monitor page over 10,000 users
# (on its own Xvfb display), then (as root) the live capture bench (bench/capturelive.sh) and the DHCP lab:
# perfdhcp and the emulator against the same dnsmasq, one fresh lease file per run.
#   bash bench/run.sh            everything
#   ZORTA_BENCH_NO_LAB=1 ...     without the lab part
# It ends with every goal line of the run gathered in one block.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
said=$(mktemp)
exec > >(tee "$said")
summary() {
    echo "== every goal of this run"
    grep -E '(\bmet\b|MISSED|\(reported\)|^memory per user)' "$said" | grep -v '^==' || echo "no goal line was printed"
    rm -f "$said"
}
trap summary EXIT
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

echo "== wire_bench instructions per frame (callgrind; goal: wire/libtins >= 1.0 for every kind)"
# Instruction counts do not move with the load of a shared machine, as times do.
if command -v valgrind >/dev/null; then
    cg=$(mktemp -d)
    n=20000
    if valgrind --tool=callgrind --callgrind-out-file="$cg/wire" "$build/bench/wire_bench" --instructions $n \
        >"$cg/out" 2>"$cg/log"; then
        /usr/bin/python3 - "$cg" $n <<'PY'
import glob, sys
folder, n = sys.argv[1], int(sys.argv[2])
counts = {}
for path in glob.glob(folder + "/wire.*"):
    name = total = None
    with open(path) as f:
        for line in f:
            if line.startswith("desc: Trigger: Client Request: "):
                name = line[len("desc: Trigger: Client Request: "):].strip()
            elif line.startswith("summary:"):
                total = int(line.split()[1])
    if name and total is not None:
        counts[name] = total / n
print("%-28s %12s %12s %13s" % ("frame", "wire instr", "libtins instr", "libtins/wire"))
missed = []
for kind in sorted({k.rsplit("/", 1)[0] for k in counts}):
    ours, theirs = counts.get(kind + "/wire"), counts.get(kind + "/libtins")
    if ours is None or theirs is None:
        continue
    ratio = theirs / ours
    print("%-28s %12.0f %12.0f %13.2f" % (kind, ours, theirs, ratio))
    if ratio < 1.0:
        missed.append(kind)
print("every kind >= 1.0x by instructions: %s" % ("met" if not missed else "MISSED (" + ", ".join(missed) + ")"))
PY
    else
        echo "wire_bench under callgrind failed:"; tail -5 "$cg/log"
    fi
    rm -rf "$cg"
else
    echo "valgrind missing: no instruction counts"
fi

echo "== engine_bench (receive path, memory per user)"
json=$(mktemp)
# Five repetitions, medians: one run of the 30-user case moves by a third on a shared machine.
"$build/bench/engine_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json
# CPU per lease at 10,000 users at once against 30 (goal: within 1.5x).
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def case(n):
    name = "BM_DhcpLeasesAtOnce/%d" % n
    return runs.get(name + "_median", runs.get(name))
per = {n: 1.0 / case(n)["items_per_second"] for n in (30, 1000, 10000)}
ratio = per[10000] / per[30]
print("cpu per lease: 30 at once %.1f us, 1,000 %.1f us, 10,000 %.1f us; 10,000 against 30: %.2fx (goal <= 1.5x: %s)"
      % (1e6 * per[30], 1e6 * per[1000], 1e6 * per[10000], ratio, "met" if ratio <= 1.5 else "MISSED"))
def counter(name, key):
    # A fixed iteration count lands in the name ("/iterations:3_median").
    found = [b for n, b in runs.items() if n.startswith(name + "/") or n.startswith(name + "_") or n == name]
    medians = [b for b in found if b.get("aggregate_name") == "median"]
    b = (medians or found or [None])[0]
    return b.get(key) if b else None
idle = counter("BM_IdleUserMemory/10000", "bytes_per_user")
heap = counter("BM_ProjectUserMemory/100000", "heap_bytes_per_user")
rss = counter("BM_ProjectUserMemory/100000", "resident_bytes_per_user")
print("memory per user: idle test-protocol user %s bytes; DHCP user of a 100,000-user project %s heap, %s resident bytes"
      % tuple("%.0f" % v if v is not None else "-" for v in (idle, heap, rss)))
PY
rm -f "$json"

echo "== hostile_ini (50 MB project files of distinct keys, distinct sections, one repeated key, and a valid 1,000,000-user project bare and with [USER] lines: peak memory, goal <= 400 MB for the reader and for an import)"
hostile=$("$build/bench/hostile_ini" 50)
echo "$hostile"
# Goal: no 50 MB file costs the reader or an import more than 400 MB, and no file that
# names fewer users costs an import more than the largest valid project.
/usr/bin/python3 - <<PY
import re
rss = {}
for m in re.finditer(r"hostile_ini file=(\S+) mode=(\S+) .*?peak_rss_mb=([0-9.]+)", """$hostile"""):
    rss[(m.group(1), m.group(2))] = float(m.group(3))
reader = max((v for (f, mode), v in rss.items() if mode == "ini_load"), default=None)
imported = max((v for (f, mode), v in rss.items() if mode == "project_import"), default=None)
valid = rss.get(("valid_1000000_users", "project_import"))
million = ("valid_1000000_users", "users_1000000", "users_1000000_long_values")
hostile = max((v for (f, mode), v in rss.items() if mode == "project_import" and f not in million), default=None)
if reader is not None:
    print("hostile_ini reader peak over every file: %.1f MB (goal <= 400 MB: %s)" % (reader, "met" if reader <= 400 else "MISSED"))
if imported is not None:
    print("hostile_ini import peak over every file: %.1f MB (goal <= 400 MB: %s)" % (imported, "met" if imported <= 400 else "MISSED"))
if hostile is not None and valid:
    print("hostile_ini import peak of a hostile file: %.1f MB against %.1f MB for the largest valid project, %.2fx (goal <= 1.0x: %s)"
          % (hostile, valid, hostile / valid, "met" if hostile <= valid else "MISSED"))
PY

echo "== gui_bench (the DHCP monitor over 10,000 users at interval 0, under Xvfb)"
env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$build/bench/gui_bench" 10000

echo "== capture_bench (the capture page against tshark alone, 50,000 UDP frames, under Xvfb)"
env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$build/bench/capture_bench" 50000 10000

echo "== gui_bench at scale (the monitor over 10,000 and 100,000 users: one lease each, then 30 s of endless loop)"
declare -A lease
for n in 10000 100000; do
  out=$(env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$build/bench/gui_bench" "$n" 1)
  echo "$out"
  lease[$n]=$(echo "$out" | sed -n 's/^lease time: \([0-9.]*\) s.*/\1/p')
done
/usr/bin/python3 -c 'import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); r = b / a if a else 0
print("lease time 100,000 against 10,000: %.2f s / %.2f s = %.1fx (goal <= 11x: %s)" % (b, a, r, "met" if r <= 11 else "MISSED"))' \
  "${lease[10000]:-0}" "${lease[100000]:-0}"
for n in 10000 100000; do
  env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$build/bench/gui_bench" "$n" 30 loop
done

if [ "${ZORTA_BENCH_NO_LAB:-}" = 1 ]; then exit 0; fi
echo "== capture_bench --live (the page against tshark alone capturing a burst on a veth port, on cores 0,1)"
bash "$root/bench/capturelive.sh" 0,1 0 3
echo "== DHCP lab: 250 leases against dnsmasq over veth"
/usr/bin/python3 "$root/bench/labbench.py" --driver "$build/bench/dhcp_driver" "$@"
