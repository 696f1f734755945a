#include "platform/ipv4.h"
#include "platform/resolvconf.h"
#include "platform/routes.h"

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

using namespace platform;

namespace {

uint32_t ip(const char* t) {
    uint32_t v = 0;
    EXPECT_TRUE(parseIpv4(t, v)) << t;
    return v;
}

// Builds netlink route dump messages byte by byte.
class Dump {
public:
    void route(int dstLen, const char* dst, const char* gw, unsigned oif, uint32_t metric,
               uint8_t table = RT_TABLE_MAIN, uint8_t type = RTN_UNICAST, uint8_t family = AF_INET,
               uint8_t proto = RTPROT_STATIC) {
        size_t start = buf_.size();
        nlmsghdr h{};
        h.nlmsg_type = RTM_NEWROUTE;
        append(&h, sizeof h);
        rtmsg r{};
        r.rtm_family = family;
        r.rtm_dst_len = static_cast<uint8_t>(dstLen);
        r.rtm_table = table;
        r.rtm_type = type;
        r.rtm_protocol = proto;
        append(&r, sizeof r);
        uint32_t table32 = table;
        attr(RTA_TABLE, &table32, 4);
        if (dst) {
            uint32_t d = ip(dst);
            attr(RTA_DST, &d, 4);
        }
        if (gw) {
            uint32_t g = ip(gw);
            attr(RTA_GATEWAY, &g, 4);
        }
        attr(RTA_OIF, &oif, 4);
        attr(RTA_PRIORITY, &metric, 4);
        uint32_t len = static_cast<uint32_t>(buf_.size() - start);
        std::memcpy(buf_.data() + start, &len, 4);
    }
    void done() {
        nlmsghdr h{};
        h.nlmsg_len = NLMSG_LENGTH(4);
        h.nlmsg_type = NLMSG_DONE;
        append(&h, sizeof h);
        uint32_t zero = 0;
        append(&zero, 4);
    }
    std::vector<uint8_t> buf_;

private:
    void append(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
        while (buf_.size() % 4) buf_.push_back(0);
    }
    void attr(unsigned short type, const void* p, size_t n) {
        rtattr a{};
        a.rta_len = static_cast<unsigned short>(RTA_LENGTH(n));
        a.rta_type = type;
        append(&a, sizeof a);
        append(p, n);
    }
};

} // namespace

TEST(RouteDump, ReadsMainTableUnicastRoutes) {
    Dump d;
    d.route(0, nullptr, "192.0.2.254", 3, 100);                      // default
    d.route(24, "192.0.2.0", nullptr, 3, 0, RT_TABLE_MAIN, RTN_UNICAST, AF_INET, RTPROT_KERNEL);
    d.route(24, "203.0.113.0", "192.0.2.1", 3, 20);
    d.route(32, "192.0.2.7", nullptr, 3, 0, RT_TABLE_LOCAL, RTN_LOCAL); // local table: not shown
    d.route(8, "198.51.100.0", nullptr, 4, 0, RT_TABLE_MAIN, RTN_BLACKHOLE);
    d.route(64, nullptr, nullptr, 4, 0, RT_TABLE_MAIN, RTN_UNICAST, AF_INET6);
    d.done();
    std::vector<Route> out;
    bool done = false;
    ASSERT_TRUE(parseRouteMessages(d.buf_.data(), d.buf_.size(), out, done));
    EXPECT_TRUE(done);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].isDefault());
    EXPECT_EQ(out[0].gateway, ip("192.0.2.254"));
    EXPECT_EQ(out[0].ifIndex, 3u);
    EXPECT_EQ(out[0].metric, 100u);
    EXPECT_EQ(out[1].destination, ip("192.0.2.0"));
    EXPECT_EQ(out[1].prefix(), 24);
    EXPECT_EQ(out[1].gateway, 0u);
    EXPECT_EQ(out[1].protocol, RTPROT_KERNEL);
    EXPECT_EQ(out[2].mask, ip("255.255.255.0"));
    EXPECT_EQ(out[2].gateway, ip("192.0.2.1"));
    EXPECT_EQ(out[2].metric, 20u);
}

