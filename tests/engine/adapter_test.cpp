#include "engine/adapter.h"
#include "records/adapterlookup.h"

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <net/if.h>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

uint32_t ip(const char* t) {
    in_addr a{};
    inet_pton(AF_INET, t, &a);
    return a.s_addr;
}

platform::InterfaceInfo makeIface(const std::string& name, unsigned index, std::vector<const char*> addrs = {},
                              const std::string& operstate = "up") {
    platform::InterfaceInfo i;
    i.name = name;
    i.index = index;
    i.flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
    i.type = 1;
    i.hwLength = 6;
    i.hwAddress = {0x02, 0x00, 0x5e, 0x00, 0x00, static_cast<uint8_t>(index)};
    i.operstate = operstate;
    i.mtu = 1500;
    for (const char* a : addrs) i.ipv4.push_back({ip(a), ip("255.255.255.0")});
    return i;
}

platform::Route route(const char* dst, int prefix, const char* gw, unsigned oif, uint32_t metric = 0) {
    platform::Route r;
    r.destination = ip(dst);
    r.mask = prefix ? htonl(~((1u << (32 - prefix)) - 1u)) : 0;
    r.gateway = gw ? ip(gw) : 0;
    r.ifIndex = oif;
    r.metric = metric;
    return r;
}

// The host as a test wants it to look at the next read.
struct FakeHost {
    std::vector<platform::InterfaceInfo> ifaces;
    std::vector<platform::Route> routes;
    Adapter::Reader reader() {
        return [this] {
            std::vector<tAdapter> out;
            for (const auto& i : ifaces) out.push_back(tAdapter::fromInterface(i, routes));
            return out;
        };
    }
};

std::vector<std::string> names(const Adapter& a) {
    std::vector<std::string> out;
    for (const auto& r : a.list()) out.push_back(r.name);
    return out;
}

tTreeIndex path(std::initializer_list<int> rows) {
    tTreeIndex p;
    for (int r : rows) p.pushTree(r);
    return p;
}

} // namespace

TEST(AdapterInventory, KeepsDiscoveryOrderNeverRemovesAndNeverDuplicates) {
    FakeHost host;
    host.ifaces = {makeIface("eth0", 2, {"192.0.2.10", "192.0.2.11"}), makeIface("veth0", 5, {"198.51.100.1"})};
    host.routes = {route("0.0.0.0", 0, "192.0.2.1", 2), route("192.0.2.0", 24, nullptr, 2)};
    Adapter inv(host.reader());
    inv.init();
    ASSERT_EQ(inv.count(), 2);

    // A new interface with a lower index still comes after the known ones.
    host.ifaces.insert(host.ifaces.begin(), makeIface("br0", 1, {"203.0.113.1"}));
    inv.update();
    inv.update();
    EXPECT_EQ(names(inv), (std::vector<std::string>{"eth0", "veth0", "br0"}));
    tAdapter eth;
    ASSERT_TRUE(inv.GetAdapter(eth, 2));
    EXPECT_EQ(eth.addresses.size(), 2u) << "a refresh replaces lists, it does not append";
    EXPECT_EQ(eth.routes.size(), 2u);
    EXPECT_EQ(eth.gateways.size(), 1u);

    // veth0 goes away: its record stays, no longer connected.
    host.ifaces.erase(host.ifaces.begin() + 2);
    inv.update();
    ASSERT_EQ(inv.count(), 3);
    tAdapter gone;
    ASSERT_TRUE(inv.GetAdapter(gone, "veth0"));
    EXPECT_FALSE(gone.connected);
    EXPECT_FALSE(inv.IsValid("veth0"));
    EXPECT_EQ(gone.currentAddress, "198.51.100.1") << "last known facts are kept";

    // veth0 re-created gets a new index: by name the live record answers.
    host.ifaces.push_back(makeIface("veth0", 9, {"198.51.100.2"}));
    inv.update();
    EXPECT_EQ(inv.count(), 4);
    ASSERT_TRUE(inv.GetAdapter(gone, "veth0"));
    EXPECT_EQ(gone.index, 9u);
    EXPECT_TRUE(inv.IsValid("veth0"));
    EXPECT_EQ(inv.IpAddr("veth0"), "198.51.100.2");

    // Appending an index that exists changes nothing.
    tAdapter dup = eth;
    dup.name = "other";
    inv.AppendAdapter(dup);
    EXPECT_EQ(inv.count(), 4);
    dup.index = 77;
    inv.AppendAdapter(dup);
    EXPECT_EQ(inv.count(), 5);
}

