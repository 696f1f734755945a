#!/usr/bin/env bash
# leasescale.sh [BUILD] [ROUNDS]: gui_bench leasing 10,000 then 100,000 users, ROUNDS times
# (5 by default), alternating, each run a process of its own under Xvfb. Prints every
# run's wall and CPU time, then the medians and the ratio of 100,000 to 10,000 (goal: at
# most 11x), and per size the longest GUI stall, the slowest header click and the resident
# bytes a user holds beyond the frames it keeps after one lease. Side by side and repeated because one pair of runs moves by 2x with the
# load of a shared machine; CPU time moves less than wall time with it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${2:-5}
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
for ((i = 1; i <= rounds; i++)); do
  for n in 10000 100000; do
    out=$(env -u QT_QPA_PLATFORM bash "$root/scripts/xvfb-exec.sh" "$build/bench/gui_bench" "$n" 1 2>/dev/null)
    wall=$(sed -n 's/^lease time: \([0-9.]*\) s.*/\1/p' <<<"$out")
    cpu=$(sed -n 's/^lease CPU: \([0-9.]*\) s.*/\1/p' <<<"$out")
    stall=$(sed -n 's/^event loop while leasing: longest stall \([0-9.]*\) ms.*/\1/p' <<<"$out")
    # No click when the users leased before the first one was due.
    click=$(sed -n 's/^header clicks while leasing: [1-9][0-9]*, slowest answer \([0-9.]*\) ms.*/\1/p' <<<"$out")
    beyond=$(sed -n 's/^resident bytes per user: .* beyond the frames \(-\{0,1\}[0-9]*\) bytes.*/\1/p' <<<"$out")
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "$i $n ${wall:-0} ${cpu:-0} ${stall:-0} ${click:--1} ${beyond:-nan} $load" >>"$runs"
    echo "round $i, $n users: leased in ${wall:-?} s, ${cpu:-?} s CPU, longest GUI stall ${stall:-?} ms," \
      "slowest header click ${click:-(none)} ms, ${beyond:-?} bytes a user beyond the frames (load $load)"
  done
done
/usr/bin/python3 - "$runs" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
by = {}
for r, n, wall, cpu, stall, click, beyond, load in rows:
    by.setdefault(int(n), {}).setdefault(int(r), (float(wall), float(cpu), float(stall), float(click), float(beyond)))
small, large = by.get(10000, {}), by.get(100000, {})
def med(d, k):
    v = [x[k] for x in d.values() if x[k] > 0]
    return statistics.median(v) if v else 0
for k, name in ((0, "wall"), (1, "CPU")):
    a, b = med(small, k), med(large, k)
    pairs = [large[r][k] / small[r][k] for r in small if r in large and small[r][k] > 0 and large[r][k] > 0]
    ratio = b / a if a else 0
    print("lease %s time, medians of %d runs: 10,000 %.3f s, 100,000 %.3f s: %.1fx (goal <= 11x: %s); "
          "each round's ratio: %s" % (name, len(small), a, b, ratio, "met" if 0 < ratio <= 11 else "MISSED",
                                      " ".join("%.1fx" % p for p in pairs)))
stalls = [x[2] for d in (small, large) for x in d.values()]
print("longest GUI stall while leasing over every run: %.0f ms (goal <= 100 ms: %s)"
      % (max(stalls) if stalls else 0, "met" if stalls and max(stalls) <= 100 else "MISSED"))
for n, d in sorted(by.items()):
    st = sorted(x[2] for x in d.values())
    cl = [x[3] for x in d.values() if x[3] >= 0]
    by_ = [x[4] for x in d.values() if x[4] == x[4]]
    print("%d users: longest GUI stall median %.0f ms, longest %.0f ms; slowest header click %s (goal <= 200 ms); "
          "bytes a user beyond the frames after one lease, median %s (goal <= 1024)"
          % (n, statistics.median(st) if st else 0, st[-1] if st else 0,
             "%.1f ms of %d runs with a click" % (max(cl), len(cl)) if cl else "none (leased before the click)",
             "%.0f" % statistics.median(by_) if by_ else "?"))
PY
