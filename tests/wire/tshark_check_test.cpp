// Every kind of frame we build goes through tshark with checksum validation on:
// no malformed packet, no bad checksum, and tshark reads the fields we set.

#include <gtest/gtest.h>

#include <functional>

#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"
#include "wire/vlanlayer.h"
#include "wire/sampleframes.h"  // tests/wire

using namespace wire;
using testsupport::fromHex;

namespace {

struct Expect {
    std::string field;
    std::string value;  // "a|b" checks the first and second occurrence
};

struct Case {
    std::string name;
    std::function<Packet()> build;
    std::vector<Expect> fields;
};

const MacAddress kClient("00:0c:29:00:00:fe");
const MacAddress kServer("00:0c:29:00:00:01");

std::vector<std::string> splitBar(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = s.find('|', start);
        out.push_back(s.substr(start, bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

void checkWithTshark(const std::vector<Case>& cases)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    std::vector<testsupport::Frame> frames;
    std::vector<std::string> fieldNames;
    for (const auto& c : cases) {
        frames.push_back(c.build().rawPacket().bytes());
        for (const auto& e : c.fields)
            fieldNames.push_back(e.field);
    }
    std::sort(fieldNames.begin(), fieldNames.end());
    fieldNames.erase(std::unique(fieldNames.begin(), fieldNames.end()), fieldNames.end());
    // HTTP over UDP is read by the SSDP dissector, which is HTTP on UDP.
    const auto result = testsupport::tsharkDecode(frames, fieldNames, {"-d", "udp.port==80,ssdp"});
    ASSERT_TRUE(result.ran) << result.error;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& frame = result.frames[i];
        EXPECT_TRUE(frame.problems.empty()) << cases[i].name << ":\n" << tsharkProblems(result);
        for (const auto& e : cases[i].fields) {
            const auto want = splitBar(e.value);
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_EQ(frame.value(e.field, k), want[k]) << cases[i].name << " " << e.field << "[" << k << "]";
        }
    }
}

}  // namespace

TEST(TsharkCheck, EthernetVlanIPv4Udp)
{
    std::vector<Case> cases = {
        {"tagged UDP with Router Alert",
         [] {
             Packet p;
             p.emplaceLayer<EthLayer>(kClient, MacAddress::broadcast(), 0x88A8);
             p.emplaceLayer<VlanLayer>(100, false, 3);
             p.emplaceLayer<VlanLayer>(200, true, 5);
             auto* ip = p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("198.51.100.20"));
             ip->setIdentification(0x1234);
             ip->setFlagsAndFragment(0x4000);
             ip->setTtl(32);
             ip->setTos(0xC0);
             ip->addOption(148, fromHex("0000"));
             p.emplaceLayer<UdpLayer>(41399, 13578);
             p.emplaceLayer<PayloadLayer>(std::string("hello"));
             p.computeCalculateFields();
             return p;
         },
         {{"eth.src", "00:0c:29:00:00:fe"},
          {"eth.dst", "ff:ff:ff:ff:ff:ff"},
          {"eth.type", "0x88a8"},
          {"ieee8021ad.id", "100"},
          {"ieee8021ad.priority", "3"},
          {"ieee8021ad.dei", "0"},
          {"vlan.id", "200"},
          {"vlan.priority", "5"},
          {"vlan.dei", "1"},
          {"vlan.etype", "0x0800"},
          {"ip.src", "192.0.2.10"},
          {"ip.dst", "198.51.100.20"},
          {"ip.id", "0x1234"},
          {"ip.ttl", "32"},
          {"ip.dsfield", "0xc0"},
          {"ip.flags.df", "1"},
          {"ip.hdr_len", "24"},
          {"ip.len", "37"},
          {"ip.opt.type", "148"},
          {"ip.checksum.status", "1"},
          {"udp.srcport", "41399"},
          {"udp.dstport", "13578"},
          {"udp.length", "13"},
          {"udp.checksum.status", "1"},
          {"data.data", "68656c6c6f"}}},
        {"IPv4 options with padding, empty UDP",
         [] {
             Packet p;
             p.emplaceLayer<EthLayer>(kClient, kServer);
             auto* ip = p.emplaceLayer<IPv4Layer>(IPv4Address("203.0.113.7"), IPv4Address("203.0.113.1"));
             p.emplaceLayer<UdpLayer>(5000, 5001);
             ip->addOption(1, nullptr, 0);
             ip->addOption(148, fromHex("0000"));
             p.computeCalculateFields();
             return p;
         },
         {{"eth.type", "0x0800"},
          {"ip.hdr_len", "28"},
          {"ip.opt.type", "1|148|0"},
          {"ip.proto", "17"},
          {"udp.length", "8"},
          {"udp.checksum.status", "1"}}},
    };
    checkWithTshark(cases);
}