TEST(AdapterInventory, LookupsMatchNamesExactly) {
    FakeHost host;
    host.ifaces = {makeIface("veth0", 3, {"198.51.100.1"}), makeIface("eth0", 4, {"192.0.2.10"}), makeIface("eth1", 6)};
    Adapter inv(host.reader());
    inv.init();

    tAdapter out;
    ASSERT_TRUE(inv.GetAdapter(out, std::string("eth0")));
    EXPECT_EQ(out.index, 4u) << "eth0 is not inside veth0";
    EXPECT_FALSE(inv.GetAdapter(out, std::string("eth")));
    EXPECT_FALSE(inv.GetAdapter(out, std::string("xeth0")));
    EXPECT_EQ(inv.Descript(std::string("eth0")), "eth0");
    EXPECT_EQ(inv.Descript(std::string("eth00")), "");
    EXPECT_EQ(inv.IpAddr("eth0"), "192.0.2.10");
    EXPECT_EQ(inv.IpAddr("eth1"), "") << "no address: empty";
    EXPECT_EQ(inv.IpAddr(0), "198.51.100.1");
    EXPECT_EQ(inv.Name(1), "eth0");
    EXPECT_EQ(inv.Descript(2), "eth1");
    EXPECT_EQ(inv.Name(3), "");
    EXPECT_EQ(inv.Descript(-1), "");
    EXPECT_EQ(inv.GetAdapter(3), nullptr);
    EXPECT_EQ(inv.GetAdapter(-1), nullptr);
    ASSERT_NE(inv.GetAdapter(1), nullptr);
    EXPECT_EQ(inv.GetAdapter(1)->name, "eth0");
    EXPECT_FALSE(inv.GetAdapter(out, 5));

    unsigned char mac[8];
    std::memset(mac, 0xAA, sizeof mac);
    EXPECT_EQ(inv.Mac("eth", mac), 0);
    EXPECT_EQ(inv.Mac("", mac), 0) << "no record has an empty description";
    for (unsigned char b : mac) EXPECT_EQ(b, 0xAA) << "nothing copied";
    ASSERT_EQ(inv.Mac("eth1", mac), 6);
    EXPECT_EQ(mac[5], 6);
    EXPECT_EQ(mac[6], 0xAA) << "only the address length is written";
    EXPECT_EQ(inv.Mac(-1, mac), 0);
    EXPECT_EQ(inv.Mac(0, mac), 6);
    EXPECT_EQ(mac[5], 3);

    tAdapter blank;
    blank.index = 99;
    blank.macLength = 6;
    blank.mac[0] = 0x42;
    inv.AppendAdapter(blank);
    EXPECT_EQ(inv.Mac("", mac), 6) << "an empty description matches the record without one";
    EXPECT_EQ(mac[0], 0x42);
}

// The host's inventory installs itself as the records' lookup: records reach
// it without knowing of it.
TEST(AdapterInventory, ServesTheRecordsDefaults) {
    records::useAdapterInventory();
    records::AdapterLookup lookup = records::adapterLookup();
    ASSERT_NE(lookup.mac, nullptr);
    ASSERT_NE(lookup.ip, nullptr);
    Adapter* inv = Adapter::instance();
    for (int i = 0; i < inv->count(); ++i) {
        const std::string d = inv->Descript(i);
        unsigned char viaRecords[8] = {}, direct[8] = {};
        EXPECT_EQ(lookup.mac(d, viaRecords), inv->Mac(d, direct)) << d;
        EXPECT_EQ(std::memcmp(viaRecords, direct, sizeof direct), 0) << d;
        EXPECT_EQ(lookup.ip(d), inv->IpAddr(d)) << d;
    }
    unsigned char mac[8];
    EXPECT_EQ(lookup.mac("no-such-port", mac), 0);
    EXPECT_EQ(lookup.ip("no-such-port"), "");

    // A test's lookup stands in until the inventory is asked for again.
    records::setAdapterLookup({});
    EXPECT_EQ(records::adapterLookup().mac, nullptr);
    records::useAdapterInventory();
    EXPECT_EQ(records::adapterLookup().mac, lookup.mac);
}

