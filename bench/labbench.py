"""The lab half of bench/run.sh: dnsmasq in a peer namespace, then perfdhcp and
the emulator's driver against it, one fresh server (and lease file) per run, with
the same measurements for every client. Run as root with Debian's python3.

Only TEST-NET-2 addresses (198.51.100.0/24) on a veth pair between two
namespaces that this script creates and removes."""

import argparse
import ctypes
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

PEER_IP = "198.51.100.1"
EMU_IP = "198.51.100.254"
RANGE = ("198.51.100.2", "198.51.100.253")


def sh(*argv, check=True, **kw):
    return subprocess.run(list(argv), check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


class Lab:
    """Two namespaces joined by a veth pair; removed on close, also after errors."""

    def __init__(self, tag):
        self.emu = "zbench-emu-%s-%d" % (tag, os.getpid())
        self.peer = "zbench-peer-%s-%d" % (tag, os.getpid())
        self.emu_if, self.peer_if = "zbe0", "zbp0"
        try:
            sh("ip", "netns", "add", self.emu)
            sh("ip", "netns", "add", self.peer)
            sh("ip", "-n", self.emu, "link", "add", self.emu_if, "type", "veth", "peer", "name", self.peer_if,
               "netns", self.peer)
            sh("ip", "-n", self.emu, "addr", "add", EMU_IP + "/24", "dev", self.emu_if)
            sh("ip", "-n", self.peer, "addr", "add", PEER_IP + "/24", "dev", self.peer_if)
            for ns, dev in ((self.emu, self.emu_if), (self.peer, self.peer_if)):
                sh("ip", "-n", ns, "link", "set", dev, "up")
                sh("ip", "-n", ns, "link", "set", "lo", "up")
        except Exception:
            self.close()
            raise

    def close(self):
        for ns in (self.emu, self.peer):
            sh("ip", "netns", "del", ns, check=False)

    def rmem_default(self):
        return sh("ip", "netns", "exec", self.peer, "cat", "/proc/sys/net/core/rmem_default").stdout.strip()

    def udp_rcvbuf_errors(self):
        text = sh("ip", "netns", "exec", self.peer, "cat", "/proc/net/snmp").stdout
        rows = [l.split() for l in text.splitlines() if l.startswith("Udp:")]
        if len(rows) < 2:
            return 0
        return int(rows[1][rows[0].index("RcvbufErrors")])


SYS_PIDFD_OPEN, SYS_PIDFD_GETFD = 434, 438
SO_RCVBUFFORCE = 33


def udp_sockets(pid, port):
    """The descriptors of process pid that are UDP sockets bound to port (in its namespace)."""
    inodes = set()
    with open("/proc/%d/net/udp" % pid) as f:
        for line in f.readlines()[1:]:
            cols = line.split()
            if len(cols) > 9 and int(cols[1].split(":")[1], 16) == port:
                inodes.add(cols[9])
    fds = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            m = re.match(r"socket:\[(\d+)\]$", os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            continue
        if m and m.group(1) in inodes:
            fds.append(int(fd))
    return fds


def raise_rcvbuf(pid, port, size):
    """Sets the receive buffer of the server's own socket on port (dnsmasq has no
    option for it): a duplicate of its descriptor (pidfd_getfd) is the same socket.
    The size the kernel then reports, or None."""
    libc = ctypes.CDLL(None, use_errno=True)
    pidfd = libc.syscall(SYS_PIDFD_OPEN, pid, 0)
    if pidfd < 0:
        return None
    got = None
    try:
        for fd in udp_sockets(pid, port):
            local = libc.syscall(SYS_PIDFD_GETFD, pidfd, fd, 0)
            if local < 0:
                continue
            sk = socket.socket(fileno=local)
            try:
                sk.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, size)
                got = sk.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)
            finally:
                sk.close()
    finally:
        os.close(pidfd)
    return got