// The check above is only worth something if the helper does see faults.
TEST(TsharkCheck, HelperReportsBadChecksumsAndCutFrames)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    Packet p;
    p.emplaceLayer<EthLayer>(kClient, kServer);
    p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.1"), IPv4Address("192.0.2.2"));
    p.emplaceLayer<UdpLayer>(1, 2);
    p.emplaceLayer<PayloadLayer>(std::string("abcd"));
    p.computeCalculateFields();
    const auto good = p.rawPacket().bytes();
    auto badIp = good;
    badIp[14 + 10] ^= 0xFF;
    auto badUdp = good;
    badUdp[14 + 20 + 6] ^= 0xFF;
    auto cut = good;
    cut.resize(14 + 20 + 4);
    const auto r = testsupport::tsharkDecode({good, badIp, badUdp, cut}, {"ip.src"});
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_TRUE(r.frames[0].problems.empty()) << tsharkProblems(r);
    EXPECT_FALSE(r.frames[1].problems.empty());
    EXPECT_FALSE(r.frames[2].problems.empty());
    EXPECT_FALSE(r.frames[3].problems.empty());
    EXPECT_EQ(r.frames[0].value("ip.src"), "192.0.2.1");
}

TEST(TsharkCheck, EveryLayerKind)
{
    const auto b = sampleframes::builders();
    auto frame = [&](const char* name) { return b.at(name); };
    std::vector<Case> cases = {
        {"arp_request", frame("arp_request"),
         {{"arp.opcode", "1"}, {"arp.src.hw_mac", "00:0c:29:00:00:fe"}, {"arp.src.proto_ipv4", "192.0.2.10"},
          {"arp.dst.hw_mac", "00:00:00:00:00:00"}, {"arp.dst.proto_ipv4", "192.0.2.1"}, {"eth.type", "0x0806"}}},
        {"icmp_echo_request", frame("icmp_echo_request"),
         {{"icmp.type", "8"}, {"icmp.ident", "4660"}, {"icmp.seq", "5"}, {"icmp.checksum.status", "1"},
          {"ip.proto", "1"}, {"ip.checksum.status", "1"}}},
        {"icmp_echo_reply", frame("icmp_echo_reply"),
         {{"icmp.type", "0"}, {"icmp.ident", "4660"}, {"icmp.seq", "5"}, {"icmp.checksum.status", "1"}}},
        {"igmp_v1_report", frame("igmp_v1_report"),
         {{"igmp.version", "1"}, {"igmp.type", "0x12"}, {"igmp.maddr", "239.1.2.3"}, {"igmp.checksum.status", "1"},
          {"ip.proto", "2"}, {"ip.opt.type", "148"}, {"ip.ttl", "1"}}},
        {"igmp_v2_leave", frame("igmp_v2_leave"),
         {{"igmp.version", "2"}, {"igmp.type", "0x17"}, {"igmp.maddr", "239.1.2.3"}, {"igmp.checksum.status", "1"}}},
        {"igmp_v2_query", frame("igmp_v2_query"),
         {{"igmp.version", "2"}, {"igmp.type", "0x11"}, {"igmp.max_resp", "100"}, {"igmp.checksum.status", "1"}}},
        {"igmp_v3_query", frame("igmp_v3_query"),
         {{"igmp.version", "3"}, {"igmp.type", "0x11"}, {"igmp.maddr", "239.1.2.3"}, {"igmp.s", "1"},
          {"igmp.qrv", "2"}, {"igmp.qqic", "125"}, {"igmp.num_src", "2"},
          {"igmp.saddr", "198.51.100.1|198.51.100.2"}, {"igmp.checksum.status", "1"}}},
        {"igmp_v3_report", frame("igmp_v3_report"),
         {{"igmp.version", "3"}, {"igmp.type", "0x22"}, {"igmp.num_grp_recs", "2"}, {"igmp.record_type", "4|1"},
          {"igmp.maddr", "239.1.2.3|239.1.2.4"}, {"igmp.saddr", "198.51.100.9"}, {"igmp.checksum.status", "1"}}},
        {"dhcp_discover", frame("dhcp_discover"),
         {{"dhcp.option.dhcp", "1"}, {"dhcp.id", "0x12345678"}, {"dhcp.hw.mac_addr", "00:0c:29:00:00:fe"},
          {"dhcp.flags.bc", "1"}, {"dhcp.option.type", "53|61|55"}, {"udp.srcport", "68"},
          {"udp.dstport", "67"}, {"udp.checksum.status", "1"}, {"udp.length", "308"}}},
        {"dns_query", frame("dns_query"),
         {{"dns.id", "0x4242"}, {"dns.flags.recdesired", "1"}, {"dns.qry.name", "host.example"},
          {"dns.qry.type", "1"}, {"dns.qry.class", "0x00ff"}, {"udp.checksum.status", "1"}}},
        {"http_request", frame("http_request"),
         {{"http.request.method", "POST"}, {"http.request.uri", "www.example.com"},
          {"http.request.version", "HTTP/1.1"}, {"udp.checksum.status", "1"}}},
        {"pppoe_padi", frame("pppoe_padi"),
         {{"pppoe.code", "0x09"}, {"pppoe.session_id", "0x0000"}, {"pppoed.tags.host_uniq", "000c290000fe"},
          {"eth.type", "0x8863"}, {"pppoe.payload_length", "14"}}},
        {"pppoe_session_lcp", frame("pppoe_session_lcp"),
         {{"pppoe.session_id", "0x1234"}, {"ppp.protocol", "0xc021"}, {"lcp.opt.mru", "1492"}, {"ppp.identifier", "7"},
          {"eth.type", "0x8864"}, {"pppoe.payload_length", "10"}}},
    };
    checkWithTshark(cases);
}