TEST(AdapterInventory, OnlyLiveEthernetPortsAreValid) {
    FakeHost host;
    auto lo = makeIface("lo", 1, {"127.0.0.1"}, "unknown");
    lo.flags |= IFF_LOOPBACK;
    lo.type = 772;
    auto tun = makeIface("tun0", 7, {}, "unknown");
    tun.type = 65534;
    tun.hwLength = 0;
    host.ifaces = {lo, makeIface("eth0", 2), makeIface("eth1", 3, {}, "down"), tun, makeIface("wlan0", 4, {}, "dormant")};
    Adapter inv(host.reader());
    inv.init();
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"eth0", true}, {"lo", false}, {"eth1", false}, {"tun0", false},
                 {"wlan0", false}, {"any", false}, {"nflog", false}, {"usbmon1", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(inv.IsValid(c.name), c.valid) << c.name;

    tAdapter l;
    ASSERT_TRUE(inv.GetAdapter(l, std::string("lo")));
    EXPECT_TRUE(l.loopback) << "the loopback flag is still reported";
    EXPECT_TRUE(l.connected);
}

TEST(AdapterRecord, FromInterface) {
    auto info = makeIface("veth1", 12, {"192.0.2.10", "198.51.100.10"});
    info.alias = "lab uplink";
    std::vector<platform::Route> routes = {
        route("0.0.0.0", 0, "192.0.2.1", 12, 100), route("0.0.0.0", 0, "192.0.2.2", 12, 200),
        route("0.0.0.0", 0, "203.0.113.1", 13), route("192.0.2.0", 24, nullptr, 12),
        route("203.0.113.0", 24, "192.0.2.1", 12, 20)};
    tAdapter a = tAdapter::fromInterface(info, routes);
    EXPECT_EQ(a.friendlyName, "lab uplink");
    EXPECT_EQ(a.name, "veth1");
    EXPECT_EQ(a.description, "veth1");
    EXPECT_TRUE(a.connected);
    EXPECT_EQ(a.currentAddress, "192.0.2.10");
    EXPECT_EQ(a.currentMask, "255.255.255.0");
    ASSERT_EQ(a.addresses.size(), 2u);
    EXPECT_EQ(a.addresses[1].address, "198.51.100.10");
    ASSERT_EQ(a.gateways.size(), 2u) << "default routes of this interface only";
    EXPECT_EQ(a.gateways[0].address, "192.0.2.1");
    EXPECT_EQ(a.gateways[1].address, "192.0.2.2");
    ASSERT_EQ(a.routes.size(), 4u);
    EXPECT_EQ(a.routes[3].destination, ip("203.0.113.0"));
    EXPECT_EQ(a.routes[3].mask, ip("255.255.255.0"));
    EXPECT_EQ(a.routes[3].nextHop, ip("192.0.2.1"));
    EXPECT_EQ(a.routes[3].metric1, 20u);
    EXPECT_EQ(a.routes[3].type, 4u);
    EXPECT_EQ(a.routes[2].type, 3u);
    EXPECT_TRUE(a.dhcpServers.empty());

    info.ipv4.clear();
    info.alias.clear();
    tAdapter bare = tAdapter::fromInterface(info, {});
    EXPECT_EQ(bare.currentAddress, "");
    EXPECT_TRUE(bare.addresses.empty());
    EXPECT_EQ(bare.friendlyName, "veth1");
}

TEST(AdapterRecord, FieldTree) {
    tAdapter a;
    a.index = 12;
    a.name = "veth1";
    a.description = "veth1";
    a.friendlyName = "lab uplink";
    a.macLength = 6;
    const unsigned char mac[6] = {0x02, 0x00, 0x5e, 0x0a, 0xbc, 0xff};
    std::memcpy(a.mac, mac, 6);
    a.addresses = {{"192.0.2.10", "255.255.255.0"}, {"198.51.100.10", "255.255.255.0"}};
    a.gateways = {{"192.0.2.1", "0.0.0.0"}};

    EXPECT_EQ(a.itemCount(tTreeIndex()), 9);
    EXPECT_EQ(a.toString(tTreeIndex()), "lab uplink");
    struct Row {
        std::initializer_list<int> path;
        int count;
        const char* field;
        const char* value;
        const char* text;
    } rows[] = {
        {{0}, 0, "名称", "veth1", "名称: veth1"},
        {{1}, 0, "连接名", "veth1", "连接名: veth1"},
        {{2}, 0, "索引号", "0x0C", "索引号: 0x0C"},
        {{3}, 0, "物理地址长度", "6", "物理地址长度: 6"},
        {{4}, 0, "物理地址", "02:00:5E:0A:BC:FF", "物理地址: 02:00:5E:0A:BC:FF"},
        {{5}, 2, "已绑定IP", "", "已绑定IP"},
        {{5, 0}, 0, "", "192.0.2.10", "192.0.2.10"},
        {{5, 1}, 0, "", "198.51.100.10", "198.51.100.10"},
        {{5, 2}, 0, "", "", ""},
        {{6}, 0, "使用的DHCP Server地址", "", "使用的DHCP Server地址"},
        {{6, 0}, 0, "", "", ""},
        {{7}, 0, "", "WINS禁用", "WINS禁用"},
        {{8}, 1, "存在的网关", "", "存在的网关"},
        {{8, 0}, 0, "", "192.0.2.1", "192.0.2.1"},
        {{0, 0}, 0, "", "", ""},
        {{9}, 0, "", "", ""},
        {{-5}, 0, "", "", ""},
        {{5, 0, 0}, 0, "", "", ""},
    };
    for (const auto& r : rows) {
        tTreeIndex p = path(r.path);
        std::string where = "path of " + std::to_string(r.path.size()) + " starting " +
                            std::to_string(*r.path.begin());
        EXPECT_EQ(a.itemCount(p), r.count) << where;
        EXPECT_EQ(a.fieldName(p), r.field) << where;
        EXPECT_EQ(a.valueString(p), r.value) << where;
        EXPECT_EQ(a.toString(p), r.text) << where;
    }
    // (2, -1): a child that is the null path addresses row 2 itself.
    tTreeIndex nullBelow;
    tTreeIndex twoNull(2, &nullBelow);
    EXPECT_EQ(a.toString(twoNull), "索引号: 0x0C");

    a.hasWins = true;
    a.index = 300;
    a.friendlyName.clear();
    EXPECT_EQ(a.valueString(path({7})), "WINS未禁用");
    EXPECT_EQ(a.valueString(path({2})), "0x12C");
    EXPECT_EQ(a.toString(tTreeIndex()), "veth1") << "no friendly name: the description";
}

