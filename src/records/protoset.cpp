#include "records/protoset.h"

#include "records/protodesc.h"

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
    auto d = records::findProtocol(number);
    if (d && d->forcesPacket) packet = d->packet;
}

std::string tProtoSet::name(unsigned short number) {
    auto d = records::findProtocol(number);
    return d && !d->name.empty() ? d->name : "Unsupported";
}

bool tProtoSet::knownName(std::string const& name) {
    auto d = records::findProtocol(name);
    return d && d->selectable();
}

void tProtoSet::fromName(std::string const& protocol, std::string const& upperText,
                         std::string const& lowerText) {
    if (protocol == "Undefined") {
        proto = PROTO_UNDEFINED;
    } else {
        auto d = records::findProtocol(protocol);
        if (d && d->selectable()) proto = d->number;
    }
    packet.fromName(lowerText, upperText);
}

bool tProtoSet::checkSet(std::string& error) const {
    auto d = records::findProtocol(proto);
    if (d && d->selectable()) return true;
    error = "未设置协议或设置的协议不支持";
    return false;
}

std::queue<unsigned short> tProtoSet::buildRules() {
    std::queue<unsigned short> own;
    auto d = records::findProtocol(proto);
    if (!d) return own;
    if (d->forcesPacket) packet = d->packet;
    for (unsigned short n : d->ownLayers) own.push(n);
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

void tProtoSet::registerLayer(unsigned short number, LayerFactory factory) {
    records::setPackerStandIn(number, factory);
}

std::shared_ptr<PacketLayer> tProtoSet::allocLayer() const {
    LayerFactory f = records::packerFactory(proto);
    return f ? f() : std::shared_ptr<PacketLayer>();
}
