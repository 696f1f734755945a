#include "protocols/pingpktlayer.h"

#include <cmath>
#include <cstring>

#include "engine/protocolhandler.h"
#include "protocols/arpbridge.h"
#include "protocols/arppktlayer.h"
#include "records/protoset.h"
#include "wire/icmplayer.h"
#include "wire/packet.h"

namespace {
template <class T>
void put(std::vector<uint8_t>& img, size_t at, T v)
{
    std::memcpy(&img[at], &v, sizeof v);
}
template <class T>
T get(const uint8_t* data, size_t at)
{
    T v;
    std::memcpy(&v, data + at, sizeof v);
    return v;
}
}  // namespace

std::string Ping_User::ProcStr() const
{
    if (state == PS_BRIGE_INIT || state == PS_BRIGE_PROCESS || state == PS_BRIGE_FINISH) return "SEND ARP";
    return "PING";
}

void Ping_User::DoneBrigeUser(PktUser* other, bool ok)
{
    // The other user is the ARP bridge's, made by another packer.
    auto* arp = dynamic_cast<ARP_User*>(other);
    if (!ok || !arp) return;
    std::memcpy(peer_mac, arp->replied_mac, 6);
    state = PS_BRIGE_FINISH;
}

void Ping_User::copyOther(const PktUser* from)
{
    // copyState may be handed any user: only a ping user's counts are taken.
    if (auto* p = dynamic_cast<const Ping_User*>(from)) {
        identifier = p->identifier;
        sequence = p->sequence;
        data_len = p->data_len;
        recv_len = p->recv_len;
        send_time = p->send_time;
        rtt = p->rtt;
        link_mtu = p->link_mtu;
    }
}

void Ping_User::writeOther(std::vector<uint8_t>& image) const
{
    if (image.size() < kImageSize) image.resize(kImageSize, 0);
    put(image, 256, identifier);
    put(image, 260, sequence);
    put(image, 264, data_len);
    put(image, 268, recv_len);
    put(image, 272, send_time);
    put(image, 280, rtt);
}

bool Ping_User::readOther(const uint8_t* data, size_t size)
{
    if (size < kImageSize) return false;
    const int32_t len = get<int32_t>(data, 264);
    const float t = get<float>(data, 280);
    if (len < 0 || !std::isfinite(t) || t < 0) return false;
    identifier = get<uint32_t>(data, 256) & 0xFFFF;
    sequence = get<uint32_t>(data, 260) & 0xFFFF;
    data_len = len;
    recv_len = get<uint32_t>(data, 268);
    send_time = get<uint64_t>(data, 272);
    rtt = t;
    return true;
}

PingPktLayer::PingPktLayer() : tPacker(PROTO_ICMP) {}

PingPktLayer::~PingPktLayer()
{
    Stop();
}

bool PingPktLayer::setDesc(const std::string& desc)
{
    if (mtu_ <= 0) {
        tPortFacts facts;
        if (ProtocolHandler::instance()->GetPortFacts(desc, facts) && facts.mtu > 0) mtu_ = facts.mtu;
    }
    return tPacker::setDesc(desc);
}

bool PingPktLayer::setUser(Ping_User& user, int index, const tDataSet* layer)
{
    if (tPacker::setUser(user, index, layer)) return true;
    auto* icmp = tICMPSet::of(layer);
    if (!icmp) return false;
    Ping_User* u = &user;
    // Replies must be addressed to this user, at its MAC and its IP.
    u->addAttr(PROTO_ETHERNET, true, false);
    u->addAttr(PROTO_IPV4, true, false);
    if (mtu_ > 0) u->link_mtu = mtu_;
    if (u->state != PS_INIT) return true;
    u->step = 8;
    u->state = PS_BRIGE_INIT;
    u->identifier = icmp->identifier.At(index) & 0xFFFF;
    u->sequence = icmp->sequence.At(index) & 0xFFFF;
    u->data_len = icmp->data_len;
    u->rtt = 0;
    return true;
}

wire::Packet* PingPktLayer::updatePacket(Ping_User& user)
{
    wire::Packet* packet = tPacker::updatePacket(user);
    // The record may have cut the data to fit the MTU: keep what really goes out.
    if (packet)
        if (auto* icmp = packet->getLayer<wire::IcmpLayer>()) user.data_len = int32_t(icmp->echoData().size());
    return packet;
}

void PingPktLayer::beforeSend(Ping_User& user)
{
    user.send_time = PktUser::GetCurTime();
}

BridgeProject* PingPktLayer::addBridge(Ping_User& user, const tPortSet& port)
{
    return new ArpBridge(user, port, bridgeLink_);
}

bool PingPktLayer::parseUser(Ping_User& user, wire::Layer* layer)
{
    if (layer->protocol() == wire::ProtocolType::IPv4) {
        if (!tPacker::parseUser(user, layer)) return false;
        // Only the peer we asked answers for us.
        return std::memcmp(layer->data() + 12, &user.peer_ip, 4) == 0;
    }
    if (tPacker::parseUser(user, layer)) return true;
    if (layer->protocol() != wire::ProtocolType::Icmp) return false;
    auto* icmp = static_cast<wire::IcmpLayer*>(layer);
    Ping_User* u = &user;
    if (icmp->dataLen() < wire::IcmpLayer::kHeaderLen) return false;
    if (!icmp->isEchoReply() || icmp->code() != 0) return false;
    if (icmp->echoId() != uint16_t(u->identifier) || icmp->echoSequence() != uint16_t(u->sequence)) return false;
    const uint64_t now = PktUser::GetCurTime();
    u->rtt = now > u->send_time ? float(double(now - u->send_time) / 1e6) : 0.0f;
    u->recv_len = uint32_t(icmp->echoData().size());
    UpdateSuccedUser(u, true);
    return true;
}
