#include "platform/netif.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <net/if.h>
#include <stdlib.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A throw-away copy of the /sys/class/net shape.
class FakeSys : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zorta-sysnet-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }
    void put(const std::string& rel, const std::string& text) {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // A typical Ethernet port.
    void eth(const std::string& name) {
        put(name + "/type", "1\n");
        put(name + "/mtu", "1500\n");
        put(name + "/operstate", "up\n");
        put(name + "/speed", "1000\n");
        put(name + "/ifalias", "\n");
        put(name + "/ifindex", "7\n");
        put(name + "/flags", "0x1003\n");
        put(name + "/address", "02:00:5e:10:00:01\n");
    }
    SysNet sys() const { return SysNet(root_.string()); }
    fs::path root_;
};

} // namespace

TEST_F(FakeSys, ReadsTheFactsOfAnInterface) {
    eth("eth0");
    put("eth0/ifalias", "uplink to lab switch\n");
    InterfaceInfo i;
    i.name = "eth0";
    ASSERT_TRUE(sys().readAttributes("eth0", i));
    EXPECT_EQ(i.type, 1);
    EXPECT_EQ(i.mtu, 1500);
    EXPECT_EQ(i.operstate, "up");
    EXPECT_EQ(i.speedMbps, 1000);
    EXPECT_EQ(i.alias, "uplink to lab switch");
    EXPECT_EQ(i.friendlyName(), "uplink to lab switch");
    EXPECT_EQ(i.index, 7u);
    EXPECT_EQ(i.flags, unsigned(IFF_UP | IFF_BROADCAST | IFF_MULTICAST));
    ASSERT_EQ(i.hwLength, 6);
    EXPECT_EQ(i.hwAddress[0], 0x02);
    EXPECT_EQ(i.hwAddress[5], 0x01);
    EXPECT_FALSE(i.loopback());
    EXPECT_EQ(i.operStatus(), kOperOperational);
}

TEST_F(FakeSys, MissingOrGarbledFilesLeaveDefaults) {
    put("veth9/type", "1\n");
    put("veth9/mtu", "fifteen hundred\n");
    put("veth9/speed", "-1\n");
    put("veth9/address", "02:00:5e:10:00\n:");
    InterfaceInfo i;
    i.name = "veth9";
    ASSERT_TRUE(sys().readAttributes("veth9", i));
    EXPECT_EQ(i.mtu, 0);
    EXPECT_EQ(i.speedMbps, -1) << "unknown speed";
    EXPECT_EQ(i.alias, "");
    EXPECT_EQ(i.friendlyName(), "veth9") << "no alias: the interface name";
    EXPECT_EQ(i.operstate, "");
    EXPECT_FALSE(sys().readSpeed("veth9").has_value());

    InterfaceInfo none;
    EXPECT_FALSE(sys().readAttributes("nosuch0", none));
}

TEST_F(FakeSys, UnsafeNamesNeverBecomePaths) {
    // A file outside the tree that a traversal would reach.
    put("statistics/rx_bytes", "1\n");
    put("statistics/tx_bytes", "1\n");
    eth("eth0");
    for (const char* bad : {"..", ".", "../eth0", "eth0/..", "", "a b", "eth0:1", "averyveryverylongname0"}) {
        InterfaceInfo i;
        EXPECT_FALSE(sys().readAttributes(bad, i)) << bad;
        EXPECT_FALSE(sys().readCounters(bad).has_value()) << bad;
    }
}

TEST_F(FakeSys, CountersAre64BitAndMissingOnesAreZero) {
    eth("eth0");
    put("eth0/statistics/rx_bytes", "18446744073709551615\n");
    put("eth0/statistics/tx_bytes", "5000000000\n");
    put("eth0/statistics/rx_packets", "120\n");
    put("eth0/statistics/tx_packets", "80\n");
    put("eth0/statistics/multicast", "20\n");
    put("eth0/statistics/rx_dropped", "3\n");
    put("eth0/statistics/tx_errors", "junk\n");
    auto c = sys().readCounters("eth0");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->rxBytes, 18446744073709551615ull);
    EXPECT_EQ(c->txBytes, 5000000000ull);
    EXPECT_EQ(c->rxPackets, 120u);
    EXPECT_EQ(c->txPackets, 80u);
    EXPECT_EQ(c->multicast, 20u);
    EXPECT_EQ(c->rxDropped, 3u);
    EXPECT_EQ(c->txErrors, 0u);
    EXPECT_EQ(c->rxErrors, 0u);

    put("eth1/statistics/rx_bytes", "18446744073709551616\n"); // one past 64 bits
    put("eth1/statistics/tx_bytes", "1\n");
    EXPECT_FALSE(sys().readCounters("eth1").has_value());
    put("eth2/statistics/rx_bytes", "1\n");
    EXPECT_FALSE(sys().readCounters("eth2").has_value()) << "no tx_bytes";
}

