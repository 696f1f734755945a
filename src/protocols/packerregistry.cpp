#include "protocols/packerregistry.h"

#include "protocols/arppktlayer.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/igmppktlayer.h"
#include "protocols/pingpktlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/udppktlayer.h"
#include "records/protoset.h"

namespace protocols {

namespace {

template <class Packer>
void add(unsigned short proto)
{
    tProtoSet::registerLayer(proto, []() -> std::shared_ptr<PacketLayer> { return std::make_shared<Packer>(); });
}

}  // namespace

void registerPackers()
{
    add<ArpPktLayer>(PROTO_ARP);
    add<PingPktLayer>(PROTO_ICMP);
    add<UdpPktLayer>(PROTO_UDP);
    add<DhcpPktLayer>(PROTO_DHCPV4);
    add<PPPoEPktLayer>(PROTO_PPPOE);
    add<IgmpPktLayer>(PROTO_IGMP);
}

}  // namespace protocols
