#include "records/protoset.h"

#include <map>
#include <mutex>

tPacketSet::tPacketSet(std::queue<unsigned short> layers) : upper(0), lower(0) {
    if (layers.empty()) return;
    lower = layers.front() == PROTO_ETHERNET ? 1 : 0;
    layers.pop();
    if (layers.empty()) return;
    upper = layers.front() == PROTO_IPV4 ? 1 : 0;
}

std::string tPacketSet::upperName(int upper) {
    switch (upper) {
        case 1: return "IPv4";
        case 2: return "IPv6";
        case 3: return "IPv4 & IPv6";
        default: return "None";
    }
}

// Stored project files carry this spelling of the link name.
std::string tPacketSet::lowerName(int lower) { return lower == 1 ? "Etherent" : "None"; }

std::string tPacketSet::upperName() const { return upperName(upper); }
std::string tPacketSet::lowerName() const { return lowerName(lower); }

void tPacketSet::fromName(std::string const& lowerText, std::string const& upperText) {
    if (lowerText == "None") lower = 0;
    else if (lowerText == "Etherent") lower = 1;
    for (int u = 0; u <= 3; ++u)
        if (upperText == upperName(u)) upper = u;
}

std::queue<unsigned short> tPacketSet::genPacket() const {
    std::queue<unsigned short> q;
    if (lower == 1) q.push(PROTO_ETHERNET);
    if (upper == 1) q.push(PROTO_IPV4);
    return q;
}

bool tPacketSet::checkSet(std::string&) const { return true; }

tProtoSet::tProtoSet(unsigned short number) : proto(number) {
    if (number == PROTO_ARP || number == PROTO_PPPOE) packet = tPacketSet(0, 1);
}

std::string tProtoSet::name(unsigned short number) {
    switch (number) {
        case PROTO_ETHERNET: return "Ethernet";
        case PROTO_IPV4: return "IPv4";
        case PROTO_ICMP: return "ICMP";
        case PROTO_UDP: return "UDP";
        case PROTO_TCP: return "TCP";
        case PROTO_DHCPV4: return "DHCPv4";
        case PROTO_ARP: return "ARP";
        case PROTO_PPPOE: return "PPPoE";
        case PROTO_IGMP: return "IGMP";
        default: return "Unsupported";
    }
}

void tProtoSet::fromName(std::string const& protocol, std::string const& upperText,
                         std::string const& lowerText) {
    if (protocol == "Undefined") {
        proto = PROTO_UNDEFINED;
    } else {
        for (unsigned short n = PROTO_ETHERNET; n <= PROTO_IGMP; ++n)
            if (protocol == name(n)) proto = n;
    }
    packet.fromName(lowerText, upperText);
}

bool tProtoSet::checkSet(std::string& error) const {
    if (proto >= PROTO_ETHERNET && proto <= PROTO_IGMP) return true;
    error = "未设置协议或设置的协议不支持";
    return false;
}

std::queue<unsigned short> tProtoSet::buildRules() {
    std::queue<unsigned short> own;
    switch (proto) {
        case PROTO_ICMP: packet = tPacketSet(1, 1); own.push(PROTO_ICMP); break;
        case PROTO_UDP: packet = tPacketSet(1, 1); own.push(PROTO_UDP); break;
        case PROTO_DHCPV4:
            packet = tPacketSet(1, 1);
            own.push(PROTO_UDP);
            own.push(PROTO_DHCPV4);
            break;
        case PROTO_ARP: packet = tPacketSet(0, 1); own.push(PROTO_ARP); break;
        case PROTO_PPPOE: packet = tPacketSet(0, 1); own.push(PROTO_PPPOE); break;
        case PROTO_IGMP: packet = tPacketSet(1, 1); own.push(PROTO_IGMP); break;
        default: break;
    }
    return own;
}

void tProtoSet::rulePackets(std::queue<unsigned short>& out) {
    std::queue<unsigned short> own = buildRules();
    std::queue<unsigned short> q = packet.genPacket();
    while (!own.empty()) {
        q.push(own.front());
        own.pop();
    }
    out = std::move(q);
}

void tProtoSet::genPackets(std::queue<unsigned short>& out, tPacketSet const& p) {
    setPacket(p);
    rulePackets(out);
}

namespace {
std::mutex& factoryLock() {
    static std::mutex m;
    return m;
}
std::map<unsigned short, tProtoSet::LayerFactory>& factories() {
    static std::map<unsigned short, tProtoSet::LayerFactory> table;
    return table;
}
}  // namespace

void tProtoSet::registerLayer(unsigned short number, LayerFactory factory) {
    std::lock_guard<std::mutex> g(factoryLock());
    if (factory) factories()[number] = factory;
    else factories().erase(number);
}

std::shared_ptr<PacketLayer> tProtoSet::allocLayer() const {
    LayerFactory f = nullptr;
    {
        std::lock_guard<std::mutex> g(factoryLock());
        auto it = factories().find(proto);
        if (it != factories().end()) f = it->second;
    }
    return f ? f() : std::shared_ptr<PacketLayer>();
}
