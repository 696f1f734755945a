"""The soak: the engine without a window (bench/soak/soak_driver) in the lab's namespaces for
a long run, sampled every minute. Not CI. Run as root with Debian's python3.

  soak.py dhcp  --driver BIN [--cycles 100000] [--users 250] [--online 30] [--out DIR]
      DHCP lease/release cycles against dnsmasq (its log counts every ACK and RELEASE).
  soak.py pppoe --driver BIN [--seconds 3600] [--sessions 50] [--echo-interval 2] [--out DIR]
      PPPoE sessions with PAP against the scripted concentrator (tests/lab/peers/ppp_ac.py,
      one per session), kept open with its Echo-Requests.

Every --sample seconds (60) one row: the driver's resident memory, open files, threads,
log.txt's size, the leases in the server's file and the driver's own counts. At the end a
summary: growth of memory and files after the warm-up, the largest log.txt, and what the
server saw. Only TEST-NET-2 addresses, on a veth pair between two namespaces it makes and
removes (bench/labbench.py's)."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import labbench  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))


def proc_figures(pid):
    figures = {"rss_kb": 0, "threads": 0, "fds": 0}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    figures["rss_kb"] = int(line.split()[1])
                elif line.startswith("Threads:"):
                    figures["threads"] = int(line.split()[1])
        figures["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    except (FileNotFoundError, ProcessLookupError):
        pass
    return figures


def last_line(path, prefix):
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - 4096))
            lines = [l for l in f.read().decode(errors="replace").splitlines() if l.startswith(prefix)]
        return lines[-1] if lines else ""
    except FileNotFoundError:
        return ""


def counts(line):
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", line)}


class Run:
    def __init__(self, args, lab, out):
        self.args, self.lab, self.out = args, lab, out
        self.work = os.path.join(out, "work")
        os.makedirs(self.work, exist_ok=True)
        self.rows = []
        self.table = open(os.path.join(out, "samples.tsv"), "w")

    def start_driver(self, argv):
        self.driver_out = os.path.join(self.out, "driver.out")
        self.driver = subprocess.Popen(["ip", "netns", "exec", self.lab.emu] + argv + ["--workdir", self.work],
                                       stdout=open(self.driver_out, "w"), stderr=subprocess.STDOUT)

    def sample(self, t0, leases):
        f = proc_figures(self.driver.pid)
        log = os.path.join(self.work, "log.txt")
        row = {"minute": round((time.monotonic() - t0) / 60, 2), **f,
               "log_bytes": os.path.getsize(log) if os.path.exists(log) else 0, "leases": leases}
        row.update(counts(last_line(self.driver_out, "soak ")))
        row.pop("t", None)
        if not self.rows:
            self.table.write("\t".join(row) + "\n")
        self.rows.append(row)
        self.table.write("\t".join(str(v) for v in row.values()) + "\n")
        self.table.flush()
        print(" ".join("%s=%s" % kv for kv in row.items()), flush=True)

    def loop(self, leases):
        t0 = time.monotonic()
        next_at = t0
        while self.driver.poll() is None:
            if time.monotonic() >= next_at:
                self.sample(t0, leases())
                next_at += self.args.sample
            time.sleep(0.5)
        self.sample(t0, leases())
        return self.driver.returncode

    def summary(self, extra):
        rows = [r for r in self.rows if r["rss_kb"]]
        warm = [r for r in rows if r["minute"] >= self.args.warmup]
        lines = []
        if len(warm) >= 2:
            for key in ("rss_kb", "fds", "threads"):
                first, last = warm[0][key], max(r[key] for r in warm)
                growth = (last - first) / first * 100 if first else 0.0
                lines.append("%s after %s min: %s, highest later %s (%+.1f%%)" %
                             (key, self.args.warmup, first, last, growth))
        lines.append("log.txt largest: %d bytes" % max((r["log_bytes"] for r in self.rows), default=0))
        lines += extra
        text = "\n".join(lines)
        with open(os.path.join(self.out, "summary.txt"), "w") as f:
            f.write(text + "\n")
        print(text, flush=True)


def dhcp(args, lab, run):
    server = labbench.Dnsmasq(lab, log_dhcp=True)
    drops0 = lab.udp_rcvbuf_errors()
    try:
        run.start_driver([args.driver, "dhcp", "--iface", lab.emu_if, "--users", str(args.users), "--online",
                          str(args.online), "--cycles", str(args.cycles), "--report", "10"])
        rc = run.loop(server.count)
        time.sleep(2)  # the last RELEASEs reach the server
        server.log.flush()
        server.log.seek(0)
        log = server.log.read()
        left = server.count()
        mine = counts(last_line(run.driver_out, "soak done"))
        acks, releases = log.count("DHCPACK("), log.count("DHCPRELEASE(")
        run.summary(["driver: exit %s, %s" % (rc, last_line(run.driver_out, "soak done")),
                     "server: %d DHCPACK, %d DHCPRELEASE, %d leases left in its file; %d datagrams dropped "
                     "at its side's full receive buffers (RcvbufErrors)" %
                     (acks, releases, left, lab.udp_rcvbuf_errors() - drops0),
                     "every lease released: %s" % ("yes" if left == 0 and releases == mine.get("leased", -1) and
                                                   acks == releases else "NO")])
        with open(os.path.join(run.out, "dnsmasq.log"), "w") as f:
            f.write(log)
    finally:
        server.close()


def pppoe(args, lab, run):
    script = os.path.join(SOURCE, "tests", "lab", "peers", "ppp_ac.py")
    acs = []
    try:
        for i in range(args.sessions):
            mac = "02:5a:00:04:%02x:%02x" % ((i + 1) >> 8, (i + 1) & 0xFF)
            out = open(os.path.join(run.out, "ac-%02d.log" % i), "w+")
            acs.append((out, subprocess.Popen(
                ["ip", "netns", "exec", lab.peer, "/usr/bin/python3", "-u", script, "--iface", lab.peer_if,
                 "--behaviour", "pap", "--password", "secret", "--grant", "203.0.113.%d" % (10 + i), "--client", mac,
                 "--echo-interval", str(args.echo_interval), "--timeout", str(args.seconds + 600)],
                stdout=out, stderr=subprocess.STDOUT)))
        end = time.monotonic() + 60
        while time.monotonic() < end:
            ready = 0
            for out, _ in acs:
                out.seek(0)
                ready += "ready" in out.read(200)
            if ready == len(acs):
                break
            time.sleep(0.5)
        run.start_driver([args.driver, "pppoe", "--iface", lab.emu_if, "--users", str(args.sessions), "--online",
                          str(args.sessions), "--seconds", str(args.seconds), "--report", "10"])
        rc = run.loop(lambda: 0)
        time.sleep(2)
        seen = {"ipcp-open": 0, "echo-ok": 0, "echo-lost": 0, "echo-bad": 0, "padt-from-client": 0}
        for out, _ in acs:
            out.seek(0)
            text = out.read()
            for k in seen:
                seen[k] += text.count(k)
        run.summary(["driver: exit %s, %s" % (rc, last_line(run.driver_out, "soak done")),
                     "concentrators: " + ", ".join("%s %d" % kv for kv in seen.items())])
    finally:
        for out, p in acs:
            p.terminate()
        for out, p in acs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
            out.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", choices=["dhcp", "pppoe"])
    ap.add_argument("--driver", required=True, help="the soak_driver program")
    ap.add_argument("--out", help="folder for the samples and logs (a new one by default)")
    ap.add_argument("--sample", type=float, default=60, help="seconds between samples")
    ap.add_argument("--warmup", type=float, default=5, help="minutes before growth is counted")
    ap.add_argument("--cycles", type=int, default=100000)
    ap.add_argument("--users", type=int, default=250)
    ap.add_argument("--online", type=int, default=30)
    ap.add_argument("--seconds", type=int, default=3600)
    ap.add_argument("--sessions", type=int, default=50)
    ap.add_argument("--echo-interval", type=float, default=2)
    args = ap.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="zorta-soak-")
    os.makedirs(out, exist_ok=True)
    print("soak: %s, results in %s" % (args.mode, out), flush=True)
    lab = labbench.Lab("soak")
    run = Run(args, lab, out)
    try:
        (dhcp if args.mode == "dhcp" else pppoe)(args, lab, run)
    finally:
        if run.__dict__.get("driver") and run.driver.poll() is None:
            run.driver.kill()
            run.driver.wait()
        lab.close()


if __name__ == "__main__":
    main()