TEST(RouteDump, MalformedLengthsStopTheWalkInsideTheBuffer) {
    Dump good;
    good.route(24, "192.0.2.0", nullptr, 3, 0);
    const size_t first = good.buf_.size();
    good.route(24, "203.0.113.0", "192.0.2.1", 3, 20);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        size_t kept;
    } cases[] = {
        {"second message length past the end",
         [&](std::vector<uint8_t>& b) { uint32_t l = 4096; std::memcpy(b.data() + first, &l, 4); }, 1},
        {"message length below a header",
         [&](std::vector<uint8_t>& b) { uint32_t l = 3; std::memcpy(b.data() + first, &l, 4); }, 1},
        {"attribute length past its message",
         [&](std::vector<uint8_t>& b) {
             uint16_t l = 2000;
             std::memcpy(b.data() + first + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg)), &l, 2);
         }, 1},
        {"attribute length zero",
         [&](std::vector<uint8_t>& b) {
             uint16_t l = 0;
             std::memcpy(b.data() + first + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg)), &l, 2);
         }, 1},
        {"body shorter than a route header",
         [&](std::vector<uint8_t>& b) {
             uint32_t l = NLMSG_HDRLEN + 4;
             std::memcpy(b.data() + first, &l, 4);
             b.resize(first + l);
         }, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good.buf_;
        c.spoil(b);
        std::vector<Route> out;
        bool done = false;
        EXPECT_FALSE(parseRouteMessages(b.data(), b.size(), out, done)) << c.what;
        EXPECT_EQ(out.size(), c.kept) << c.what;
    }
    // Every cut of a good dump stays inside the buffer.
    for (size_t n = 0; n < good.buf_.size(); ++n) {
        std::vector<uint8_t> cut(good.buf_.begin(), good.buf_.begin() + n);
        std::vector<Route> out;
        bool done = false;
        parseRouteMessages(cut.data(), cut.size(), out, done);
        EXPECT_LE(out.size(), n >= first ? 1u : 0u);
    }
}

TEST(ProcNetRoute, ParsesRowsAndSkipsBadOnes) {
    const std::string text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\tFE0200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t007100CB\t010200C0\t0003\t0\t0\t20\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\tFE0200C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n" // not up
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FF00FF\t0\t0\t0\n"   // mask with holes
        "eth0\tZZ\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "../x\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t-5\t00FFFFFF\t0\t0\t0\n"
        "eth0\t000200C0\n";
    auto routes = parseProcNetRoute(text, [](const char* n) { return std::strcmp(n, "eth0") == 0 ? 9u : 0u; });
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_TRUE(routes[0].isDefault());
    EXPECT_EQ(ipv4ToText(routes[0].gateway), "192.0.2.254");
    EXPECT_EQ(routes[0].metric, 100u);
    EXPECT_EQ(routes[0].ifIndex, 9u);
    EXPECT_EQ(ipv4ToText(routes[1].destination), "192.0.2.0");
    EXPECT_EQ(routes[1].prefix(), 24);
    EXPECT_EQ(ipv4ToText(routes[2].destination), "203.0.113.0");
    EXPECT_EQ(ipv4ToText(routes[2].gateway), "192.0.2.1");
    EXPECT_TRUE(parseProcNetRoute("").empty());
}

TEST(ResolvConf, NameserversInOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> servers;
    } cases[] = {
        {"nameserver 192.0.2.53\nnameserver 198.51.100.53\n", {"192.0.2.53", "198.51.100.53"}},
        {"# generated\nsearch lab.example\nnameserver\t203.0.113.9 # primary\noptions ndots:2\n", {"203.0.113.9"}},
        {"nameserver 2001:db8::53\nnameserver 192.0.2.53\n", {"192.0.2.53"}},
        {";nameserver 192.0.2.1\n  nameserver 192.0.2.2\n", {"192.0.2.2"}},
        {"nameserver 192.0.2.53\nnameserver 192.0.2.53\n", {"192.0.2.53"}},
        {"nameserver 192.0.2.999\nnameserver\nnameservers 192.0.2.3\n", {}},
        {"nameserver 192.0.2.4", {"192.0.2.4"}}, // no final line end
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseResolvConf(c.text), c.servers) << c.text;
    EXPECT_TRUE(readDnsServers("/nonexistent/resolv.conf").empty());
}
