// Live device behaviour that needs no network lab: which devices are ports, and
// what a closed or missing device answers. Capture and send are in tests/lab.

#include <gtest/gtest.h>

#include <unistd.h>

#include "wire/pcapdevice.h"

using wire::PcapDevice;

namespace {

TEST(PcapDevice, PseudoDevicesAreRecognisedByExactNameOrKnownPrefix)
{
    struct Case {
        const char* name;
        bool pseudo;
    } cases[] = {
        {"any", true},          {"lo", true},           {"nflog", true},         {"nfqueue", true},
        {"usbmon0", true},      {"usbmon12", true},     {"dbus-system", true},   {"dbus-session", true},
        {"bluetooth0", true},   {"bluetooth-monitor", true},
        {"eth0", false},        {"veth0", false},       {"enp3s0", false},       {"anyone", false},
        {"lo1", false},         {"zte0", false},        {"wlan0", false},        {"bond0", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pseudo, PcapDevice::isPseudoDevice(c.name)) << '"' << c.name << '"';
}

TEST(PcapDevice, ListHasOnlyPortsEachWithADescription)
{
    std::string error;
    auto devices = PcapDevice::list(&error);
    for (const auto& d : devices) {
        EXPECT_FALSE(PcapDevice::isPseudoDevice(d.name)) << d.name;
        EXPECT_FALSE(d.loopback) << d.name;
        EXPECT_FALSE(d.description.empty()) << d.name;
        EXPECT_NE("lo", d.name);
        EXPECT_NE("any", d.name);
    }
}

TEST(PcapDevice, ClosedDeviceRefusesEverythingWithAReason)
{
    PcapDevice dev("zt-never-opened");
    EXPECT_FALSE(dev.isOpen());
    EXPECT_FALSE(dev.isCapturing());
    uint8_t frame[60] = {0};
    EXPECT_FALSE(dev.send(frame, sizeof frame));
    EXPECT_NE(std::string::npos, dev.lastError().find("未打开")) << dev.lastError();
    EXPECT_FALSE(dev.startCapture([](const wire::RawPacket&) {}));
    EXPECT_EQ(-1, dev.linkType());
    EXPECT_EQ("", dev.linkTypeName());
    EXPECT_EQ("", dev.linkTypeDescription());
    dev.stopCapture();
    dev.close();
    dev.close();
    EXPECT_FALSE(dev.isOpen());
}

TEST(PcapDevice, OpeningAMissingDeviceFailsWithItsNameAndLibpcapText)
{
    PcapDevice dev("ztnosuchdev9");
    EXPECT_FALSE(dev.open());
    EXPECT_FALSE(dev.isOpen());
    const std::string e = dev.lastError();
    EXPECT_NE(std::string::npos, e.find("ztnosuchdev9")) << e;
    // More than our own prefix: libpcap's reason follows it.
    EXPECT_GT(e.size(), std::string("无法打开ztnosuchdev9: ").size()) << e;
}

TEST(PcapDevice, EmptySendAndMissingCallbackAreRejected)
{
    PcapDevice dev("ztnosuchdev9");
    EXPECT_FALSE(dev.send(nullptr, 0));
    EXPECT_FALSE(dev.lastError().empty());
    EXPECT_FALSE(dev.startCapture(nullptr));
    EXPECT_NE(std::string::npos, dev.lastError().find("抓包回调")) << dev.lastError();
}

}  // namespace

TEST(PcapDevice, CaptureLengthFollowsTheMtuWithRoomForTwoTagsAndTheChecksum)
{
    const struct {
        int mtu, snap;
    } cases[] = {
        {1500, 1526}, {9000, 9026}, {1501, 1527}, {65535, 65561},
        // Below a standard frame: a driver may still take one whole.
        {1492, 1526}, {576, 1526}, {68, 1526},
        // An MTU the kernel cannot have: the fixed length.
        {0, PcapDevice::kSnapLength}, {67, PcapDevice::kSnapLength}, {65536, PcapDevice::kSnapLength},
        {-1, PcapDevice::kSnapLength},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.snap, PcapDevice::snapLengthForMtu(c.mtu)) << c.mtu;
}
