// The record factory knows every protocol record once they are registered,
// and a template rebuilt for another stack keeps the records that stay.
#include "protocols/recordregistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <queue>
#include <typeinfo>

#include "protocols/arpset.h"
#include "protocols/dhcpset.h"
#include "protocols/icmpset.h"
#include "protocols/igmpset.h"
#include "protocols/pppoeset.h"
#include "protocols/udpset.h"
#include "records/adapterlookup.h"
#include "records/datasetlayer.h"

namespace {

int fakeMac(std::string const& d, unsigned char* out) {
    if (d != "veth-lab") return 0;
    const unsigned char m[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0x01};
    std::memcpy(out, m, 6);
    return 6;
}
std::string fakeIp(std::string const& d) { return d == "veth-lab" ? "192.0.2.1" : ""; }

std::queue<unsigned short> stack(std::initializer_list<unsigned short> n) {
    std::queue<unsigned short> q;
    for (auto v : n) q.push(v);
    return q;
}

TEST(RecordRegistry, EveryProtocolGetsItsOwnRecord) {
    protocols::registerRecords();
    protocols::registerRecords();  // again: nothing changes
    struct Case {
        int number;
        std::type_info const& type;
        size_t size;
    };
    const Case cases[] = {
        {7, typeid(tICMPSet), 104},  {8, typeid(tUdpSet), 352},    {10, typeid(tDHCPSet), 5528},
        {11, typeid(tARPSet), 464},  {12, typeid(tPPPoESet), 4808}, {13, typeid(tIGMPSet), 264},
    };
    for (auto const& c : cases) {
        for (const char* adapter : {static_cast<const char*>(nullptr), "veth-lab"}) {
            std::unique_ptr<tDataSet> r(DataSetLayer::newDataSet(c.number, adapter));
            ASSERT_NE(r, nullptr) << c.number;
            EXPECT_EQ(typeid(*r), c.type) << c.number;
            EXPECT_EQ(r->proto, c.number);
            EXPECT_EQ(r->struct_size(), c.size);
            EXPECT_EQ(r->storeImage().size(), c.size);
        }
    }
    EXPECT_EQ(DataSetLayer::newDataSet(9, nullptr), nullptr);
    EXPECT_EQ(DataSetLayer::newDataSet(14, nullptr), nullptr);
}

TEST(RecordRegistry, AdapterDefaultsReachTheRecords) {
    protocols::registerRecords();
    records::setAdapterLookup({fakeMac, fakeIp});
    std::unique_ptr<tDataSet> arp(DataSetLayer::newDataSet(11, "veth-lab"));
    std::unique_ptr<tDataSet> dhcp(DataSetLayer::newDataSet(10, "veth-lab"));
    records::useAdapterInventory();
    auto* a = dynamic_cast<tARPSet*>(arp.get());
    auto* d = dynamic_cast<tDHCPSet*>(dhcp.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a->target_ip.addr(0), "192.0.2.1");
    EXPECT_EQ(a->sender_ip.addr(0), "192.0.2.14");
    EXPECT_EQ(d->chaddr.addr(0), "02:42:C0:00:02:0E");
    EXPECT_EQ(d->opt_count, 5);
}

TEST(RecordRegistry, RebuiltTemplateKeepsTheRecordsThatStay) {
    protocols::registerRecords();
    DataSetLayer chain;
    chain.buildLayers(stack({5, 6, 8, 10}), nullptr);
    ASSERT_EQ(chain.layerCount(), 4);
    auto* udp = dynamic_cast<tUdpSet*>(chain.getLayer(8));
    ASSERT_NE(udp, nullptr);
    udp->setPayload("kept");
    chain.buildLayers(stack({5, 6, 8}), nullptr);
    ASSERT_EQ(chain.layerCount(), 3);
    udp = dynamic_cast<tUdpSet*>(chain.getLayer(8));
    ASSERT_NE(udp, nullptr);
    EXPECT_STREQ(udp->getPayload(), "kept");
    chain.buildLayers(stack({5, 12}), nullptr);
    ASSERT_EQ(chain.layerCount(), 2);
    EXPECT_NE(dynamic_cast<tPPPoESet*>(chain.getLayerByIndex(1)), nullptr);
    EXPECT_EQ(chain.toString(tTreeIndex(1, nullptr)), "PPPoE Discovery");
}

}  // namespace