namespace {

class FakeSysInventory : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zorta-inv-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        host_.ifaces = {makeIface("veth0", 5, {"192.0.2.10"})};
        host_.routes = {route("0.0.0.0", 0, "192.0.2.1", 5)};
        put("net/veth0/operstate", "up\n");
        put("net/veth0/flags", "0x1003\n");
        put("net/veth0/speed", "10000\n");
        put("net/veth0/statistics/rx_bytes", "900\n");
        put("net/veth0/statistics/tx_bytes", "4294967296000\n");
        put("net/veth0/statistics/rx_packets", "10\n");
        put("net/veth0/statistics/multicast", "4\n");
        put("net/veth0/statistics/tx_packets", "7\n");
        put("net/veth0/statistics/rx_dropped", "1\n");
        put("net/veth0/statistics/rx_errors", "2\n");
        put("net/veth0/statistics/tx_dropped", "3\n");
        put("net/veth0/statistics/tx_errors", "5\n");
        put("resolv.conf", "search lab\nnameserver 192.0.2.53\nnameserver 198.51.100.53\n");
    }
    void TearDown() override { fs::remove_all(root_); }
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << text;
    }
    std::unique_ptr<Adapter> make(platform::DriverCounters driver = {}) {
        auto a = std::make_unique<Adapter>(
            host_.reader(),
            platform::SysNet((root_ / "net").string(), [driver](const std::string&) { return driver; }),
            (root_ / "resolv.conf").string());
        a->init();
        return a;
    }
    fs::path root_;
    FakeHost host_;
};

} // namespace

TEST_F(FakeSysInventory, CountersSpeedAndOctets) {
    auto invp = make();
    Adapter& inv = *invp;
    tDevStat s;
    ASSERT_TRUE(inv.GetStatistic(5, s));
    EXPECT_EQ(s.operStatus, 5u);
    EXPECT_EQ(s.inDiscards, 1u);
    EXPECT_EQ(s.inErrors, 2u);
    EXPECT_EQ(s.outDiscards, 3u);
    EXPECT_EQ(s.outErrors, 5u);

    unsigned long long in = 0, out = 0;
    ASSERT_TRUE(inv.GetStatisticOfSysNetworkFlow(5, in, out));
    EXPECT_EQ(in, 900u);
    EXPECT_EQ(out, 4294967296000ull) << "64-bit, not cut to 32";
    int mbps = 0;
    ASSERT_TRUE(inv.GetNetworkBandwithByMidTable(5, mbps));
    EXPECT_EQ(mbps, 10000);
    EXPECT_TRUE(inv.GetAdapterState(5));

    put("net/veth0/speed", "-1\n");
    mbps = 77;
    EXPECT_FALSE(inv.GetNetworkBandwithByMidTable(5, mbps));
    EXPECT_EQ(mbps, 77);
    fs::remove(root_ / "net/veth0/statistics/rx_bytes");
    EXPECT_FALSE(inv.GetStatisticOfSysNetworkFlow(5, in, out));
    EXPECT_FALSE(inv.GetStatistic(5, s));
}

