#include "protocols/arppktlayer.h"

#include <cstring>

#include "protocols/arpset.h"
#include "records/protoset.h"
#include "wire/arplayer.h"

void ARP_User::copyOther(const PktUser* from)
{
    // copyState may be handed any user (a bridge's too): only an ARP user's reply is taken.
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

ArpPktLayer::ArpPktLayer() : tPacker(PROTO_ARP) {}

ArpPktLayer::~ArpPktLayer()
{
    Stop();
}

bool ArpPktLayer::setUser(ARP_User& user, int index, const tDataSet* layer)
{
    if (tPacker::setUser(user, index, layer)) return true;
    auto* arp = tARPSet::of(layer);
    if (!arp) return false;
    user.own_ip = arp->sender_ip.At(index);
    user.peer_ip = arp->target_ip.At(index);
    // Replies come to our own MAC, and their sender MAC is the peer's.
    user.addAttr(PROTO_ETHERNET, true, true);
    return true;
}

bool ArpPktLayer::parseUser(ARP_User& user, wire::Layer* layer)
{
    if (tPacker::parseUser(user, layer)) return true;
    if (layer->protocol() != wire::ProtocolType::Arp || layer->dataLen() < wire::ArpLayer::kHeaderLen)
        return false;
    ARP_User* u = &user;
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
