#include "protocols/protonumbers.h"
#include "records/adapterlookup.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

TEST(DataSet, FormatString) {
    const struct {
        int value;
        unsigned short code;
        const char* text;
    } cases[] = {
        {0x0800, 0x12, "0x0008"}, {-1, 0, "-1"}, {300, 1, "0x2C"}, {300, 2, "0x012C"},
        {0x12345678, 4, "0x12345678"}, {0x12345678, 0x14, "0x78563412"},
        {-2, 8, "0x0000000000000000"}, {0x01000000, 0x10, "1"}, {-1, 0x10, "4294967295"},
        {0x7F, 0x11, "0x7F"}, {-5, 3, "-5"}, {-1, 4, "0xFFFFFFFF"},
        {INT_MIN, 0x18, "0x0000000000000080"},
    };
    for (auto const& c : cases) {
        std::string expect = c.text;
        if (c.value == -2 && c.code == 8) expect = "0xFFFFFFFFFFFFFFFE";  // sign-extended
        EXPECT_EQ(tDataSet::formatString(c.value, c.code), expect) << c.value << " " << c.code;
    }
    EXPECT_EQ(tDataSet::pwdString("secret"), "******");
    EXPECT_EQ(tDataSet::pwdString(""), "");
    EXPECT_EQ(tDataSet::pwdString("\xE5\xAF\x86\xE7\xA0\x81"), "**");
}

// Counts live records so that tests can see what a chain frees.
struct Counted : tRecord<Counted> {
    static int live;
    explicit Counted(int n = 0) : tRecord(n) { ++live; }
    Counted(Counted const& o) : tRecord(o) { ++live; }
    Counted& operator=(Counted const&) = default;
    ~Counted() override { --live; }
    int payload = 0;
};
int Counted::live = 0;

