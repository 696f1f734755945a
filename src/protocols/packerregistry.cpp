#include "protocols/packerregistry.h"

#include "protocols/arppktlayer.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/igmppktlayer.h"
#include "protocols/pingpktlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/udppktlayer.h"
#include "records/protoset.h"

namespace protocols {

void registerPackers()
{
    tProtoSet::registerLayer(PROTO_ARP, []() -> std::shared_ptr<PacketLayer> {
        return std::make_shared<ArpPktLayer>();
    });
    tProtoSet::registerLayer(PROTO_ICMP, []() -> std::shared_ptr<PacketLayer> {
        return std::make_shared<PingPktLayer>();
    });
    tProtoSet::registerLayer(PROTO_UDP, []() -> std::shared_ptr<PacketLayer> {
        return std::make_shared<UdpPktLayer>();
    });
    tProtoSet::registerLayer(PROTO_DHCPV4, []() -> std::shared_ptr<PacketLayer> { return std::make_shared<DhcpPktLayer>(); });
    tProtoSet::registerLayer(PROTO_PPPOE, []() -> std::shared_ptr<PacketLayer> { return std::make_shared<PPPoEPktLayer>(); });
    tProtoSet::registerLayer(PROTO_IGMP, []() -> std::shared_ptr<PacketLayer> {
        return std::make_shared<IgmpPktLayer>();
    });
}

}  // namespace protocols
