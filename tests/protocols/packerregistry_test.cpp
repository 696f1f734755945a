// Each emulation's protocol number makes its own packer once the packers are
// registered; protocols without an emulation make none.
#include "protocols/packerregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "protocols/arppktlayer.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/igmppktlayer.h"
#include "protocols/pingpktlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/udppktlayer.h"
#include "records/protoset.h"

namespace {

TEST(PackerRegistry, EveryEmulationGetsItsOwnPacker)
{
    protocols::registerPackers();
    protocols::registerPackers();  // again: nothing changes
    struct Case {
        unsigned short proto;
        const std::type_info& type;
    };
    const Case cases[] = {
        {PROTO_ARP, typeid(ArpPktLayer)},       {PROTO_ICMP, typeid(PingPktLayer)},
        {PROTO_UDP, typeid(UdpPktLayer)},       {PROTO_DHCPV4, typeid(DhcpPktLayer)},
        {PROTO_PPPOE, typeid(PPPoEPktLayer)},   {PROTO_IGMP, typeid(IgmpPktLayer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proto);
        std::shared_ptr<PacketLayer> a = tProtoSet(c.proto).allocLayer();
        std::shared_ptr<PacketLayer> b = tProtoSet(c.proto).allocLayer();
        ASSERT_TRUE(a);
        EXPECT_EQ(typeid(*a), c.type);
        EXPECT_NE(a, b) << "every project gets a packer of its own";
    }
    for (unsigned short proto : {PROTO_ETHERNET, PROTO_IPV4})
        EXPECT_FALSE(tProtoSet(proto).allocLayer()) << proto;
}

}  // namespace
