#include "protocols/arppktlayer.h"

#include <cstring>

#include "protocols/arpset.h"
#include "records/protoset.h"
#include "wire/arplayer.h"

void ARP_User::copyOther(const PktUser* from)
{
    if (auto* a = dynamic_cast<const ARP_User*>(from)) {
        replied_ip = a->replied_ip;
        std::memcpy(replied_mac, a->replied_mac, 6);
    }
}

void ARP_User::writeOther(std::vector<uint8_t>& image) const
{
    if (image.size() < kImageSize) image.resize(kImageSize, 0);
    std::memcpy(&image[kRepliedIpAt], &replied_ip, 4);
    std::memcpy(&image[kRepliedMacAt], replied_mac, 6);
}

bool ARP_User::readOther(const uint8_t* data, size_t size)
{
    if (size < kImageSize) return false;
    std::memcpy(&replied_ip, data + kRepliedIpAt, 4);
    std::memcpy(replied_mac, data + kRepliedMacAt, 6);
    return true;
}

ArpPktLayer::ArpPktLayer() : PacketLayer(PROTO_ARP) {}

ArpPktLayer::~ArpPktLayer()
{
    Stop();
}

PktUser* ArpPktLayer::GetInitUser(PktUser* from)
{
    if (!from) return new ARP_User();
    if (auto* a = dynamic_cast<ARP_User*>(from)) return new ARP_User(*a);
    auto* u = new ARP_User();
    u->copyState(from);
    return u;
}

void ArpPktLayer::CopyUser(PktUser* to, PktUser* from)
{
    if (to && from) to->copyState(from);
}

bool ArpPktLayer::SetPktUser(PktUser* user, int index, const tDataSet* layer)
{
    if (PacketLayer::SetPktUser(user, index, layer)) return true;
    auto* arp = dynamic_cast<const tARPSet*>(layer);
    if (!arp || !user) return false;
    user->own_ip = arp->sender_ip.At(index);
    user->peer_ip = arp->target_ip.At(index);
    // Replies come to our own MAC, and their sender MAC is the peer's.
    user->addAttr(PROTO_ETHERNET, true, true);
    return true;
}

bool ArpPktLayer::ParseUser(PktUser* user, wire::Layer* layer)
{
    if (PacketLayer::ParseUser(user, layer)) return true;
    if (layer->protocol() != wire::ProtocolType::Arp || layer->dataLen() < wire::ArpLayer::kHeaderLen)
        return false;
    auto* u = dynamic_cast<ARP_User*>(user);
    if (!u) return false;
    const uint8_t* d = layer->data();
    const uint16_t opcode = uint16_t(d[6] << 8 | d[7]);
    const uint16_t ptype = uint16_t(d[2] << 8 | d[3]);
    if (opcode != wire::ArpLayer::Reply || ptype != 0x0800) return false;
    // The answer must come from the address asked for, and be meant for ours:
    // a reply to another host's question says nothing about this user.
    if (std::memcmp(d + 14, &u->peer_ip, 4) != 0) return false;
    if (std::memcmp(d + 24, &u->own_ip, 4) != 0) return false;
    std::memcpy(&u->replied_ip, d + 14, 4);
    std::memcpy(u->replied_mac, d + 8, 6);
    UpdateSuccedUser(u, true);
    return true;
}
