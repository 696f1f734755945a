// The adapter inventory and the address/route command runner against the
// Linux kernel of throw-away network namespaces joined by veth.

#include "engine/adapter.h"
#include "platform/commandrunner.h"
#include "platform/ipv4.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::CommandResult;
using platform::CommandRunner;

namespace {

// Programs by bare name are looked up in the system folders.
CommandResult run(std::vector<std::string> argv) {
    if (!argv.empty() && argv[0].find('/') == std::string::npos)
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
            if (::access((dir + argv[0]).c_str(), X_OK) == 0) {
                argv[0] = dir + argv[0];
                break;
            }
    return CommandRunner::run(argv);
}

std::string joined(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += a + " ";
    return s;
}

// Runs a setup command; a failure is a test failure with the command's words.
bool must(const std::vector<std::string>& argv) {
    CommandResult r = run(argv);
    if (!r.ok()) ADD_FAILURE() << joined(argv) << "-> " << r.code << " " << r.error << r.output;
    return r.ok();
}

std::string out(const std::vector<std::string>& argv) {
    CommandResult r = run(argv);
    EXPECT_TRUE(r.ok()) << joined(argv) << "-> " << r.code << " " << r.output;
    return r.output;
}

// A named network namespace that exists for the life of the object.
class Netns {
public:
    explicit Netns(const std::string& tag) {
        static int serial = 0;
        name_ = "zt-plat-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + "-" + tag;
        created_ = run({"ip", "netns", "add", name_}).ok();
        if (created_) {
            // No IPv6 chatter: the counters move only with what a test sends.
            run({"ip", "netns", "exec", name_, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
            run({"ip", "netns", "exec", name_, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"});
        }
    }
    ~Netns() {
        if (created_) run({"ip", "netns", "del", name_});
    }
    Netns(const Netns&) = delete;
    Netns& operator=(const Netns&) = delete;
    bool created() const { return created_; }
    const std::string& name() const { return name_; }
    bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-n", name_});
        return must(args);
    }
    std::string ipOut(std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-n", name_});
        return out(args);
    }
    std::string sys(const std::string& rel) {
        std::string s = out({"ip", "netns", "exec", name_, "cat", "/sys/class/net/" + rel});
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

private:
    std::string name_;
    bool created_ = false;
};

// Skips without root or namespace support, except under CI where the lab must run.
bool labAvailable(std::string& why) {
    if (::geteuid() != 0) {
        why = "needs root";
        return false;
    }
    Netns probe("probe");
    if (!probe.created()) {
        why = "cannot create network namespaces";
        return false;
    }
    return true;
}

#define REQUIRE_LAB()                                                                      \
    do {                                                                                   \
        std::string why;                                                                   \
        if (!labAvailable(why)) {                                                          \
            const char* ci = std::getenv("CI");                                            \
            if (ci && std::string(ci) == "true") FAIL() << "lab unavailable under CI: " << why; \
            GTEST_SKIP() << "lab test skipped: " << why;                                   \
        }                                                                                  \
    } while (0)

std::string macText(const tAdapter& a) {
    std::string s;
    char b[4];
    for (int i = 0; i < a.macLength; ++i) {
        std::snprintf(b, sizeof b, "%02x", a.mac[i]);
        s += (i ? ":" : "") + std::string(b);
    }
    return s;
}

int prefixOf(const std::string& mask) {
    uint32_t m = 0;
    return platform::parseIpv4(mask, m) ? platform::maskToPrefix(m) : -1;
}

// What the inventory sees inside a namespace, read in a child process that
// enters the namespace the way "ip netns exec" does (its own /sys mount).
std::vector<std::string> inventoryIn(const std::string& ns, const std::string& statsOf) {
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe failed"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::ostringstream o;
        int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0 || ::setns(nsfd, CLONE_NEWNET) != 0 ||
            ::umount2("/sys", MNT_DETACH) != 0 || ::mount(ns.c_str(), "/sys", "sysfs", 0, nullptr) != 0) {
            o << "error entering namespace\n";
        } else {
            Adapter inv([] { return Adapter::readHost(platform::SysNet()); });
            inv.init();
            for (const auto& a : inv.list()) {
                o << "link " << a.index << " " << a.name << " " << macText(a) << " " << a.mtu << "\n";
                for (const auto& c : a.addresses)
                    o << "addr " << a.index << " " << c.address << " " << prefixOf(c.mask) << "\n";
                for (const auto& r : a.routes)
                    o << "route " << a.index << " " << platform::ipv4ToText(uint32_t(r.destination)) << "/"
                      << platform::maskToPrefix(uint32_t(r.mask)) << " "
                      << (r.nextHop ? platform::ipv4ToText(uint32_t(r.nextHop)) : std::string("-")) << " "
                      << r.metric1 << "\n";
                o << "info " << a.name << " connected=" << a.connected << " loopback=" << a.loopback
                  << " valid=" << inv.IsValid(a.name) << " gateways=" << a.gateways.size()
                  << (a.gateways.empty() ? "" : " gw=" + a.gateways[0].address) << " friendly=" << a.friendlyName
                  << "\n";
            }
            tAdapter s;
            if (inv.GetAdapter(s, statsOf)) {
                unsigned long long in = 0, outb = 0;
                tDevStat st;
                int mbps = -1;
                bool f = inv.GetStatisticOfSysNetworkFlow(s.index, in, outb);
                bool g = inv.GetStatistic(s.index, st);
                bool b = inv.GetNetworkBandwithByMidTable(s.index, mbps);
                o << "stats " << f << g << b << " " << in << " " << outb << " " << st.inErrors + st.inDiscards
                  << " " << st.unknown << " " << st.operStatus << " " << mbps << "\n";
                // The driver's own statistics, as the kernel gives them to ethtool.
                for (const auto& [name, value] : platform::readDriverCounters(statsOf))
                    o << "driver " << name << " " << value << "\n";
            }
        }
        std::string text = o.str();
        ssize_t ignored = ::write(fds[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The same lines, computed by an independent reader from `ip -j` output.
const char* kFromIpJson = R"PY(
import json, sys
links = json.load(open(sys.argv[1]))
routes = json.load(open(sys.argv[2]))
index = {}
for l in links:
    index[l["ifname"]] = l["ifindex"]
    print("link %d %s %s %d" % (l["ifindex"], l["ifname"], l.get("address", ""), l["mtu"]))
    for a in l.get("addr_info", []):
        if a.get("family") == "inet":
            print("addr %d %s %d" % (l["ifindex"], a["local"], a["prefixlen"]))
for r in routes:
    if r.get("type", "unicast") != "unicast" or "dev" not in r:
        continue
    dst = "0.0.0.0/0" if r["dst"] == "default" else r["dst"]
    if "/" not in dst:
        dst += "/32"
    print("route %d %s %s %d" % (index[r["dev"]], dst, r.get("gateway", "-"), r.get("metric", 0)))
)PY";

std::vector<std::string> fromIp(Netns& ns) {
    char tmpl[] = "/tmp/zorta-ipjson-XXXXXX";
    if (!::mkdtemp(tmpl)) return {"mkdtemp failed"};
    std::filesystem::path dir = tmpl;
    std::ofstream(dir / "links.json") << ns.ipOut({"-j", "addr", "show"});
    std::ofstream(dir / "routes.json") << ns.ipOut({"-j", "-4", "route", "show", "table", "main"});
    std::string text = out({"/usr/bin/python3", "-c", kFromIpJson, (dir / "links.json").string(),
                            (dir / "routes.json").string()});
    std::filesystem::remove_all(dir);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& p) {
    std::vector<std::string> o;
    for (const auto& l : lines)
        if (l.compare(0, p.size(), p) == 0) o.push_back(l);
    return o;
}

uint64_t num(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10); }

// The interface index of a link in a namespace, as text.
std::string ifIndexOf(Netns& ns, const std::string& link) {
    return std::to_string(num(ns.sys(link + "/ifindex")));
}

} // namespace

TEST(AdapterInventoryLab, MatchesIpAndSysForVethInANamespace) {
    REQUIRE_LAB();
    Netns emu("emu"), peer("peer");
    ASSERT_TRUE(emu.created() && peer.created());
    ASSERT_TRUE(emu.ip({"link", "add", "va", "type", "veth", "peer", "name", "vb", "netns", peer.name()}));
    ASSERT_TRUE(emu.ip({"link", "add", "vc", "type", "veth", "peer", "name", "vd"}));
    ASSERT_TRUE(emu.ip({"link", "set", "va", "alias", "zorta lab port", "mtu", "1400", "up"}));
    ASSERT_TRUE(emu.ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(emu.ip({"addr", "add", "192.0.2.1/24", "dev", "va"}));
    ASSERT_TRUE(emu.ip({"addr", "add", "198.51.100.1/25", "dev", "va"}));
    ASSERT_TRUE(emu.ip({"addr", "add", "203.0.113.9/28", "dev", "vc"})); // vc stays down
    ASSERT_TRUE(peer.ip({"addr", "add", "192.0.2.2/24", "dev", "vb"}));
    ASSERT_TRUE(peer.ip({"link", "set", "vb", "up"}));
    ASSERT_TRUE(emu.ip({"route", "add", "default", "via", "192.0.2.2", "dev", "va", "metric", "50"}));
    ASSERT_TRUE(emu.ip({"route", "add", "203.0.113.128/25", "via", "192.0.2.2", "dev", "va", "metric", "7"}));

    // Some traffic to count: datagrams from the peer (answered by port-unreachable).
    must({"ip", "netns", "exec", peer.name(), "/usr/bin/python3", "-c",
          "import socket\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
          "for i in range(5): s.sendto(b'z'*200, ('192.0.2.1', 9))\n"});

    const uint64_t rxBefore = num(emu.sys("va/statistics/rx_bytes"));
    const uint64_t txBefore = num(emu.sys("va/statistics/tx_bytes"));
    std::vector<std::string> inv = inventoryIn(emu.name(), "va");
    const uint64_t rxAfter = num(emu.sys("va/statistics/rx_bytes"));
    const uint64_t txAfter = num(emu.sys("va/statistics/tx_bytes"));
    std::vector<std::string> ip = fromIp(emu);

    for (const char* kind : {"link ", "addr ", "route "}) {
        auto a = withPrefix(inv, kind), b = withPrefix(ip, kind);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << kind;
        EXPECT_FALSE(a.empty()) << kind;
    }
    auto has = [&](const std::string& line) {
        return std::find(inv.begin(), inv.end(), line) != inv.end();
    };
    EXPECT_TRUE(has("info va connected=1 loopback=0 valid=1 gateways=1 gw=192.0.2.2 friendly=zorta lab port"))
        << ::testing::PrintToString(withPrefix(inv, "info"));
    EXPECT_TRUE(has("info vc connected=0 loopback=0 valid=0 gateways=0 friendly=vc"));
    EXPECT_TRUE(has("info lo connected=1 loopback=1 valid=0 gateways=0 friendly=lo"));
    EXPECT_EQ(emu.sys("va/ifalias"), "zorta lab port");
    EXPECT_EQ(emu.sys("va/mtu"), "1400");

    // Counters: the inventory's reading lies between two /sys readings.
    auto stats = withPrefix(inv, "stats ");
    ASSERT_EQ(stats.size(), 1u);
    std::istringstream s(stats[0]);
    std::string word, flags;
    uint64_t in = 0, outb = 0, faults = 0, unknown = 0, oper = 0;
    long long mbps = 0;
    s >> word >> flags >> in >> outb >> faults >> unknown >> oper >> mbps;
    EXPECT_EQ(flags, "111");
    EXPECT_GE(in, rxBefore);
    EXPECT_LE(in, rxAfter);
    EXPECT_GE(outb, txBefore);
    EXPECT_LE(outb, txAfter);
    EXPECT_GE(in, 5u * 200u) << "the datagrams were counted";
    EXPECT_EQ(faults, 0u);
    // veth counts no kind of frame: no unicast or non-unicast figure either way.
    EXPECT_EQ(unknown, uint64_t(tDevStat::kInUcast | tDevStat::kInNUcast | tDevStat::kOutUcast |
                                tDevStat::kOutNUcast));
    // What the driver counts is read from the kernel: veth names its peer.
    EXPECT_TRUE(has("driver peer_ifindex " + ifIndexOf(peer, "vb"))) << ::testing::PrintToString(withPrefix(inv, "driver"));
    EXPECT_EQ(oper, 5u);
    EXPECT_EQ(std::to_string(mbps), emu.sys("va/speed"));
}

TEST(CommandRunnerLab, ChangesAddressesAndRoutesOfAVeth) {
    REQUIRE_LAB();
    Netns ns("cmd");
    ASSERT_TRUE(ns.created());
    ASSERT_TRUE(ns.ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
    ASSERT_TRUE(ns.ip({"link", "set", "va", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "vb", "up"}));

    platform::RunnerOptions options;
    options.elevation = platform::RunnerOptions::Elevation::Direct;
    CommandRunner runner(options);
    // The runner acts on the namespace of the thread that calls it.
    auto inNs = [&](std::function<CommandResult()> f) {
        CommandResult r;
        std::thread t([&] {
            int fd = ::open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                r.error = "setns failed";
                r.code = -1;
            } else {
                r = f();
            }
            if (fd >= 0) ::close(fd);
        });
        t.join();
        return r;
    };
    auto addrs = [&] { return ns.ipOut({"-j", "-4", "addr", "show", "dev", "va"}); };
    auto routes = [&] { return ns.ipOut({"-j", "-4", "route", "show", "dev", "va"}); };

    CommandResult r = inNs([&] { return runner.addAddress("va", "192.0.2.50", "255.255.255.0"); });
    EXPECT_TRUE(r.ok()) << r.code << r.error << r.output;
    EXPECT_NE(addrs().find("\"local\":\"192.0.2.50\",\"prefixlen\":24"), std::string::npos) << addrs();

    r = inNs([&] { return runner.addRoute("va", "203.0.113.0", "24", "192.0.2.1"); });
    EXPECT_TRUE(r.ok()) << r.code << r.error << r.output;
    EXPECT_NE(routes().find("{\"dst\":\"203.0.113.0/24\",\"gateway\":\"192.0.2.1\""), std::string::npos)
        << routes();

    // The same route again: ip's own failure and exit code come back.
    r = inNs([&] { return runner.addRoute("va", "203.0.113.0", "24", "192.0.2.1"); });
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("File exists"), std::string::npos) << r.output;

    // Malformed values never reach ip and change nothing.
    const std::string before = routes() + addrs();
    r = inNs([&] { return runner.addRoute("va", "203.0.113.7", "24", ""); });
    EXPECT_EQ(r.code, platform::kInvalidParameter);
    EXPECT_FALSE(r.started);
    r = inNs([&] { return runner.addAddress("va", "192.0.2.51/24", "24"); });
    EXPECT_EQ(r.code, platform::kInvalidParameter);
    EXPECT_EQ(routes() + addrs(), before);

    r = inNs([&] { return runner.delRoute("va", "203.0.113.0", "255.255.255.0", "192.0.2.1"); });
    EXPECT_TRUE(r.ok()) << r.code << r.output;
    EXPECT_EQ(routes().find("203.0.113.0"), std::string::npos) << routes();
    r = inNs([&] { return runner.delAddress("va", "192.0.2.50", "24"); });
    EXPECT_TRUE(r.ok()) << r.code << r.output;
    EXPECT_EQ(addrs().find("192.0.2.50"), std::string::npos) << addrs();

    // Deleting what is not there fails with ip's exit code.
    r = inNs([&] { return runner.delAddress("va", "192.0.2.50", "24"); });
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.ok());
}
