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
    auto* arp = dynamic_cast<ARP_User*>(other);
    if (!ok || !arp) return;
    std::memcpy(peer_mac, arp->replied_mac, 6);
    state = PS_BRIGE_FINISH;
}

void Ping_User::copyOther(const PktUser* from)
{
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

PingPktLayer::PingPktLayer() : PacketLayer(PROTO_ICMP) {}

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
    return PacketLayer::setDesc(desc);
}

PktUser* PingPktLayer::GetInitUser(PktUser* from)
{
    if (!from) return new Ping_User();
    if (auto* p = dynamic_cast<Ping_User*>(from)) return new Ping_User(*p);
    auto* u = new Ping_User();
    u->copyState(from);
    return u;
}

void PingPktLayer::CopyUser(PktUser* to, PktUser* from)
{
    if (to && from) to->copyState(from);
}

bool PingPktLayer::SetPktUser(PktUser* user, int index, const tDataSet* layer)
{
    if (PacketLayer::SetPktUser(user, index, layer)) return true;
    auto* icmp = dynamic_cast<const tICMPSet*>(layer);
    auto* u = dynamic_cast<Ping_User*>(user);
    if (!icmp || !u) return false;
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

wire::Packet* PingPktLayer::UpdatePacket(PktUser* user)
{
    wire::Packet* packet = PacketLayer::UpdatePacket(user);
    auto* u = dynamic_cast<Ping_User*>(user);
    // The record may have cut the data to fit the MTU: keep what really goes out.
    if (packet && u)
        if (auto* icmp = packet->getLayer<wire::IcmpLayer>()) u->data_len = int32_t(icmp->echoData().size());
    return packet;
}

void PingPktLayer::SetUserBeforeSend(PktUser* user)
{
    if (auto* u = dynamic_cast<Ping_User*>(user)) u->send_time = PktUser::GetCurTime();
}

BridgeProject* PingPktLayer::AddBridge(PktUser* user, const tPortSet& port)
{
    if (!user) return nullptr;
    return new ArpBridge(*user, port, bridgeLink_);
}

bool PingPktLayer::ParseUser(PktUser* user, wire::Layer* layer)
{
    if (layer->protocol() == wire::ProtocolType::IPv4) {
        if (!PacketLayer::ParseUser(user, layer)) return false;
        // Only the peer we asked answers for us.
        return std::memcmp(layer->data() + 12, &user->peer_ip, 4) == 0;
    }
    if (PacketLayer::ParseUser(user, layer)) return true;
    auto* icmp = dynamic_cast<wire::IcmpLayer*>(layer);
    auto* u = dynamic_cast<Ping_User*>(user);
    if (!icmp || !u || icmp->dataLen() < wire::IcmpLayer::kHeaderLen) return false;
    if (!icmp->isEchoReply() || icmp->code() != 0) return false;
    if (icmp->echoId() != uint16_t(u->identifier) || icmp->echoSequence() != uint16_t(u->sequence)) return false;
    const uint64_t now = PktUser::GetCurTime();
    u->rtt = now > u->send_time ? float(double(now - u->send_time) / 1e6) : 0.0f;
    u->recv_len = uint32_t(icmp->echoData().size());
    UpdateSuccedUser(u, true);
    return true;
}