// Unicast and non-unicast figures only where the driver counts the kinds of
// frames; the kernel's packet counters (10 received, 4 of them multicast where
// the driver says so, 7 sent) hold every kind.
TEST_F(FakeSysInventory, FrameKindsOnlyWhereTheDriverCountsThem) {
    const uint32_t inKinds = tDevStat::kInUcast | tDevStat::kInNUcast;
    const uint32_t outKinds = tDevStat::kOutUcast | tDevStat::kOutNUcast;
    struct Case {
        const char* driver;
        platform::DriverCounters counters;
        uint32_t unknown;
        uint64_t inUcast, inNUcast, outUcast, outNUcast;
    } const cases[] = {
        {"veth", {{"peer_ifindex", 9}, {"rx_queue_0_xdp_packets", 0}}, inKinds | outKinds, 0, 0, 0, 0},
        {"none", {}, inKinds | outKinds, 0, 0, 0, 0},
        {"e1000e",
         {{"rx_packets", 10}, {"rx_broadcast", 3}, {"tx_broadcast", 2}, {"rx_multicast", 4}, {"tx_multicast", 1}},
         0, 3, 7, 4, 3},
        {"i40e",
         {{"rx_unicast", 2}, {"tx_unicast", 5}, {"rx_broadcast", 5}, {"rx_multicast", 3}, {"tx_broadcast", 1},
          {"tx_multicast", 1}},
         0, 2, 8, 5, 2},
        {"tg3", {{"rx_ucast_packets", 6}, {"rx_mcast_packets", 1}, {"rx_bcast_packets", 3}}, outKinds, 6, 4, 0, 0},
        // Broadcasts alone do not make the non-unicast figure, nor the unicast one.
        {"broadcast only", {{"rx_broadcast", 3}, {"tx_broadcast", 2}}, inKinds | outKinds, 0, 0, 0, 0},
        // Kinds adding up to more than the packets read a moment earlier: no unicast figure.
        {"racy", {{"rx_broadcast", 9}, {"rx_multicast", 4}, {"tx_broadcast", 0}, {"tx_multicast", 0}},
         tDevStat::kInUcast, 0, 13, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        auto inv = make(c.counters);
        tDevStat s;
        ASSERT_TRUE(inv->GetStatistic(5, s));
        EXPECT_EQ(s.unknown, c.unknown);
        EXPECT_EQ(s.inUcastPkts, c.inUcast);
        EXPECT_EQ(s.inNUcastPkts, c.inNUcast);
        EXPECT_EQ(s.outUcastPkts, c.outUcast);
        EXPECT_EQ(s.outNUcastPkts, c.outNUcast);
        EXPECT_EQ(s.inErrors, 2u);
    }
}

TEST(FrameKinds, DriverCounterNamesThatSayTheDirection) {
    platform::FrameKinds k = platform::frameKinds(
        {{"multicast", 50}, {"broadcast", 60}, {"rx_vport_broadcast_packets", 7}, {"tx_vport_unicast_packets", 8},
         {"rx_broadcast", 99}, {"tx_mcast_packets", 4}});
    EXPECT_FALSE(k.rxUnicast) << "a name without a direction is no count";
    EXPECT_FALSE(k.rxMulticast);
    EXPECT_EQ(k.rxBroadcast, 7u) << "the first of two names of one kind";
    EXPECT_EQ(k.txUnicast, 8u);
    EXPECT_FALSE(k.txBroadcast);
    EXPECT_EQ(k.txMulticast, 4u);
}

TEST_F(FakeSysInventory, PortFacts) {
    auto invp = make();
    Adapter& inv = *invp;
    tPortFacts f;
    ASSERT_TRUE(inv.PortFacts("veth0", f));
    EXPECT_EQ(f.name, "veth0");
    EXPECT_EQ(f.mtu, 1500);
    EXPECT_EQ(f.address, "192.0.2.10");
    EXPECT_EQ(f.mask, "255.255.255.0");
    EXPECT_EQ(f.gateway, "192.0.2.1");
    EXPECT_EQ(f.dnsServers, (std::vector<std::string>{"192.0.2.53", "198.51.100.53"}));
    EXPECT_FALSE(f.loopback);
    EXPECT_EQ(f.speedMbps, 10000);
    EXPECT_FALSE(f.captureLibrary.empty());
    EXPECT_NE(f.captureLibrary.find("libpcap"), std::string::npos) << f.captureLibrary;
    EXPECT_EQ(inv.DnsServer("veth0"), "192.0.2.53");
    EXPECT_EQ(inv.DnsServer("eth9"), "");
    EXPECT_FALSE(inv.PortFacts("veth", f));
}
