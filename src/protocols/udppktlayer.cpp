#include "protocols/udppktlayer.h"

#include <cstring>

#include "protocols/arpbridge.h"
#include "protocols/arppktlayer.h"
#include "records/protoset.h"

void Udp_User::DoneBrigeUser(PktUser* other, bool ok)
{
    // The other user is the ARP bridge's, made by another packer.
    auto* arp = dynamic_cast<ARP_User*>(other);
    if (!ok || !arp) return;
    std::memcpy(peer_mac, arp->replied_mac, 6);
    state = PS_BRIGE_FINISH;
}

void Udp_User::copyOther(const PktUser* from)
{
    // copyState may be handed any user: only a UDP user's ports are taken.
    if (auto* u = dynamic_cast<const Udp_User*>(from)) {
        src_port = u->src_port;
        dst_port = u->dst_port;
    }
}

void Udp_User::writeOther(std::vector<uint8_t>& image) const
{
    if (image.size() < kImageSize) image.resize(kImageSize, 0);
    std::memcpy(&image[254], &src_port, 2);
    std::memcpy(&image[256], &dst_port, 2);
}

bool Udp_User::readOther(const uint8_t* data, size_t size)
{
    if (size < kImageSize) return false;
    std::memcpy(&src_port, data + 254, 2);
    std::memcpy(&dst_port, data + 256, 2);
    return true;
}

UdpPktLayer::UdpPktLayer() : tPacker(PROTO_UDP) {}

UdpPktLayer::~UdpPktLayer()
{
    Stop();
}

bool UdpPktLayer::setUser(Udp_User& user, int index, const tDataSet* layer)
{
    if (tPacker::setUser(user, index, layer)) return true;
    auto* udp = tUdpSet::of(layer);
    if (!udp) return false;
    if (user.state != PS_INIT) return true;
    user.wait_reply = 0;
    user.src_port = uint16_t(udp->src_port.At(index));
    user.dst_port = uint16_t(udp->dst_port.At(index));
    return true;
}

BridgeProject* UdpPktLayer::addBridge(Udp_User& user, const tPortSet& port)
{
    return new ArpBridge(user, port, bridgeLink_);
}