class Dnsmasq:
    def __init__(self, lab, rcvbuf=None, log_dhcp=False):
        self.dir = tempfile.mkdtemp(prefix="zbench-dnsmasq-")
        self.leases = os.path.join(self.dir, "leases")
        self.log = open(os.path.join(self.dir, "log"), "w+")
        argv = ["ip", "netns", "exec", lab.peer, "dnsmasq", "--keep-in-foreground", "--log-facility=-",
                "--log-dhcp" if log_dhcp else "--quiet-dhcp", "--conf-file=/dev/null", "--port=0", "--no-resolv", "--no-hosts",
                "--user=root", "--group=root", "--interface=" + lab.peer_if, "--bind-interfaces",
                "--dhcp-range=%s,%s,255.255.255.0,3600" % RANGE, "--dhcp-leasefile=" + self.leases,
                "--dhcp-authoritative", "--no-ping", "--dhcp-lease-max=1000",
                "--pid-file=" + os.path.join(self.dir, "pid")]
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + 20
        self.rcvbuf = None
        while time.monotonic() < end:
            self.log.seek(0)
            if "DHCP, IP range" in self.log.read():
                if rcvbuf:
                    self.rcvbuf = raise_rcvbuf(self.proc.pid, 67, rcvbuf)
                    if self.rcvbuf is None:
                        self.close()
                        raise RuntimeError("cannot raise dnsmasq's receive buffer")
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        self.close()
        raise RuntimeError("dnsmasq did not come up")

    def count(self):
        try:
            with open(self.leases) as f:
                return sum(1 for l in f if len(l.split()) >= 3 and not l.startswith("duid"))
        except FileNotFoundError:
            return 0

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Requests:
    """The client's DHCP requests as the server's side of the veth sees them
    (dumpcap in the peer namespace), for the largest burst of a run."""

    def __init__(self, lab):
        self.dir = tempfile.mkdtemp(prefix="zbench-requests-")
        self.path = os.path.join(self.dir, "requests.pcap")
        self.proc = subprocess.Popen(["ip", "netns", "exec", lab.peer, "dumpcap", "-q", "-P", "-i", lab.peer_if,
                                      "-f", "udp dst port 67", "-w", self.path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while time.monotonic() < end and not os.path.exists(self.path) and self.proc.poll() is None:
            time.sleep(0.02)
        time.sleep(0.2)  # the filter is set after the file is made

    def times(self):
        """Stops the capture; the arrival times of the requests, in seconds."""
        if self.proc.poll() is None:
            time.sleep(0.2)
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        out = []
        try:
            with open(self.path, "rb") as f:
                head = f.read(24)
                if len(head) < 24:
                    return out
                endian = "<" if head[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
                nano = head[:4] in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d")
                while True:
                    rec = f.read(16)
                    if len(rec) < 16:
                        break
                    sec, frac, incl, _ = struct.unpack(endian + "IIII", rec)
                    f.seek(incl, 1)
                    out.append(sec + frac / (1e9 if nano else 1e6))
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
        return out


def largest_burst(times, window=0.001):
    """The most requests that arrived within any `window` seconds."""
    best, lo = 0, 0
    for hi, t in enumerate(times):
        while t - times[lo] > window:
            lo += 1
        best = max(best, hi - lo + 1)
    return best


def measure(lab, argv, target, limit=90.0, requests=False, rcvbuf=None):
    """Runs argv in the emulator namespace against a fresh server; the figures."""
    server = Dnsmasq(lab, rcvbuf)
    sniff = Requests(lab) if requests else None
    # The client's working folder: the emulator writes its log.txt there.
    work = tempfile.mkdtemp(prefix="zbench-client-")
    try:
        errors0 = lab.udp_rcvbuf_errors()
        out = tempfile.TemporaryFile("w+")
        start = time.monotonic()
        # `ip netns exec` enters the namespace and then execs argv: wait4 sees the client itself.
        proc = subprocess.Popen(["ip", "netns", "exec", lab.emu] + argv, stdout=out, stderr=subprocess.STDOUT,
                                cwd=work)
        last, seen, usage, status = start, 0, None, None
        while True:
            n = server.count()
            now = time.monotonic()
            # dnsmasq rewrites the file in place: a read may catch it half written.
            if n > seen:
                seen, last = n, now
            if usage is None:
                pid, st, ru = os.wait4(proc.pid, os.WNOHANG)
                if pid:
                    usage, status, ended = ru, st, now
            if usage is not None and (seen >= target or now - ended > 2.0):
                break
            if now - start > limit:
                proc.kill()
                _, status, usage = os.wait4(proc.pid, 0)
                ended = time.monotonic()
                break
            time.sleep(0.002)
        proc.returncode = os.waitstatus_to_exitcode(status)
        times = sniff.times() if sniff else []
        out.seek(0)
        text = out.read()
        cpu = usage.ru_utime + usage.ru_stime
        wall = last - start
        return {
            "leases": seen,
            "wall_s": wall,
            "leases_per_s": seen / wall if seen and wall > 0 else 0.0,
            "cpu_ms_per_lease": 1000.0 * cpu / seen if seen else float("nan"),
            "cpu_s": cpu,
            "maxrss_mb": usage.ru_maxrss / 1024.0,
            "rcvbuf_errors": lab.udp_rcvbuf_errors() - errors0,
            "client_s": ended - start,
            "exit": proc.returncode,
            "output": text,
            "log_bytes": log_size(work),
            "requests": len(times),
            "burst_1ms": largest_burst(times),
            "exchanges": exchanges_done(argv, text),
        }
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def exchanges_done(argv, text):
    """Leases the client saw acknowledged, every exchange counted: perfdhcp's ACKs
    received (what it sent at exit and never saw answered is not done); the
    driver's ACKs taken. None when the output does not say."""
    if "perfdhcp" in argv:
        part = text.split("Statistics for: REQUEST-ACK")
        m = re.search(r"received packets: (\d+)", part[1]) if len(part) > 1 else None
    else:
        m = re.search(r"^done .*\bexchanges=(\d+)", text, re.M)
    return int(m.group(1)) if m else None


def log_size(folder):
    try:
        return os.path.getsize(os.path.join(folder, "log.txt"))
    except OSError:
        return 0


def perfdhcp_argv(lab, rate, users, exchanges=None):
    n = str(exchanges or users)
    return ["perfdhcp", "-4", "-l", lab.emu_if, "-R", str(users), "-n", n, "-n", n, "-r", str(rate)]


def row(name, r):
    run = r.get("run_ms_per_lease")
    return "%-34s %7d %8.3f %9.0f %10.3f %10s %8.1f %8d" % (
        name, r["leases"], r["wall_s"], r["leases_per_s"], r["cpu_ms_per_lease"],
        "%.3f" % run if run is not None else "-", r["maxrss_mb"], r["rcvbuf_errors"])


HEADER = "%-34s %7s %8s %9s %10s %10s %8s %8s" % ("client", "leases", "wall s", "leases/s", "cpu ms/l",
                                                  "run ms/l", "rss MB", "rcvbuf")


def median_run(runs):
    """The run with the median CPU per lease (a shared virtual machine varies a lot
    from run to run), with every run's figures kept for the range and the drops."""
    ranked = sorted(runs, key=lambda r: r["cpu_ms_per_lease"] if r["leases"] else float("inf"))
    r = dict(ranked[(len(ranked) - 1) // 2])
    r["runs"] = runs
    return r


def spread(r, key):
    values = sorted(x[key] for x in r["runs"] if x.get(key) is not None and x["leases"])
    if len(values) < 2:
        return ""
    return "    %s over %d runs: %.3f to %.3f" % (key, len(values), values[0], values[-1])


def run_ms_per_lease(r, startup_s):
    """CPU per lease with the client's start-up taken out: the emulator measures its
    own run (first tick to last lease); perfdhcp's start-up is a one-lease run's CPU."""
    if r["leases"] <= 0 or startup_s is None:
        return None
    return 1000.0 * max(r["cpu_s"] - startup_s, 0.0) / r["leases"]


def driver_argv(args, lab, online, interval=0, more=()):
    return [args.driver, "--iface", lab.emu_if, "--users", str(args.users), "--online", str(online),
            "--interval", str(interval)] + list(more)


def median(values):
    values = sorted(values)
    return values[(len(values) - 1) // 2] if values else None


def raised_buffer_runs(lab, args, online, repeat, fastest):
    """The burst of `online` users at once against a server whose socket buffer
    holds it: the lease rate the strategy gives when the server drops nothing."""
    runs = [measure(lab, driver_argv(args, lab, online), args.users, rcvbuf=args.rcvbuf) for _ in range(repeat)]
    r = median_run(runs)
    r["online"] = online
    name = "emulator %d at once, buffer raised" % online
    print(row(name, r), flush=True)
    if spread(r, "leases_per_s"):
        print(spread(r, "leases_per_s"), flush=True)
    print("    server socket buffer raised to %d bytes (SO_RCVBUFFORCE); server drops over %d runs: %s"
          % (args.rcvbuf, repeat, ", ".join(str(x["rcvbuf_errors"]) for x in runs)), flush=True)
    if fastest:
        print("    against perfdhcp -r %d (default buffer, its fastest lossless): leases/s %.2fx"
              % (fastest[0], r["leases_per_s"] / fastest[1]["leases_per_s"]), flush=True)
    return r


def extra_lease_runs(lab, args, fastest, online):
    """CPU per lease beyond a run's first `users` leases: each client runs `users`
    exchanges and `users` + EXTRA exchanges; the difference of CPU over the
    difference of exchanges done leaves out start-up and end for both alike."""
    if args.extra <= 0 or not fastest or not online:
        return None
    print("== CPU per extra lease over %d exchanges (%d runs each; perfdhcp at -r %d, the emulator %d at once)"
          % (args.extra, args.extra_repeat, fastest[0], online), flush=True)
    out = {}
    rounds = (args.extra + args.users - 1) // args.users
    clients = {
        "perfdhcp": lambda n: (perfdhcp_argv(lab, fastest[0], args.users, n), args.users),
        "emulator": lambda n: (driver_argv(args, lab, online, 0, ["--loop", "2", "--max-time", str(n // args.users)]),
                               args.users),
    }
    for name, make in clients.items():
        small, big = [], []
        for _ in range(args.extra_repeat):
            small.append(measure(lab, *make(args.users), limit=120.0))
            big.append(measure(lab, *make(args.users * (1 + rounds)), limit=600.0))
        cpu0 = median([x["cpu_s"] for x in small if x["exchanges"]])
        n0 = median([x["exchanges"] for x in small if x["exchanges"]])
        per = []
        for x in big:
            if cpu0 is not None and x["exchanges"] and x["exchanges"] > n0:
                per.append(1000.0 * (x["cpu_s"] - cpu0) / (x["exchanges"] - n0))
        out[name] = {"ms": median(per), "all": sorted(per), "small": small, "big": big,
                     "drops": sum(x["rcvbuf_errors"] for x in small + big)}
        print("%-10s %d exchanges %.1f ms of CPU (median); %s exchanges: %s ms; per extra lease %s ms (runs %s);"
              " server drops %s"
              % (name, n0 or 0, 1000.0 * (cpu0 or 0), "/".join(str(x["exchanges"]) for x in big),
                 "/".join("%.0f" % (1000.0 * x["cpu_s"]) for x in big),
                 "%.4f" % out[name]["ms"] if per else "-", ", ".join("%.4f" % v for v in sorted(per)),
                 "/".join(str(x["rcvbuf_errors"]) for x in small + big)), flush=True)
    if out["perfdhcp"]["ms"] and out["emulator"]["ms"]:
        print("    emulator against perfdhcp: %.2fx" % (out["emulator"]["ms"] / out["perfdhcp"]["ms"]), flush=True)
    out["online"] = online
    return out


def callgrind_total(path):
    """The instructions a callgrind run counted (all threads)."""
    total = None
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    return total


def callgrind_runs(lab, args, fastest):
    """User-space instructions per extra exchange (callgrind, whole process, every
    thread): as the CPU per extra lease, a run of `users` exchanges against one of
    `users` + CALLGRIND_EXTRA. Instruction counts do not move with the machine's load."""
    if args.callgrind_extra <= 0 or not fastest or not shutil.which("valgrind"):
        return None
    online = args.extra_online
    rounds = (args.callgrind_extra + args.users - 1) // args.users
    print("== user-space instructions per extra exchange (callgrind, %d extra; perfdhcp at -r %d, the emulator %d"
          " at once)" % (rounds * args.users, args.callgrind_rate, online), flush=True)
    keep = args.profile_dir
    if keep:
        os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zbench-callgrind-")
    out = {}
    try:
        # Under callgrind perfdhcp keeps up with a low rate only, and it ends before
        # its last answers come: it waits for them (-W, 2 s), in both runs alike.
        clients = {
            "perfdhcp": lambda n: perfdhcp_argv(lab, args.callgrind_rate, args.users, n) + ["-W", "2000000"],
            "emulator": lambda n: driver_argv(args, lab, online, 0, ["--loop", "2", "--max-time", str(n // args.users)]),
        }
        for name, make in clients.items():
            got = []
            for n in (args.users, args.users * (1 + rounds)):
                path = os.path.join(work, "%s.%d.callgrind" % (name, n))
                r = measure(lab, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + path] + make(n),
                            args.users, limit=1800.0)
                got.append((callgrind_total(path) if os.path.exists(path) else None, r["exchanges"]))
                if keep and os.path.exists(path):
                    shutil.copy(path, keep)
            (i0, n0), (i1, n1) = got
            per = (i1 - i0) / (n1 - n0) if i0 and i1 and n0 is not None and n1 and n1 > n0 else None
            out[name] = per
            print("%-10s %s exchanges %s instructions, %s exchanges %s: %s instructions per extra exchange"
                  % (name, n0, i0, n1, i1, "%.0f" % per if per else "-"), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if out.get("perfdhcp") and out.get("emulator"):
        print("    emulator against perfdhcp: %.2fx" % (out["emulator"] / out["perfdhcp"]), flush=True)
    return out


def goals(fastest, emulator, idle, users, raised=None, extra=None, instructions=None):
    """Each goal of the run: the figure, its ratio to perfdhcp where there is one, met or missed."""
    print("== goals (perfdhcp's fastest lossless rate as the reference)", flush=True)

    def say(what, value, ok):
        print("%-58s %-34s %s" % (what, value, "met" if ok else "MISSED"), flush=True)

    def info(what, value):
        print("%-58s %-34s %s" % (what, value, "(reported)"), flush=True)

    ref = fastest[1] if fastest else None
    if extra and extra.get("emulator", {}).get("ms"):
        ours, theirs = extra["emulator"]["ms"], extra.get("perfdhcp", {}).get("ms")
        say("cpu per extra lease, %d at once <= 0.10 ms" % extra["online"],
            "%.3f ms (runs %s)" % (ours, "/".join("%.3f" % v for v in extra["emulator"]["all"])), ours <= 0.10)
        if theirs:
            # Requests the server dropped cost perfdhcp CPU but no exchange: its figure is then too high.
            shaky = " (perfdhcp's runs: %d server drops)" % extra["perfdhcp"]["drops"] if extra["perfdhcp"]["drops"] else ""
            say("cpu per extra lease <= half of perfdhcp's",
                "%.3f against %.3f ms (%.2fx)%s" % (ours, theirs, ours / theirs, shaky), ours / theirs <= 0.5)
    if instructions and instructions.get("emulator"):
        ours, theirs = instructions["emulator"], instructions.get("perfdhcp")
        say("user-space instructions per exchange <= 30,000",
            "%.0f%s" % (ours, " (%.2fx perfdhcp's %.0f)" % (ours / theirs, theirs) if theirs else ""), ours <= 30000)
    for online, r in sorted(emulator.items()):
        cpu = r["cpu_ms_per_lease"]
        if ref:
            ratio = cpu / ref["cpu_ms_per_lease"]
            say("cpu per lease, %d at once <= perfdhcp's, whole process" % online, "%.3f ms (%.2fx)" % (cpu, ratio),
                ratio <= 1.0)
        run = r.get("run_ms_per_lease")
        if run is not None:
            against = ""
            if ref and ref.get("run_ms_per_lease"):
                against = " (%.2fx perfdhcp's %.3f)" % (run / ref["run_ms_per_lease"], ref["run_ms_per_lease"])
            info("cpu per lease, %d at once, after start-up" % online, "%.3f ms%s" % (run, against))
    top = emulator.get(max(emulator)) if emulator else None
    if top:
        runs = top.get("runs", [top])
        leases = min(x["leases"] for x in runs)
        drops = [x["rcvbuf_errors"] for x in runs]
        info("%d at once, server's default buffer: leases, drops" % max(emulator),
             "%d/%d, %.0f/s, rcvbuf %s" % (leases, users, top["leases_per_s"], "/".join(str(d) for d in drops)))
    if raised and ref:
        ratio = raised["leases_per_s"] / ref["leases_per_s"]
        drops = [x["rcvbuf_errors"] for x in raised.get("runs", [raised])]
        say("lease rate, %d at once, buffer raised >= perfdhcp's" % raised["online"],
            "%.0f/s (%.2fx), rcvbuf %s" % (raised["leases_per_s"], ratio, "/".join(str(d) for d in drops)),
            ratio >= 1.0 and max(drops) == 0)
    for (online, interval), limit in (((250, 0), 0.05), ((250, 1000), 0.005)):
        if (online, interval) in idle:
            share = idle[(online, interval)]
            say("%d waiting at interval %d ms <= %.1f%% of a core" % (online, interval, 100 * limit),
                "%.2f%%" % (100 * share), share <= limit)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True, help="the dhcp_driver program")
    ap.add_argument("--users", type=int, default=250)
    ap.add_argument("--rates", default="100,200,400,800,1200,1600")
    ap.add_argument("--online", default="30,100,250", help="users at once for the emulator runs")
    ap.add_argument("--idle-seconds", type=int, default=3)
    ap.add_argument("--repeat", type=int, default=5, help="runs of each client; the median is shown")
    ap.add_argument("--rcvbuf", type=int, default=4 * 1024 * 1024,
                    help="the server's socket buffer for the burst runs with it raised (0: none)")
    ap.add_argument("--extra", type=int, default=10000, help="exchanges beyond the first for CPU per extra lease")
    ap.add_argument("--extra-repeat", type=int, default=3)
    ap.add_argument("--extra-online", type=int, default=30, help="users at once in the emulator's extra-lease runs")
    ap.add_argument("--callgrind-extra", type=int, default=2000,
                    help="exchanges beyond the first for instructions per exchange (0: no callgrind runs)")
    ap.add_argument("--callgrind-rate", type=int, default=100, help="perfdhcp's rate under callgrind")
    ap.add_argument("--profile-dir", help="keeps the callgrind files there")
    args = ap.parse_args()
    args.driver = os.path.abspath(args.driver)  # the clients run in folders of their own
    if os.geteuid() != 0:
        sys.exit("the lab needs root (network namespaces)")
    lab = Lab("dhcp")
    rows = []
    try:
        print(HEADER, flush=True)
        fastest = None
        emulator = {}
        repeat = max(1, args.repeat)
        # perfdhcp's start-up: the CPU of a run for a single exchange (it may end
        # before the last answer, as in every run, so the lease is not waited for).
        ones = [measure(lab, perfdhcp_argv(lab, 1600, 1), 1, limit=10.0) for _ in range(repeat)]
        # (perfdhcp's exit status says whether answers were missing; not a failure here.)
        ones = [x["cpu_s"] for x in ones if x["cpu_s"] > 0]
        startup = sorted(ones)[(len(ones) - 1) // 2] if ones else None
        print("perfdhcp start-up (a one-exchange run, median of %d): %s" % (
            repeat, "%.1f ms of CPU" % (1000.0 * startup) if startup is not None else "failed"), flush=True)
        for rate in [int(r) for r in args.rates.split(",")]:
            runs = [measure(lab, perfdhcp_argv(lab, rate, args.users), args.users) for _ in range(repeat)]
            for x in runs:
                x["run_ms_per_lease"] = run_ms_per_lease(x, startup)
            r = median_run(runs)
            name = "perfdhcp -r %d" % rate
            print(row(name, r), flush=True)
            # perfdhcp ends (given -n twice) without waiting for its last answers and
            # counts those as drops: the server's own drop counter decides, in every run.
            lossless = all(x["rcvbuf_errors"] == 0 and x["leases"] > 0 for x in runs)
            if not lossless:
                print("    server drops over %d runs: %s" % (repeat, ", ".join(str(x["rcvbuf_errors"]) for x in runs)),
                      flush=True)
            if lossless:
                fastest = (rate, r)
            rows.append((name, r))
        if fastest:
            print("perfdhcp fastest lossless rate: -r %d (%.0f leases/s)" % (fastest[0], fastest[1]["leases_per_s"]))
        else:
            print("perfdhcp: no lossless rate among " + args.rates)
        for online in [int(k) for k in args.online.split(",")]:
            argv = driver_argv(args, lab, online)
            # The server side's capture (dumpcap) is fed inside our sends on a veth
            # pair, so it would be charged to the client: the figures come from runs
            # without it, the burst from one more run with it.
            runs = [measure(lab, argv, args.users) for _ in range(repeat)]
            sniffed = measure(lab, argv, args.users, requests=True)
            for x in runs:
                done = [l for l in x["output"].splitlines() if l.startswith("done ")]
                x["done"] = done[-1] if done else None
                x["threads"] = next((l for l in x["output"].splitlines() if l.startswith("threads ")), None)
                if x["done"] and "run_cpu_s=" in x["done"] and x["leases"]:
                    # What the whole process was charged less the start-up and project import.
                    x["run_cpu_s"] = float(x["done"].split("run_cpu_s=")[1].split()[0])
                    x["run_ms_per_lease"] = 1000.0 * x["run_cpu_s"] / x["leases"]
            r = median_run(runs)
            name = "emulator %d at once, 0 ms" % online
            print(row(name, r), flush=True)
            for key in ("cpu_ms_per_lease", "run_ms_per_lease", "leases_per_s"):
                if spread(r, key):
                    print(spread(r, key), flush=True)
            if r["done"]:
                print("    %s log_bytes=%d" % (r["done"], r["log_bytes"]), flush=True)
                if r.get("run_cpu_s") is not None:
                    print("    cpu per lease from the first tick to the last lease: %.3f ms (start-up %.1f ms)"
                          % (r["run_ms_per_lease"], 1000.0 * (r["cpu_s"] - r["run_cpu_s"])), flush=True)
                if r["threads"]:
                    print("    " + r["threads"], flush=True)
            elif r["output"].strip():
                print("    " + r["output"].strip().splitlines()[-1], flush=True)
            if repeat > 1:
                print("    server drops over %d runs: %s" % (repeat, ", ".join(str(x["rcvbuf_errors"]) for x in runs)),
                      flush=True)
            print("    requests at the server's side %d, at most %d within 1 ms (server socket buffer %s bytes;"
                  " a run of its own, rcvbuf %d)"
                  % (sniffed["requests"], sniffed["burst_1ms"], lab.rmem_default(), sniffed["rcvbuf_errors"]),
                  flush=True)
            rows.append((name, r))
            emulator[online] = r
            if fastest:
                ref = fastest[1]
                print("    against perfdhcp -r %d: cpu per lease %.2fx, leases/s %.2fx" % (
                    fastest[0], r["cpu_ms_per_lease"] / ref["cpu_ms_per_lease"],
                    r["leases_per_s"] / ref["leases_per_s"]), flush=True)
        raised = None
        if args.rcvbuf > 0 and emulator:
            raised = raised_buffer_runs(lab, args, max(emulator), repeat, fastest)
        extra = extra_lease_runs(lab, args, fastest, args.extra_online)
        instructions = callgrind_runs(lab, args, fastest)
        idle = {}
        if args.idle_seconds > 0:
            # No server: every user waits; the CPU of waiting.
            for online, interval in ((30, 0), (30, 1000), (250, 0), (250, 1000)):
                argv = [args.driver, "--iface", lab.emu_if, "--users", str(args.users), "--online", str(online),
                        "--interval", str(interval), "--timeout", "100000", "--idle-seconds",
                        str(args.idle_seconds)]
                work = tempfile.mkdtemp(prefix="zbench-client-")
                try:
                    res = sh("ip", "netns", "exec", lab.emu, *argv, check=False, timeout=60, cwd=work)
                finally:
                    shutil.rmtree(work, ignore_errors=True)
                lines = [l for l in res.stdout.splitlines() if l.startswith("idle ")]
                print("emulator waiting: " + (lines[-1] if lines else res.stdout.strip()), flush=True)
                if lines:
                    idle[(online, interval)] = float(lines[-1].split("cpu_share=")[1].split()[0])
        goals(fastest, emulator, idle, args.users, raised, extra, instructions)
    finally:
        lab.close()


if __name__ == "__main__":
    main()
