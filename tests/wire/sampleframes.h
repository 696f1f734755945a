#pragma once
// The frames the wire tests and benchmarks build, one per layer kind, named as
// the reference frames in fixtures/frames.txt that scapy crafted for the same values.

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wire/arplayer.h"
#include "wire/dhcplayer.h"
#include "wire/dnslayer.h"
#include "wire/ethlayer.h"
#include "wire/httplayer.h"
#include "wire/icmplayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"
#include "wire/udplayer.h"
#include "wire/vlanlayer.h"

namespace sampleframes {

using namespace wire;

inline const MacAddress& client()
{
    static const MacAddress m("00:0c:29:00:00:fe");
    return m;
}
inline const MacAddress& server()
{
    static const MacAddress m("00:0c:29:00:00:01");
    return m;
}
inline std::vector<uint8_t> bytesOf(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

inline IPv4Layer* igmpIp(Packet& p, const char* dst)
{
    auto* ip = p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address(dst));
    ip->setTtl(1);
    ip->setTos(0xC0);
    const uint8_t zero[2] = {0, 0};
    ip->addOption(148, zero, 2);
    return ip;
}

inline std::vector<uint8_t> echoText() { return bytesOf("1234567890"); }

// name -> builder; every builder computes the calculated fields.
inline std::map<std::string, std::function<Packet()>> builders()
{
    std::map<std::string, std::function<Packet()>> b;
    b["arp_request"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress::broadcast());
        p.emplaceLayer<ArpLayer>(ArpLayer::Request, client(), MacAddress(), IPv4Address("192.0.2.10"),
                                 IPv4Address("192.0.2.1"));
        p.computeCalculateFields();
        return p;
    };
    b["icmp_echo_request"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), server());
        p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.1"))->setIdentification(7);
        p.emplaceLayer<IcmpLayer>(IcmpLayer::EchoRequest, 0x1234, 5, 1700000000, echoText());
        p.computeCalculateFields();
        return p;
    };
    b["icmp_echo_reply"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(server(), client());
        p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.1"), IPv4Address("192.0.2.10"))->setIdentification(9);
        p.emplaceLayer<IcmpLayer>(IcmpLayer::EchoReply, 0x1234, 5, 1700000000, echoText());
        p.computeCalculateFields();
        return p;
    };
    b["igmp_v1_report"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress("01:00:5e:01:02:03"));
        igmpIp(p, "239.1.2.3");
        p.emplaceLayer<IgmpV1Layer>(IgmpV1Report, IPv4Address("239.1.2.3"));
        p.computeCalculateFields();
        return p;
    };
    b["igmp_v2_leave"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress("01:00:5e:00:00:02"));
        igmpIp(p, "224.0.0.2");
        p.emplaceLayer<IgmpV2Layer>(IgmpLeaveGroup, IPv4Address("239.1.2.3"), 0);
        p.computeCalculateFields();
        return p;
    };
    b["igmp_v2_query"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress("01:00:5e:00:00:01"));
        igmpIp(p, "224.0.0.1");
        p.emplaceLayer<IgmpV2Layer>(IgmpMembershipQuery, IPv4Address(), 100);
        p.computeCalculateFields();
        return p;
    };
    b["igmp_v3_query"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress("01:00:5e:00:00:01"));
        igmpIp(p, "224.0.0.1");
        auto* q = p.emplaceLayer<IgmpV3QueryLayer>(IPv4Address("239.1.2.3"), 100, 0x08 | 2);
        q->setQqic(125);
        q->addSource(IPv4Address("198.51.100.1"));
        q->addSource(IPv4Address("198.51.100.2"));
        p.computeCalculateFields();
        return p;
    };
    b["igmp_v3_report"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress("01:00:5e:00:00:16"));
        igmpIp(p, "224.0.0.22");
        auto* r = p.emplaceLayer<IgmpV3ReportLayer>();
        r->addGroupRecord(4, IPv4Address("239.1.2.3"));
        r->addGroupRecord(1, IPv4Address("239.1.2.4"), {IPv4Address("198.51.100.9")});
        p.computeCalculateFields();
        return p;
    };
    b["dhcp_discover"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress::broadcast());
        p.emplaceLayer<IPv4Layer>(IPv4Address("0.0.0.0"), IPv4Address("255.255.255.255"));
        p.emplaceLayer<UdpLayer>(68, 67);
        auto* d = p.emplaceLayer<DhcpLayer>(DhcpDiscover, client());
        d->setTransactionId(0x12345678);
        d->setFlags(0x8000);
        std::vector<uint8_t> id = {1};
        id.insert(id.end(), client().bytes(), client().bytes() + 6);
        d->addOption(61, id);
        d->addOption(55, std::vector<uint8_t>{1, 3, 6});
        p.computeCalculateFields();
        return p;
    };
    b["dns_query"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), server());
        p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.53"));
        p.emplaceLayer<UdpLayer>(41399, 53);
        p.emplaceLayer<DnsLayer>(0x4242)->addQuery("host.example", 1, 255);
        p.computeCalculateFields();
        return p;
    };
    b["http_request"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), server());
        p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("192.0.2.80"));
        p.emplaceLayer<UdpLayer>(41399, 80);
        p.emplaceLayer<HttpRequestLayer>("POST", "www.example.com");
        p.computeCalculateFields();
        return p;
    };
    b["pppoe_padi"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress::broadcast());
        auto* d = p.emplaceLayer<PppoeDiscoveryLayer>(PppoePadi, 0);
        d->addTag(PppoeTagHostUniq, client().bytes(), 6);
        d->addTag(PppoeTagServiceName, nullptr, 0);
        p.computeCalculateFields();
        return p;
    };
    b["pppoe_session_lcp"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), server());
        p.emplaceLayer<PppoeSessionLayer>(0x1234, 0xC021);
        const std::vector<uint8_t> lcp = {0x01, 0x07, 0x00, 0x08, 0x01, 0x04, 0x05, 0xd4};
        p.emplaceLayer<PayloadLayer>(lcp);
        p.computeCalculateFields();
        return p;
    };
    b["qinq_udp"] = [] {
        Packet p;
        p.emplaceLayer<EthLayer>(client(), MacAddress::broadcast(), 0x88A8);
        p.emplaceLayer<VlanLayer>(100, false, 3);
        p.emplaceLayer<VlanLayer>(200, true, 0);
        auto* ip = p.emplaceLayer<IPv4Layer>(IPv4Address("192.0.2.10"), IPv4Address("198.51.100.20"));
        ip->setIdentification(0x1234);
        ip->setFlagsAndFragment(0x4000);
        ip->setTtl(32);
        ip->setTos(0xC0);
        const uint8_t zero[2] = {0, 0};
        ip->addOption(148, zero, 2);
        p.emplaceLayer<UdpLayer>(41399, 13578);
        p.emplaceLayer<PayloadLayer>(std::string("hello"));
        p.computeCalculateFields();
        return p;
    };
    return b;
}

}  // namespace sampleframes
