#include "protocols/udppktlayer.h"

#include <cstring>

#include "protocols/arpbridge.h"
#include "protocols/arppktlayer.h"
#include "records/protoset.h"

void Udp_User::DoneBrigeUser(PktUser* other, bool ok)
{
    auto* arp = dynamic_cast<ARP_User*>(other);
    if (!ok || !arp) return;
    std::memcpy(peer_mac, arp->replied_mac, 6);
    state = PS_BRIGE_FINISH;
}

void Udp_User::copyOther(const PktUser* from)
{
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

UdpPktLayer::UdpPktLayer() : PacketLayer(PROTO_UDP) {}

UdpPktLayer::~UdpPktLayer()
{
    Stop();
}

PktUser* UdpPktLayer::GetInitUser(PktUser* from)
{
    if (!from) return new Udp_User();
    if (auto* u = dynamic_cast<Udp_User*>(from)) return new Udp_User(*u);
    auto* u = new Udp_User();
    u->copyState(from);
    return u;
}

void UdpPktLayer::CopyUser(PktUser* to, PktUser* from)
{
    if (to && from) to->copyState(from);
}

bool UdpPktLayer::ParseUser(PktUser* user, wire::Layer* layer)
{
    return PacketLayer::ParseUser(user, layer);
}

bool UdpPktLayer::SetPktUser(PktUser* user, int index, const tDataSet* layer)
{
    if (PacketLayer::SetPktUser(user, index, layer)) return true;
    auto* udp = dynamic_cast<const tUdpSet*>(layer);
    auto* u = dynamic_cast<Udp_User*>(user);
    if (!udp || !u) return false;
    if (u->state != PS_INIT) return true;
    u->wait_reply = 0;
    u->src_port = uint16_t(udp->src_port.At(index));
    u->dst_port = uint16_t(udp->dst_port.At(index));
    return true;
}

BridgeProject* UdpPktLayer::AddBridge(PktUser* user, const tPortSet& port)
{
    if (!user) return nullptr;
    return new ArpBridge(*user, port, bridgeLink_);
}
