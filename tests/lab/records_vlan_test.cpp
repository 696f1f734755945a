// Frames built from the Ethernet and IPv4 records, sent over veth into a peer
// namespace: the peer's kernel must deliver the UDP datagram to a socket
// through an 802.1Q subinterface, an 802.1ad subinterface and a QinQ stack.

#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "platform/commandrunner.h"
#include "support/waitfor.h"
#include "wire/packet.h"
#include "wire/udplayer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

platform::CommandResult run(std::vector<std::string> argv) {
    if (!argv.empty() && argv[0].find('/') == std::string::npos)
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
            if (::access((dir + argv[0]).c_str(), X_OK) == 0) {
                argv[0] = dir + argv[0];
                break;
            }
    return platform::CommandRunner::run(argv);
}

bool must(std::vector<std::string> const& argv) {
    auto r = run(argv);
    if (!r.ok()) {
        std::string words;
        for (auto const& a : argv) words += a + " ";
        ADD_FAILURE() << words << "-> " << r.code << " " << r.output;
    }
    return r.ok();
}

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

class Netns {
public:
    explicit Netns(const char* tag) {
        name_ = std::string("zt-rec-") + std::to_string(::getpid()) + "-" + tag;
        created_ = run({"ip", "netns", "add", name_}).ok();
        if (created_)
            run({"ip", "netns", "exec", name_, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
    }
    ~Netns() {
        if (created_) run({"ip", "netns", "del", name_});
    }
    Netns(Netns const&) = delete;
    Netns& operator=(Netns const&) = delete;
    bool created() const { return created_; }
    std::string const& name() const { return name_; }
    bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-n", name_});
        return must(args);
    }

private:
    std::string name_;
    bool created_ = false;
};

// A UDP receiver in the peer namespace: prints "ready", then one line per
// datagram (source address and text) until it has `count` or times out.
class Receiver {
public:
    Receiver(std::string const& ns, int port, int count)
        : Receiver(ns, kUdpScript, {std::to_string(port), std::to_string(count)}) {}
    Receiver(std::string const& ns, const char* script, std::vector<std::string> const& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::vector<std::string> argv = {"ip", "netns", "exec", ns, "/usr/bin/python3", "-c", script};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> cargv;
            for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
            cargv.push_back(nullptr);
            ::execv("/usr/sbin/ip", cargv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    static constexpr const char* kUdpScript =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.bind(('0.0.0.0',int(sys.argv[1])))\n"
        "s.settimeout(60)\n"
        "print('ready',flush=True)\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    try:\n"
        "        d,a=s.recvfrom(2048)\n"
        "    except socket.timeout:\n"
        "        break\n"
        "    print(a[0],d.decode(),flush=True)\n";
    ~Receiver() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // Reads lines until EOF or the deadline.
    std::vector<std::string> lines(int seconds) {
        std::vector<std::string> out;
        std::string buf;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (fd_ >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char tmp[512];
            ssize_t n = ::read(fd_, tmp, sizeof tmp);
            if (n <= 0) break;
            buf.append(tmp, static_cast<size_t>(n));
            for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
                out.push_back(buf.substr(0, nl));
                if (out.back() == "ready" && waitingReady_) return out;
            }
        }
        return out;
    }
    bool waitReady() {
        waitingReady_ = true;
        auto l = lines(int(testsupport::kPeerStartLimit.count()));
        waitingReady_ = false;
        return !l.empty() && l.back() == "ready";
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool waitingReady_ = false;
};

// A packet socket in the peer namespace that prints, for each frame to the
// test port, the tag the kernel took off (from PACKET_AUXDATA) and what follows.
class TagReceiver : public Receiver {
public:
    TagReceiver(std::string const& ns, std::string const& ifname, int count)
        : Receiver(ns, kScript, {ifname, std::to_string(count)}) {}

private:
    static constexpr const char* kScript =
        "import socket,struct,sys\n"
        "s=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(3))\n"
        "s.bind((sys.argv[1],0))\n"
        "s.setsockopt(263,8,1)\n"
        "s.settimeout(60)\n"
        "print('ready',flush=True)\n"
        "n=0\n"
        "while n<int(sys.argv[2]):\n"
        "    try:\n"
        "        d,anc,_,_=s.recvmsg(4096,socket.CMSG_SPACE(20))\n"
        "    except socket.timeout:\n"
        "        break\n"
        "    aux=[c for c in anc if c[0]==263 and c[1]==8]\n"
        "    if not aux: continue\n"
        "    st,_,_,_,_,tci,tpid=struct.unpack('IIIHHHH',aux[0][2][:20])\n"
        "    if not st&0x10: continue\n"
        "    t=struct.unpack('!H',d[12:14])[0]\n"
        "    inner='-'\n"
        "    if t==0x8100:\n"
        "        inner=str(struct.unpack('!H',d[14:16])[0]&0xfff)\n"
        "        d=d[4:]\n"
        "    ihl=(d[14]&15)*4\n"
        "    payload=d[14+ihl+8:].decode(errors='replace')\n"
        "    print('0x%04x %d %d 0x%04x %s %s'%(tpid if st&0x40 else 0x8100,tci&0xfff,tci>>13,t,inner,payload),flush=True)\n"
        "    n+=1\n";
};

// Sends raw frames out of an interface of a namespace, from a thread that
// joins that namespace (the test process stays where it is).
bool sendFrames(std::string const& ns, std::string const& ifname,
                std::vector<std::vector<uint8_t>> const& frames, std::string* error) {
    bool ok = false;
    std::thread t([&] {
        int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0 || ::setns(nsfd, CLONE_NEWNET) != 0) {
            *error = std::string("setns: ") + std::strerror(errno);
            if (nsfd >= 0) ::close(nsfd);
            return;
        }
        ::close(nsfd);
        int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        if (s < 0) {
            *error = std::string("packet socket: ") + std::strerror(errno);
            return;
        }
        sockaddr_ll addr{};
        addr.sll_family = AF_PACKET;
        addr.sll_ifindex = static_cast<int>(::if_nametoindex(ifname.c_str()));
        addr.sll_halen = 6;
        ok = addr.sll_ifindex > 0;
        for (auto const& f : frames) {
            if (!ok) break;
            ok = ::sendto(s, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                          sizeof addr) == static_cast<ssize_t>(f.size());
            if (!ok) *error = std::string("send: ") + std::strerror(errno);
        }
        ::close(s);
    });
    t.join();
    return ok;
}

std::string peerMac(std::string const& ns, std::string const& ifname) {
    auto r = run({"ip", "netns", "exec", ns, "cat", "/sys/class/net/" + ifname + "/address"});
    std::string mac = r.output.substr(0, r.output.find('\n'));
    return mac;
}

struct Path {
    const char* what;
    int tags;
    unsigned short outer;
    int outerId, innerId;
    const char* src;
    const char* dst;
};

std::vector<uint8_t> frameFor(Path const& p, std::string const& mac, int port) {
    tEthernetSet eth;
    eth.dst = tMacAddr(mac.c_str(), 0, 1);
    eth.src = tMacAddr("02:00:00:00:00:fd", 1, 4);
    eth.setVlan(p.tags);
    eth.vlan[0].tpid = p.outer;
    eth.vlan[0].priority = 4;
    eth.vlan[0].id = tIntGroup(static_cast<unsigned>(p.outerId));
    eth.vlan[1].id = tIntGroup(static_cast<unsigned>(p.innerId));
    tIPv4Set ip;
    ip.src = tIpAddr(p.src, 0, 1);
    ip.dst = tIpAddr(p.dst, 0, 1);
    unsigned char ra[2] = {0, 0};
    ip.options.emplace_back(148, ra, 2);  // the kernel must take a header with options
    tUserLink u;
    u.index = 1;
    eth.fillUser(u, 1);
    ip.fillUser(u, 1);
    wire::Packet pkt;
    EXPECT_TRUE(eth.buildPacket(&pkt, &u, false));
    EXPECT_TRUE(ip.buildPacket(&pkt, &u, false));
    pkt.emplaceLayer<wire::UdpLayer>(uint16_t(50000), uint16_t(port));
    pkt.emplaceLayer<wire::PayloadLayer>(std::string(p.what));
    pkt.computeCalculateFields();
    return std::vector<uint8_t>(pkt.data(), pkt.data() + pkt.size());
}

// Two namespaces joined by veth: va in a, vb in b.
class RecordsLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            if (underCi()) FAIL() << "the lab needs root";
            GTEST_SKIP() << "the lab needs root and network namespaces";
        }
        a_ = std::make_unique<Netns>("a");
        b_ = std::make_unique<Netns>("b");
        if (!a_->created() || !b_->created()) {
            if (underCi()) FAIL() << "cannot create network namespaces";
            GTEST_SKIP() << "cannot create network namespaces";
        }
        ASSERT_TRUE(a_->ip({"link", "add", "va", "type", "veth", "peer", "name", "vb", "netns",
                            b_->name()}));
        ASSERT_TRUE(a_->ip({"link", "set", "va", "up"}));
        ASSERT_TRUE(b_->ip({"link", "set", "vb", "up"}));
        mac_ = peerMac(b_->name(), "vb");
        ASSERT_EQ(mac_.size(), 17u) << mac_;
    }
    std::unique_ptr<Netns> a_, b_;
    std::string mac_;
};

