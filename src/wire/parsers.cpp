#include "wire/parsers.h"

#include <atomic>
#include <map>
#include <mutex>

#include "wire/arplayer.h"
#include "wire/dhcplayer.h"
#include "wire/dnslayer.h"
#include "wire/httplayer.h"
#include "wire/icmplayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/pppoelayer.h"
#include "wire/udplayer.h"
#include "wire/vlanlayer.h"

namespace wire {

namespace {

struct CustomEtherTypes {
    std::atomic<bool> any{false};  // frames of our own kinds never take the lock
    std::mutex lock;
    std::map<uint16_t, EtherTypeParser> parsers;
};

CustomEtherTypes& customEtherTypes()
{
    static CustomEtherTypes table;
    return table;
}

std::unique_ptr<Layer> parseCustomEtherType(uint16_t etherType, const LayerSpan& rest)
{
    CustomEtherTypes& t = customEtherTypes();
    if (!t.any.load(std::memory_order_acquire))
        return nullptr;
    EtherTypeParser parser = nullptr;
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.parsers.find(etherType);
        if (it != t.parsers.end())
            parser = it->second;
    }
    return parser ? parser(rest) : nullptr;
}

}  // namespace

void registerEtherTypeParser(uint16_t etherType, EtherTypeParser parser)
{
    CustomEtherTypes& t = customEtherTypes();
    std::lock_guard<std::mutex> g(t.lock);
    if (parser)
        t.parsers[etherType] = parser;
    else
        t.parsers.erase(etherType);
    t.any.store(!t.parsers.empty(), std::memory_order_release);
}

std::unique_ptr<Layer> parseByEtherType(uint16_t etherType, const LayerSpan& rest)
{
    switch (etherType) {
    case 0x8100:
    case 0x88A8:
    case 0x9100:
        return VlanLayer::parse(rest);
    case 0x0800:
        return IPv4Layer::parse(rest);
    case 0x0806:
        return ArpLayer::parse(rest);
    case 0x8863:
        return PppoeDiscoveryLayer::parse(rest);
    case 0x8864:
        return PppoeSessionLayer::parse(rest);
    default:
        return parseCustomEtherType(etherType, rest);
    }
}

std::unique_ptr<Layer> parseByIpProtocol(uint8_t protocol, const LayerSpan& rest)
{
    switch (protocol) {
    case 1:
        return IcmpLayer::parse(rest);
    case 2:
        return IgmpLayer::parse(rest);
    case 17:
        return UdpLayer::parse(rest);
    default:
        return nullptr;
    }
}

std::unique_ptr<Layer> parseByUdpPorts(uint16_t srcPort, uint16_t dstPort, const LayerSpan& rest)
{
    auto either = [&](uint16_t port) { return srcPort == port || dstPort == port; };
    if (either(67) || either(68))
        return DhcpLayer::parse(rest);
    if (either(53))
        return DnsLayer::parse(rest);
    if (dstPort == 80)
        return HttpRequestLayer::parse(rest);
    return nullptr;
}

uint16_t etherTypeOf(const Layer* layer)
{
    if (!layer)
        return 0;
    switch (layer->protocol()) {
    case ProtocolType::Vlan: return 0x8100;
    case ProtocolType::IPv4: return 0x0800;
    case ProtocolType::Arp: return 0x0806;
    case ProtocolType::PppoeDiscovery: return 0x8863;
    case ProtocolType::PppoeSession: return 0x8864;
    default: return 0;
    }
}

}  // namespace wire