TEST(DataSet, SetNextLayerFreesWhatItReplaces) {
    Counted::live = 0;
    {
        Counted base(5);
        base.setNextLayer(new Counted(6));
        base.next->setNextLayer(new Counted(7));
        EXPECT_EQ(Counted::live, 3);
        base.setNextLayer(new Counted(8));  // 6 and 7 are no longer reachable: both go
        EXPECT_EQ(Counted::live, 2);
        // A replacement that carries the old chain on keeps it.
        tDataSet* old = base.next;
        old->setNextLayer(new Counted(9));
        auto* fresh = new Counted(10);
        fresh->next = old->next;
        old->next = nullptr;
        base.next = old;
        base.setNextLayer(fresh);  // frees 8 alone; 9 hangs on fresh
        EXPECT_EQ(Counted::live, 3);
        EXPECT_EQ(base.next->next->proto, 9);
        base.setNextLayer(base.next);  // same record: nothing freed
        EXPECT_EQ(Counted::live, 3);
        DataSetLayer::deleteLayer(base.next);
        base.next = nullptr;
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(DataSet, CopyDataSetChecksTheSourceClass) {
    tEthernetSet e;
    tIPv4Set ip;
    ip.ttl = tIntGroup(9);
    tEthernetSet other;
    other.ether_type = 0x86DD;
    other.src = tMacAddr("02:00:00:00:00:01", 1, 5);
    EXPECT_EQ(e.copyDataSet(&ip), nullptr);
    EXPECT_EQ(e.ether_type, 0x0800);
    EXPECT_EQ(e.copyDataSet(&other), &e);
    EXPECT_TRUE(e == other);
    tDataSet plain(6);
    EXPECT_EQ(ip.copyDataSet(&plain), nullptr);
    EXPECT_EQ(ip.ttl.value, 9u);

    ip.options.emplace_back(7, "01020304", true);
    tDataSet* c = ip.copyDataSet();
    ASSERT_NE(dynamic_cast<tIPv4Set*>(c), nullptr);
    auto* copy = static_cast<tIPv4Set*>(c);
    EXPECT_TRUE(*copy == ip);
    copy->options[0].data[0] = 0xFF;  // deep copy of the option list
    EXPECT_EQ(ip.options[0].data[0], 1);
    delete c;
}

TEST(DataSet, ItemCheckVisitsEveryRow) {
    struct Picky : tRecord<Picky> {
        int bad = -2;
        mutable std::vector<int> seen;
        int itemCount(tTreeIndex const& p) const override { return p.isNull() ? 3 : 0; }
        bool fieldCheck(tTreeIndex const& p) const override {
            seen.push_back(p.index());
            return p.index() != bad;
        }
    } r;
    EXPECT_TRUE(r.itemCheck(tTreeIndex()));
    EXPECT_EQ(r.seen, (std::vector<int>{0, 1, 2, -1}));
    r.bad = 1;
    r.seen.clear();
    EXPECT_FALSE(r.itemCheck(tTreeIndex()));
    EXPECT_EQ(r.seen, (std::vector<int>{0, 1}));
}

std::queue<unsigned short> stack(std::initializer_list<unsigned short> n) {
    std::queue<unsigned short> q;
    for (auto v : n) q.push(v);
    return q;
}

tDataSet* makeArp(char const*) { return new Counted(PROTO_ARP); }
tDataSet* makeIcmp(char const*) { return new Counted(PROTO_ICMP); }

TEST(DataSetLayer, BuildLayersKeepsEditedRecords) {
    DataSetLayer::registerRecord(PROTO_ARP, &makeArp);
    DataSetLayer::registerRecord(PROTO_ICMP, &makeIcmp);
    Counted::live = 0;
    {
        DataSetLayer chain;
        chain.buildLayers(stack({5, 6, 7, 9}), nullptr);  // TCP has no record
        ASSERT_EQ(chain.layerCount(), 3);
        auto* eth = static_cast<tEthernetSet*>(chain.getFirstLayer());
        eth->ether_type = 0x88B5;
        EXPECT_EQ(Counted::live, 1);

        chain.buildLayers(stack({5, 11}), nullptr);
        ASSERT_EQ(chain.layerCount(), 2);
        EXPECT_EQ(static_cast<tEthernetSet*>(chain.getFirstLayer())->ether_type, 0x88B5);
        EXPECT_EQ(chain.getLayerByIndex(1)->proto, PROTO_ARP);
        EXPECT_EQ(chain.getLayer(PROTO_IPV4), nullptr);
        EXPECT_EQ(Counted::live, 1);  // the ICMP record was freed

        EXPECT_EQ(chain.getLayerByIndex(0), chain.getFirstLayer());
        EXPECT_EQ(chain.getLayerByIndex(7), nullptr);
        EXPECT_EQ(chain.getLayerByIndex(-1), nullptr);
        EXPECT_EQ(chain.indexOfLayer(chain.getLayerByIndex(1)), 1);
        EXPECT_EQ(chain.indexOfLayer(nullptr), -1);
        EXPECT_EQ(chain.toString(tTreeIndex(7)), "No Layer");
        EXPECT_EQ(chain.itemCount(tTreeIndex()), 2);
        EXPECT_EQ(chain.itemCount(tTreeIndex(0)), 3);
        EXPECT_EQ(chain.itemCount(tTreeIndex(5)), 0);
    }
    EXPECT_EQ(Counted::live, 0);
    DataSetLayer::registerRecord(PROTO_ARP, nullptr);
    DataSetLayer::registerRecord(PROTO_ICMP, nullptr);
}

TEST(DataSetLayer, SetLayerReplacesInPlace) {
    DataSetLayer chain;
    chain.buildLayers(stack({5, 6}), nullptr);
    tIPv4Set edited;
    edited.ttl = tIntGroup(1);
    tDataSet* top = chain.getLayerByIndex(1);
    chain.setLayer(&edited);
    EXPECT_NE(chain.getLayerByIndex(1), top);
    EXPECT_EQ(static_cast<tIPv4Set*>(chain.getLayerByIndex(1))->ttl.value, 1u);
    EXPECT_EQ(chain.getFirstLayer()->next, chain.getLayerByIndex(1));

    tEthernetSet eth;
    eth.ether_type = 0x0806;
    chain.setLayer(&eth);
    EXPECT_EQ(static_cast<tEthernetSet*>(chain.getFirstLayer())->ether_type, 0x0806);
    EXPECT_EQ(chain.getFirstLayer()->next, chain.getLayerByIndex(1));
    EXPECT_EQ(chain.layerCount(), 2);

    tDataSet udp(PROTO_UDP);
    chain.setLayer(&udp);  // no such layer: nothing changes
    EXPECT_EQ(chain.layerCount(), 2);

    tDataSet* alloc = chain.allocDataSet(PROTO_IPV4, nullptr);
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(alloc->next, nullptr);
    EXPECT_EQ(static_cast<tIPv4Set*>(alloc)->ttl.value, 1u);
    delete alloc;

    DataSetLayer* copy = DataSetLayer::copyLayer(chain.getFirstLayer());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->layerCount(), 2);
    EXPECT_NE(copy->getFirstLayer(), chain.getFirstLayer());
    delete copy;
    EXPECT_EQ(DataSetLayer::copyLayer(nullptr), nullptr);
    EXPECT_EQ(DataSetLayer::getLayer(chain.getFirstLayer()->next, PROTO_ETHERNET), nullptr);
}

TEST(DataSetLayer, NewDataSetWithoutRecordClass) {
    for (int n : {0, 4, 9, 14, 99, -1}) EXPECT_EQ(DataSetLayer::newDataSet(n, nullptr), nullptr) << n;
}

struct Top : tRecord<Top> {
    Top() : tRecord(PROTO_UDP) {}
    std::vector<int> calls;
    void computeCalculateFields(tDevSet* dev, tDataSet* layer) override {
        calls.push_back(layer->proto);
        if (auto* ip = dynamic_cast<tIPv4Set*>(layer)) ip->protocol = 17;
        if (dev) dev->user_count = 2;
    }
};

TEST(DataSetLayer, ComputeCalculateFieldsAsksTheTopRecordForEveryLayer) {
    DataSetLayer chain;
    chain.appendLayer(new tEthernetSet());
    auto* ip = new tIPv4Set();
    ip->protocol = 1;
    chain.appendLayer(ip);
    auto* top = new Top();
    chain.appendLayer(top);
    tDevSet dev;
    chain.computeCalculateFields(dev);
    EXPECT_EQ(top->calls, (std::vector<int>{5, 6, 8}));
    EXPECT_EQ(ip->protocol, 17);
    DataSetLayer empty;
    empty.computeCalculateFields(dev);
}

TEST(EthernetSet, FieldTree) {
    tEthernetSet e;
    tTreeIndex root;
    EXPECT_EQ(e.itemCount(root), 3);
    EXPECT_EQ(e.hdrString(), "Etherent II, Src:00:00:00:00:00:25,Dst:FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(e.toString(root), e.hdrString());
    EXPECT_EQ(e.toString(tTreeIndex(2)), "Type: IPv4(0x0800)");
    e.ether_type = 0x1234;
    EXPECT_EQ(e.valueString(tTreeIndex(2)), "(0x1234)");
    e.ether_type = 0x0806;
    EXPECT_EQ(e.valueString(tTreeIndex(2)), "ARP(0x0806)");
    EXPECT_EQ(e.fieldName(tTreeIndex(3)), "");

    e.src = tMacAddr("00:0c:29:00:00:fe", 1, 4);
    EXPECT_EQ(e.itemCount(tTreeIndex(1)), 4);
    tTreeIndex row2(1);
    row2.pushTree(2);
    EXPECT_EQ(e.fieldName(row2), "2");
    EXPECT_EQ(e.valueString(row2), "00:0C:29:00:01:00");
    EXPECT_EQ(e.valueString(tTreeIndex(1)), "00:0C:29:00:00:FE~00:0C:29:00:01:01");

    e.setVlan(2);
    e.vlan[0].tpid = 0x88A8;
    e.vlan[0].priority = 6;
    e.vlan[1].id = tIntGroup(100);
    EXPECT_EQ(e.itemCount(root), 5);
    EXPECT_EQ(e.valueString(tTreeIndex(2)), "0x88A8");
    EXPECT_EQ(e.fieldName(tTreeIndex(3)), "802.1Q Virtual LAN");
    EXPECT_EQ(e.valueString(tTreeIndex(3)), "0x8100");
    EXPECT_EQ(e.itemCount(tTreeIndex(3)), 4);
    const std::pair<int, const char*> tag1[] = {{0, "6"}, {1, "0"}, {2, "0x0000"}, {3, "0x8100"}};
    for (auto const& r : tag1) {
        tTreeIndex p(3);
        p.pushTree(r.first);
        EXPECT_EQ(e.valueString(p), r.second) << r.first;
    }
    tTreeIndex id2(4);
    id2.pushTree(2);
    EXPECT_EQ(e.fieldName(id2), "ID");
    EXPECT_EQ(e.valueString(id2), "0x0064");
    tTreeIndex type2(4);
    type2.pushTree(3);
    EXPECT_EQ(e.valueString(type2), "ARP(0x0806)");
    EXPECT_EQ(e.valueString(tTreeIndex(4)), "ARP(0x0806)");
    EXPECT_EQ(e.fieldName(tTreeIndex(5)), "");
    EXPECT_EQ(e.valueString(tTreeIndex(5)), "");
    EXPECT_EQ(tEthernetSet::protoName(0x8100), "");
    EXPECT_EQ(tEthernetSet::protoName(0xC223), "PPP-CHAP");
}

TEST(EthernetSet, EtherTypeNameList) {
    size_t n = 0;
    tEthernetSet::TypeName const* list = tEthernetSet::typeNames(n);
    ASSERT_EQ(n, 65u);
    EXPECT_EQ(list[0].type, 0x0800);
    EXPECT_STREQ(list[0].name, "IPv4");
    EXPECT_EQ(list[n - 1].type, 0xC223);
    // 0x88e7 and 0x88f5 were once merged into one entry.
    const std::pair<unsigned short, const char*> named[] = {
        {0x88E7, "Mac in Mac,802.lah"}, {0x88F5, "MACSEC,802.lah"}, {0x0818, "BPDU"},
        {0x88BB, "LWAPP"},              {0xBBBB, "LWAPP"},          {0x8863, "PPoE-Discovery"},
    };
    for (auto const& r : named) EXPECT_EQ(tEthernetSet::protoName(r.first), r.second) << r.first;
    std::vector<unsigned short> seen;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), list[i].type), 0) << list[i].type;
        seen.push_back(list[i].type);
        EXPECT_EQ(tEthernetSet::protoName(list[i].type), list[i].name);
    }
    EXPECT_EQ(tEthernetSet::typeText(0x88F5), "MACSEC,802.lah(0x88F5)");
}

