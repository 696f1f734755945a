#pragma once
// Frames as a port delivers them (built, then taken apart again from their
// bytes, optionally padded to the Ethernet minimum), and the templates of the
// ARP, ping and UDP packers' tests.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/arplayer.h"
#include "wire/ethlayer.h"
#include "wire/icmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"

namespace pkttest {

// The bytes of a built packet, padded with zeros to `minSize`, parsed afresh.
inline wire::Packet received(wire::Packet& built, size_t minSize = 0)
{
    built.computeCalculateFields();
    std::vector<uint8_t> bytes(built.data(), built.data() + built.size());
    if (bytes.size() < minSize) bytes.resize(minSize, 0);
    return wire::Packet(bytes.data(), bytes.size());
}

struct ArpFrame {
    uint16_t opcode = 2;
    const char* ethSrc = "02:00:00:00:00:fe";
    const char* ethDst = "02:00:00:00:01:01";
    const char* senderMac = "02:00:00:00:00:fe";
    const char* senderIp = "192.0.2.100";
    const char* targetMac = "02:00:00:00:01:01";
    const char* targetIp = "192.0.2.10";
    size_t padTo = 0;
};

inline wire::Packet arpFrame(const ArpFrame& f)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress(f.ethSrc), wire::MacAddress(f.ethDst), 0x0806);
    p.emplaceLayer<wire::ArpLayer>(f.opcode, wire::MacAddress(f.senderMac), wire::MacAddress(f.targetMac),
                                   wire::IPv4Address(f.senderIp), wire::IPv4Address(f.targetIp));
    return received(p, f.padTo);
}

struct EchoFrame {
    uint8_t type = 0;
    uint16_t id = 1;
    uint16_t seq = 1;
    const char* ethSrc = "02:00:00:00:00:fe";
    const char* ethDst = "02:00:00:00:01:01";
    const char* srcIp = "192.0.2.254";
    const char* dstIp = "192.0.2.10";
    size_t dataLen = 64;
    size_t padTo = 0;
};

inline wire::Packet echoFrame(const EchoFrame& f)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress(f.ethSrc), wire::MacAddress(f.ethDst), 0x0800);
    p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address(f.srcIp), wire::IPv4Address(f.dstIp));
    p.emplaceLayer<wire::IcmpLayer>(f.type, f.id, f.seq, 0, std::vector<uint8_t>(f.dataLen, 0x61));
    return received(p, f.padTo);
}

inline std::string macText(const uint8_t* m)
{
    return wire::MacAddress(m).toString();
}

inline uint32_t ip(const char* text)
{
    return wire::IPv4Address(text).toNetwork();
}

inline tDevSet dev(int users, int timeout = 3000)
{
    tDevSet d;
    d.user_count = users;
    d.couser_count = users;
    d.usloop = 0;
    d.max_time = 1;
    d.timeout = timeout;
    // Ticks are driven by hand.
    d.send_inval = 3600 * 1000;
    return d;
}

// Ethernet and IPv4 records for user i: MAC 02:00:00:00:01:(i+1), IP
// 192.0.2.(10+i), talking to 02:00:00:00:00:fe at 192.0.2.254.
inline std::shared_ptr<DataSetLayer> ipChain(tDataSet* top)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:00:00:00:01:01", 1, 1000);
    eth->dst = tMacAddr("02:00:00:00:00:fe", 0, 1);
    auto* ipv4 = new tIPv4Set();
    ipv4->src = tIpAddr("192.0.2.10", 1, 200);
    ipv4->dst = tIpAddr("192.0.2.254", 0, 1);
    chain->appendLayer(eth);
    chain->appendLayer(ipv4);
    chain->appendLayer(top);
    return chain;
}

}  // namespace pkttest