TEST_F(RecordsLab, PeerKernelDeliversADatagramWithOptions) {
    ASSERT_TRUE(b_->ip({"addr", "add", "192.0.2.2/28", "dev", "vb"}));
    const int port = 40120;
    Receiver rx(b_->name(), port, 1);
    ASSERT_TRUE(rx.waitReady()) << "the receiver did not start in the peer namespace";
    Path plain{"untagged", 0, 0, 0, 0, "192.0.2.5", "192.0.2.2"};
    std::string err;
    ASSERT_TRUE(sendFrames(a_->name(), "va", {frameFor(plain, mac_, port)}, &err)) << err;
    EXPECT_EQ(rx.lines(int(testsupport::kEventLimit.count())), (std::vector<std::string>{"192.0.2.5 untagged"}));
}

const Path kTagged[] = {
    {"dot1q", 1, 0x8100, 100, 0, "192.0.2.5", "192.0.2.2"},
    {"dot1ad", 1, 0x88A8, 200, 0, "198.51.100.5", "198.51.100.2"},
    {"qinq", 2, 0x88A8, 200, 300, "203.0.113.5", "203.0.113.2"},
};

// Through VLAN subinterfaces when the kernel has them (802.1Q id 100, 802.1ad
// id 200, and 802.1Q id 300 inside 802.1ad id 200). A kernel built without
// VLAN devices still takes the outer tag apart on receive: then the peer's
// packet socket must report each frame's outer TPID and id, and the inner tag.
TEST_F(RecordsLab, PeerKernelTakesTheTags) {
    const int port = 40121;
    bool vlanDevices =
        run({"ip", "-n", b_->name(), "link", "add", "link", "vb", "name", "vb.100", "type", "vlan",
             "id", "100"}).ok();
    std::string err;
    std::vector<std::vector<uint8_t>> frames;
    for (auto const& p : kTagged) frames.push_back(frameFor(p, mac_, port));

    if (vlanDevices) {
        ASSERT_TRUE(b_->ip({"link", "add", "link", "vb", "name", "vb.ad200", "type", "vlan",
                            "proto", "802.1ad", "id", "200"}));
        ASSERT_TRUE(b_->ip({"link", "add", "link", "vb.ad200", "name", "vb.qinq", "type", "vlan",
                            "id", "300"}));
        for (const char* l : {"vb.100", "vb.ad200", "vb.qinq"})
            ASSERT_TRUE(b_->ip({"link", "set", l, "up"}));
        ASSERT_TRUE(b_->ip({"addr", "add", "192.0.2.2/28", "dev", "vb.100"}));
        ASSERT_TRUE(b_->ip({"addr", "add", "198.51.100.2/28", "dev", "vb.ad200"}));
        ASSERT_TRUE(b_->ip({"addr", "add", "203.0.113.2/28", "dev", "vb.qinq"}));
        Receiver rx(b_->name(), port, 3);
        ASSERT_TRUE(rx.waitReady());
        ASSERT_TRUE(sendFrames(a_->name(), "va", frames, &err)) << err;
        auto got = rx.lines(int(testsupport::kEventLimit.count()));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"192.0.2.5 dot1q", "198.51.100.5 dot1ad",
                                                 "203.0.113.5 qinq"}));
        return;
    }

    std::cout << "[ note ] this kernel has no VLAN devices: checking the peer kernel's "
                 "receive-side tag parsing instead of socket delivery\n";
    TagReceiver rx(b_->name(), "vb", 3);
    ASSERT_TRUE(rx.waitReady());
    ASSERT_TRUE(sendFrames(a_->name(), "va", frames, &err)) << err;
    auto got = rx.lines(int(testsupport::kEventLimit.count()));
    std::sort(got.begin(), got.end());
    // outer TPID, outer id, outer priority, the type after it, inner id or -, payload
    EXPECT_EQ(got, (std::vector<std::string>{"0x8100 100 4 0x0800 - dot1q",
                                             "0x88a8 200 4 0x0800 - dot1ad",
                                             "0x88a8 200 4 0x8100 300 qinq"}));
}

}  // namespace