TEST(EthernetSet, FillUserPerUser) {
    tEthernetSet e;
    e.src = tMacAddr("02:00:00:00:00:fe", 1, 4);
    e.dst = tMacAddr("02:00:00:00:01:00", -1, 2);
    e.setVlan(2);
    e.vlan[0].tpid = 0x88A8;
    e.vlan[0].id = tIntGroup(10);
    e.vlan[0].id.step = 1;
    e.vlan[0].id.count = 3;
    e.vlan[1].id = tIntGroup(20);
    e.ether_type = 0x0800;
    tUserLink u;
    e.fillUser(u, 2);
    const unsigned char own[6] = {2, 0, 0, 0, 1, 0};
    const unsigned char peer[6] = {2, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(u.own_mac, own, 6), 0);
    EXPECT_EQ(std::memcmp(u.peer_mac, peer, 6), 0);
    EXPECT_EQ(u.outer_type, 0x88A8);
    EXPECT_EQ(u.vlan_count, 2);
    EXPECT_EQ(u.vlan_id[0], 12);
    EXPECT_EQ(u.vlan_id[1], 20);
    EXPECT_EQ(u.next_type[0], 0x8100);
    EXPECT_EQ(u.next_type[1], 0x0800);
    e.setVlan(0);
    tUserLink plain;
    e.fillUser(plain, 1);
    EXPECT_EQ(plain.outer_type, 0x0800);
    EXPECT_EQ(plain.vlan_count, 0);
}