TEST_F(FakeSys, ListsInterfaceFolders) {
    eth("eth0");
    eth("br-lab");
    put("weird name/type", "1\n");
    EXPECT_EQ(sys().names(), (std::vector<std::string>{"br-lab", "eth0"}));
    EXPECT_TRUE(SysNet(root_.string() + "/missing").names().empty());
}

TEST(HardwareAddress, ParsesWhatFitsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        int length;
    } cases[] = {
        {"02:00:5e:10:00:01", true, 6},
        {"00:00:00:00:00:00", true, 6},
        {"AA:bb:CC:dd:EE:ff", true, 6},
        {"01:02:03:04:05:06:07:08", true, 8},
        // InfiniBand: 20 bytes never fit into the 8 of a record.
        {"80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c", false, 0},
        {"02:00:5e:10:00", true, 5},
        {"02:00:5e:10:00:", false, 0},
        {"2:00:5e:10:00:01", false, 0},
        {"02-00-5e-10-00-01", false, 0},
        {"zz:00:5e:10:00:01", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 8> out{};
        out.fill(0xEE);
        int len = -1;
        EXPECT_EQ(parseHardwareAddress(c.text, out, len), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(len, c.length) << c.text;
        } else {
            EXPECT_EQ(len, -1) << "nothing written for " << c.text;
            EXPECT_EQ(out[0], 0xEE);
        }
    }
}

TEST(OperStatus, LinuxStatesMapToTheReportedCodes) {
    const unsigned upRunning = IFF_UP | IFF_RUNNING;
    struct Case {
        const char* state;
        unsigned flags;
        int code;
    } cases[] = {
        {"up", 0, kOperOperational},
        {"down", upRunning, kOperDisconnected},
        {"lowerlayerdown", IFF_UP, kOperDisconnected},
        {"dormant", IFF_UP, kOperConnecting},
        {"notpresent", 0, kOperNonOperational},
        {"unknown", upRunning | IFF_LOOPBACK, kOperOperational}, // lo
        {"unknown", IFF_UP, kOperDisconnected},                   // no carrier
        {"", upRunning, kOperOperational},
        {"", 0, kOperDisconnected},
    };
    for (const auto& c : cases) EXPECT_EQ(operStatusCode(c.state, c.flags), c.code) << c.state << " " << c.flags;
}

TEST(InterfaceNames, PseudoDevicesAndSafeNames) {
    for (const char* n : {"any", "lo", "nflog", "nfqueue", "usbmon0", "usbmon1", "dbus-system", "dbus-session"})
        EXPECT_TRUE(isPseudoDevice(n)) << n;
    for (const char* n : {"eth0", "veth0", "enp3s0", "loop0", "lo0", "anyway", "br0"})
        EXPECT_FALSE(isPseudoDevice(n)) << n;
    EXPECT_TRUE(isValidInterfaceName("abcdefghijklmno")); // 15 bytes
    EXPECT_FALSE(isValidInterfaceName("abcdefghijklmnop"));
    EXPECT_FALSE(isValidInterfaceName(std::string("et\0h0", 5)));
    EXPECT_FALSE(isValidInterfaceName("eth\t0"));
}

// The kernel's own flags of an interface, the carrier among them; nothing for a name
// no interface has or that is no interface name.
TEST(InterfaceFlags, TheLoopbacksAndNoneForOtherNames) {
    const std::optional<unsigned> lo = readInterfaceFlags("lo");
    ASSERT_TRUE(lo);
    EXPECT_TRUE(*lo & IFF_LOOPBACK);
    EXPECT_EQ(bool(*lo & IFF_UP), bool(*lo & kIffLowerUp)) << "lo has carrier while up";
    EXPECT_FALSE(readInterfaceFlags("zzno-such0"));
    EXPECT_FALSE(readInterfaceFlags("a/b"));
    EXPECT_FALSE(readInterfaceFlags(""));
}

TEST(CounterDelta, ACounterThatWentBackIsNoSample) {
    struct Case {
        uint64_t prev, cur;
        bool ok;
        uint64_t delta;
    } cases[] = {
        {100, 150, true, 50},
        {150, 150, true, 0},
        {0, 18446744073709551615ull, true, 18446744073709551615ull},
        {150, 100, false, 0},                     // interface re-created
        {4294967290ull, 5, false, 0},             // a 32-bit wrap seen as 64-bit
    };
    for (const auto& c : cases) {
        uint64_t d = 12345;
        EXPECT_EQ(counterDelta(c.prev, c.cur, d), c.ok) << c.prev << "->" << c.cur;
        EXPECT_EQ(d, c.delta);
    }
}

TEST(TextFiles, ReadsAreBounded) {
    char tmpl[] = "/tmp/zorta-text-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    std::ofstream(dir / "big") << std::string(10000, 'x') << "\nsecond\n";
    auto head = readTextFile((dir / "big").string(), 100);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->size(), 100u);
    auto line = readFirstLine((dir / "big").string(), 20000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->size(), 10000u);
    EXPECT_FALSE(readFirstLine((dir / "none").string()).has_value());
    // A folder cannot be read as a file.
    EXPECT_FALSE(readTextFile(dir.string()).has_value());
    fs::remove_all(dir);
}