int fakeMac(std::string const& d, unsigned char* out) {
    if (d != "veth-a") return 0;
    const unsigned char m[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0xf5};
    std::memcpy(out, m, 6);
    return 6;
}
std::string fakeIp(std::string const& d) { return d == "veth-a" ? "192.0.2.250" : ""; }

TEST(Records, AdapterDefaults) {
    records::AdapterLookup lookup;
    lookup.mac = &fakeMac;
    lookup.ip = &fakeIp;
    records::setAdapterLookup(lookup);
    tEthernetSet e("veth-a");
    EXPECT_EQ(e.src.addr(0), "02:42:C0:00:03:02");
    EXPECT_EQ(e.dst.addr(0), "FF:FF:FF:FF:FF:FF");
    tIPv4Set ip("veth-a");
    EXPECT_EQ(ip.src.text(), "192.0.3.7");
    EXPECT_EQ(ip.dst.text(), "192.0.2.250");
    tEthernetSet unknown("veth-b");
    EXPECT_EQ(unknown.src.addr(0), "00:00:00:00:00:25");
    tIPv4Set unknownIp("veth-b");
    EXPECT_EQ(unknownIp.src.text(), "192.168.1.5");
    records::useAdapterInventory();
}

TEST(IPv4Set, FieldTreeAndUserValues) {
    tIPv4Set ip;
    tTreeIndex root;
    EXPECT_EQ(ip.itemCount(root), 12);
    EXPECT_EQ(ip.hdrString(), "IPv4,Src:192.168.1.5,Dst:192.168.1.1");
    const std::pair<int, std::string> rows[] = {
        {0, "Version: 4"}, {1, "Header Length: 20 bytes(5)"},
        {2, "Differentiated Services Field: 0x00"}, {3, "Total Length: 自动计算"},
        {4, "Identification: 0x0000"}, {5, "Flags: 0x00"}, {6, "Fragment Offset: 0x0000"},
        {7, "Time to Live: 64"}, {8, "Protocol: 17"}, {9, "Header Checksum: 自动计算"},
        {10, "Source Address: 192.168.1.5"}, {11, "Destination Address: 192.168.1.1"},
        {12, ": "}};
    for (auto const& r : rows) EXPECT_EQ(ip.toString(tTreeIndex(r.first)), r.second);

    ip.total_len_auto = 0;
    ip.total_len = 84;
    ip.checksum_auto = 0;
    ip.checksum = 0xB1E6;
    EXPECT_EQ(ip.valueString(tTreeIndex(3)), "84");
    EXPECT_EQ(ip.valueString(tTreeIndex(9)), "0xB1E6");

    ip.src = tIpAddr("10.0.0.250", 1, 10);
    ip.ttl.step = 1;
    ip.ttl.count = 3;
    EXPECT_EQ(ip.itemCount(tTreeIndex(10)), 10);
    EXPECT_EQ(ip.itemCount(tTreeIndex(7)), 0);  // only rows 4, 10 and 11 open up
    tTreeIndex seventh(10);
    seventh.pushTree(7);
    EXPECT_EQ(ip.fieldName(seventh), "7");
    EXPECT_EQ(ip.valueString(seventh), "10.0.1.1");
    tUserLink u;
    ip.fillUser(u, 7);
    EXPECT_EQ(u.own_ip, htonl(0x0A000101u));
    EXPECT_EQ(u.peer_ip, htonl(0xC0A80101u));
}

}  // namespace

namespace {

TEST(IPv4Set, FlagsAndFragmentOffset) {
    tIPv4Set ip;
    ip.flags = 2;
    EXPECT_EQ(ip.flagsAndOffset(0), 0x4000);
    ip.flags = 1;
    ip.frag = tIntGroup(185);
    EXPECT_EQ(ip.flagsAndOffset(0), 0x20B9);
    ip.frag = tIntGroup(8191);
    ip.frag.step = 1;
    ip.frag.count = 2;
    EXPECT_EQ(ip.flagsAndOffset(1), 0x2000);  // the offset wraps within its 13 bits
}

}  // namespace
