// The port manager and the port registry over fake devices and a fake inventory.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "engine/fakeengine.h"
#include "engine/fakeport.h"
#include "engine/protocolhandler.h"
#include "utils/errcode.h"
#include "wire/pcapfile.h"

using namespace enginetest;

namespace {

class PortTest : public ::testing::Test {
protected:
    PortTest()
        : clock(std::chrono::seconds(50)),
          scope(clock),
          inventory([this] { return adapters; })
    {
        adapters = {fakeAdapter("zte0", "zte0", 7), fakeAdapter("veth0", "veth0", 8)};
        inventory.init();
    }

    std::unique_ptr<DevManager> makePort(const std::string& name = "zte0")
    {
        device = std::make_shared<FakeDevice>(name);
        auto port = std::make_unique<DevManager>(device, false);
        port->setAdapterSource(&inventory);
        return port;
    }

    // A started packer on this port, one user waiting for "rep 0".
    std::unique_ptr<TestLayer> makeLayer(DevManager& port, PortLink& link)
    {
        auto layer = std::make_unique<TestLayer>();
        layer->setPortLink(&link);
        layer->setDesc("zte0");
        layer->setDev(makeDev(1, 1, 0), makeTemplate());
        return layer;
    }

    platform::ManualClock clock;
    ClockScope scope;
    std::vector<tAdapter> adapters;
    Adapter inventory;
    std::shared_ptr<FakeDevice> device;
};

using OnePort = OnePortLink;

TEST_F(PortTest, StartWithoutLayerOpensAndCaptures)
{
    auto port = makePort();
    EXPECT_FALSE(port->IsStart());
    port->Start(nullptr);
    EXPECT_TRUE(device->isOpen());
    EXPECT_TRUE(port->IsStart());
    EXPECT_TRUE(port->attachedLayers().empty());
    // Stopping a layer that is not attached while nothing is attached stops capture.
    TestLayer stray;
    port->Stop(&stray);
    EXPECT_FALSE(port->IsStart());
    EXPECT_TRUE(device->isOpen());
}

TEST_F(PortTest, LayersAttachOnceAndCaptureStopsWithTheLast)
{
    auto port = makePort();
    OnePort link(*port);
    auto a = makeLayer(*port, link);
    auto b = makeLayer(*port, link);
    port->Start(a.get());
    EXPECT_EQ(port->attachedLayers().size(), 2u);
    a->setDesc("zte0");
    EXPECT_EQ(port->attachedLayers().size(), 2u);
    a.reset();
    EXPECT_TRUE(port->IsStart());
    b.reset();
    EXPECT_FALSE(port->IsStart());
    EXPECT_TRUE(port->attachedLayers().empty());
}

TEST_F(PortTest, OpenFailureIsRetriedByTheNextStart)
{
    auto port = makePort();
    device->openResult = false;
    EXPECT_FALSE(port->Start(nullptr));
    EXPECT_FALSE(port->IsStart());
    EXPECT_NE(port->startError().find("fake failure"), std::string::npos) << port->startError();
    device->openResult = true;
    EXPECT_TRUE(port->Start(nullptr));
    EXPECT_TRUE(port->IsStart());
    EXPECT_EQ(port->startError(), "");
    EXPECT_EQ(device->opens.load(), 2);
}

TEST_F(PortTest, FramesReachRunningLayersOnlyAndSendsGoOut)
{
    auto port = makePort();
    OnePort link(*port);
    auto running = makeLayer(*port, link);
    auto idle = makeLayer(*port, link);
    ASSERT_TRUE(running->Start());
    running->RunTimer();
    EXPECT_EQ(device->sentCount(), 1u);
    PktUser* r = running->idat(0);
    wire::Packet reply = makeReply(r->own_mac, "rep 0");
    device->deliver(reply.rawPacket());
    EXPECT_EQ(r->state, PS_SUCCESS);
    EXPECT_EQ(idle->parsedCopies.load(), 0);

    device->sendResult = false;
    wire::Packet p = makeReply(r->own_mac, "x");
    EXPECT_FALSE(port->SendPacket(&p));
}

TEST_F(PortTest, StatisticsPrimeThenSampleAndDropTheOldest)
{
    auto port = makePort();
    uint64_t in = 1000, out = 500;
    port->setCounterReader([&](uint64_t& i, uint64_t& o) {
        i = in;
        o = out;
        return true;
    });
    port->RunTimer();
    EXPECT_TRUE(port->GetStats().empty());
    for (int tick = 1; tick <= 65; ++tick) {
        in += 100 + tick;
        out += 10;
        port->RunTimer();
    }
    std::vector<PcapStats> s = port->GetStats();
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(s.front().inOctets, 102u);  // tick 1 was dropped
    EXPECT_EQ(s.back().inOctets, 165u);
    EXPECT_EQ(s.back().outOctets, 10u);
    EXPECT_GT(s.back().time, 1600000000u);
}

TEST_F(PortTest, FailedOrBackwardCounterReadsGiveNoSample)
{
    auto port = makePort();
    struct Step {
        bool ok;
        uint64_t in, out;
        size_t samples;      // after the tick
        uint64_t lastDelta;  // in-octets of the newest sample
    };
    const Step steps[] = {
        {true, 100, 100, 0, 0},   // primes
        {true, 150, 120, 1, 50},
        {false, 0, 0, 1, 50},     // unreadable: skipped, and the next reading primes
        {true, 400, 300, 1, 50},
        {true, 450, 310, 2, 50},
        {true, 20, 5, 2, 50},     // went back (reset or wrap): no huge delta, primes
        {true, 25, 6, 3, 5},
    };
    size_t i = 0;
    port->setCounterReader([&](uint64_t& in, uint64_t& out) {
        in = steps[i].in;
        out = steps[i].out;
        return steps[i].ok;
    });
    for (i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        port->RunTimer();
        std::vector<PcapStats> s = port->GetStats();
        ASSERT_EQ(s.size(), steps[i].samples) << "step " << i;
        if (!s.empty()) EXPECT_EQ(s.back().inOctets, steps[i].lastDelta) << "step " << i;
    }
    port->Detach();
    EXPECT_TRUE(port->GetStats().empty());
}

TEST_F(PortTest, ReplayFeedsLayersIgnoresLiveTrafficAndSwallowsSends)
{
    auto port = makePort();
    OnePort link(*port);
    auto layer = makeLayer(*port, link);
    layer->options.checkMac = false;
    layer->setDev(makeDev(1, 1, 0), makeTemplate());
    ASSERT_TRUE(layer->Start());

    char dir[] = "/tmp/zorta_replay_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/replay.pcap";
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    wire::Packet reply = makeReply(bcast, "rep *");
    ASSERT_TRUE(wire::writePcapFile(file, {reply.rawPacket()}));

    EXPECT_FALSE(port->AddTestPacket(std::string(dir) + "/missing.pcap"));
    EXPECT_FALSE(port->IsTestSet());
    ASSERT_TRUE(port->AddTestPacket(file));
    EXPECT_TRUE(port->IsTestSet());

    layer->RunTimer();  // the send is swallowed
    EXPECT_EQ(layer->idat(0)->state, PS_SEND);
    EXPECT_EQ(device->sentCount(), 0u);
    device->deliver(reply.rawPacket());  // live: ignored
    EXPECT_EQ(layer->idat(0)->state, PS_SEND);
    port->RunTimer();  // replayed
    EXPECT_EQ(layer->idat(0)->state, PS_SUCCESS);

    port->ClearTestPacket();
    EXPECT_FALSE(port->IsTestSet());
    wire::Packet p = makeReply(bcast, "x");
    EXPECT_TRUE(port->SendPacket(&p));
    EXPECT_EQ(device->sentCount(), 1u);
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(PortTest, DetachedPortReportsNothing)
{
    auto port = makePort();
    port->Detach();
    EXPECT_FALSE(port->IsAttached());
    EXPECT_EQ(port->GetLinkType(), "");
    EXPECT_EQ(port->GetPortName(), "");
    EXPECT_EQ(port->GetPortDescriptor(), "");
    EXPECT_EQ(port->GetBrandWidth(), 0u);
    tDevStat st;
    EXPECT_FALSE(port->GetStatistics(st));
    wire::Packet p;
    EXPECT_FALSE(port->SendPacket(&p));
    // It comes back only for its own interface name.
    EXPECT_FALSE(port->Attach(std::make_shared<FakeDevice>("zte01")));
    EXPECT_TRUE(port->Attach(std::make_shared<FakeDevice>("zte0")));
    EXPECT_EQ(port->GetPortDescriptor(), "zte0");
}

TEST_F(PortTest, FactsAndLinkType)
{
    auto port = makePort();
    EXPECT_EQ(port->GetLinkType(), "EN10MB (Ethernet)") << "an Ethernet adapter before its device opens";
    port->Start(nullptr);
    EXPECT_EQ(port->GetLinkType(), "EN10MB (Ethernet)");
    adapters[0].type = 772;
    inventory.update();
    auto other = makePort();
    EXPECT_EQ(other->GetLinkType(), "") << "nothing known of other kinds until opened";
    EXPECT_EQ(port->GetPortName(), "zte0");
    tPortFacts facts;
    ASSERT_TRUE(port->GetPortFacts(facts));
    EXPECT_EQ(facts.mtu, 1500);
    EXPECT_EQ(facts.address, "192.0.2.7");
    EXPECT_FALSE(facts.captureLibrary.empty());
}

TEST(PortKeyTest, FolderSafeDescriptions)
{
    const std::pair<const char*, bool> table[] = {
        {"eth0", true},   {"veth-a.b_c", true}, {"", false},       {".", false},
        {"..", false},    {"a/b", false},       {"..\\x", false}, {"a\nb", false},
        {"网卡 1", true},
    };
    for (auto& row : table) EXPECT_EQ(DevManager::isSafeKey(row.first), row.second) << row.first;
}

TEST_F(PortTest, UnsafeDescriptionFallsBackToTheInterfaceName)
{
    adapters[0].description = "../../etc";
    inventory.update();
    auto port = makePort();
    EXPECT_EQ(port->GetPortDescriptor(), "zte0");
}

class RegistryTest : public PortTest {
protected:
    std::unique_ptr<ProtocolHandler> makeRegistry()
    {
        return std::make_unique<ProtocolHandler>(
            [this] { return devices; },
            [this](const std::string& name) {
                auto d = std::make_shared<FakeDevice>(name);
                if (onMake) onMake(*d);
                made.push_back(d);
                return std::shared_ptr<PortDevice>(d);
            },
            &inventory);
    }
    std::vector<ProtocolHandler::DeviceInfo> devices;
    std::vector<std::shared_ptr<FakeDevice>> made;
    std::function<void(FakeDevice&)> onMake;  // for each device a refresh makes
};

TEST_F(RegistryTest, RefreshKeepsPortsAndDropsVanishedOnes)
{
    adapters.push_back(fakeAdapter("lo", "lo", 1));
    adapters.back().loopback = true;
    adapters.back().type = 772;
    inventory.update();
    devices = {{"zte0", ""}, {"lo", ""}, {"veth0", ""}, {"unknown9", ""}};
    auto reg = makeRegistry();
    EXPECT_EQ(reg->PortCount(), 0);
    reg->UpdatePorts();
    ASSERT_EQ(reg->PortCount(), 2);
    DevManager* zte = reg->GetDev(std::string("zte0"));
    DevManager* veth = reg->GetDev(std::string("veth0"));
    ASSERT_NE(zte, nullptr);
    ASSERT_NE(veth, nullptr);
    EXPECT_EQ(reg->GetDev(0), zte);
    EXPECT_EQ(reg->GetDev(2), nullptr);
    EXPECT_EQ(reg->GetDev(std::string("eth0")), nullptr);
    EXPECT_EQ(reg->GetDev(std::string("")), nullptr);

    // Same adapters in another order: same managers, new order.
    devices = {{"veth0", ""}, {"zte0", ""}};
    reg->UpdatePorts();
    ASSERT_EQ(reg->PortCount(), 2);
    EXPECT_EQ(reg->GetDev(0), veth);
    EXPECT_EQ(reg->GetDev(1), zte);

    devices = {{"zte0", ""}};
    reg->UpdatePorts();
    EXPECT_EQ(reg->PortCount(), 1);
    EXPECT_EQ(reg->GetDev(std::string("veth0")), nullptr);
}

TEST_F(RegistryTest, OperationsByDescription)
{
    devices = {{"zte0", ""}};
    auto reg = makeRegistry();
    reg->UpdatePorts();
    auto layer = std::make_unique<TestLayer>();
    layer->setPortLink(reg.get());
    layer->setDesc("zte0");
    EXPECT_TRUE(reg->IsStart("zte0"));
    EXPECT_FALSE(reg->IsStart("veth0"));
    layer->setDev(makeDev(1, 1, 0), makeTemplate());
    ASSERT_TRUE(layer->Start());
    layer->RunTimer();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->sentCount(), 1u);
    wire::Packet p = makeReply(layer->idat(0)->own_mac, "x");
    EXPECT_FALSE(reg->SendPacket("nope", &p));
    EXPECT_EQ(reg->GetPortName("zte0"), "zte0");
    EXPECT_EQ(reg->GetPortName("nope"), "");
    EXPECT_EQ(reg->GetLiveDevice("nope"), nullptr);
    EXPECT_EQ(reg->GetBrandWidth("nope"), 0u);
    tDevStat st;
    EXPECT_FALSE(reg->GetStatistics("nope", st));
    EXPECT_FALSE(reg->StartPort("nope", nullptr));
    EXPECT_EQ(reg->StartError("nope"), "端口不存在:nope");
    EXPECT_TRUE(reg->StartPort("zte0", nullptr));
    layer.reset();
    EXPECT_FALSE(reg->IsStart("zte0"));

}

// A running packer on a registry port, and what it sent on the newest device.
class PortLifeTest : public RegistryTest {
protected:
    void SetUp() override
    {
        devices = {{"zte0", ""}};
        reg = makeRegistry();
        reg->UpdatePorts();
        layer = std::make_unique<TestLayer>();
        layer->setPortLink(reg.get());
        layer->setDesc("zte0");
        layer->setDev(makeDev(1, 1, LOOP_ENDLESS, 3, 100000), makeTemplate());
        ASSERT_TRUE(layer->Start());
    }
    void TearDown() override { layer.reset(); }
    DevManager* port() { return reg->GetDev(std::string("zte0")); }
    // One send and its answer on the device the port uses now.
    void exchange(const char* when)
    {
        SCOPED_TRACE(when);
        FakeDevice* dev = made.back().get();
        const size_t before = dev->sentCount();
        layer->RunTimer();
        ASSERT_EQ(dev->sentCount(), before + 1);
        ASSERT_EQ(layer->idat(0)->state, PS_SEND);
        dev->deliver(makeReply(layer->idat(0)->own_mac, "rep 0").rawPacket());
        EXPECT_EQ(layer->idat(0)->state, PS_SUCCESS);
    }
    std::unique_ptr<ProtocolHandler> reg;
    std::unique_ptr<TestLayer> layer;
};

TEST_F(PortLifeTest, RefreshKeepsRunningPackersOnTheReopenedDevice)
{
    exchange("before");
    DevManager* before = port();
    for (int i = 0; i < 3; ++i) {
        reg->UpdatePorts();
        ASSERT_EQ(port(), before);
        EXPECT_EQ(port()->attachedLayers(), std::vector<PacketLayer*>{layer.get()});
        EXPECT_TRUE(made.back()->isCapturing());
        EXPECT_FALSE(made[made.size() - 2]->isOpen()) << "the old device stays open";
        EXPECT_TRUE(port()->IsStart());
        exchange("after a refresh");
    }
    // An unused port still captures nothing after a refresh.
    layer.reset();
    reg->UpdatePorts();
    EXPECT_FALSE(made.back()->isOpen());
    EXPECT_FALSE(port()->IsStart());
}

TEST_F(PortLifeTest, PackerLeavesItsPortAfterTheDescriptionChanged)
{
    DevManager* before = port();
    adapters[0].description = "uplink";
    inventory.update();
    reg->UpdatePorts();
    ASSERT_EQ(reg->GetDev(std::string("uplink")), before);
    ASSERT_EQ(before->attachedLayers(), std::vector<PacketLayer*>{layer.get()});
    // The packer asks to leave "zte0", which no port is called any more.
    layer.reset();
    EXPECT_TRUE(before->attachedLayers().empty()) << "the port would deliver to a destroyed packer";
    EXPECT_FALSE(before->IsStart());
}

TEST_F(PortLifeTest, VanishedInterfaceFailsSendsWithItsReasonAndComesBackByTheTimer)
{
    exchange("before");
    FakeDevice* dev = made.back().get();
    dev->vanish("zte0抓包失败: The interface disappeared");
    layer->RunTimer();  // the send fails and shows the port down
    EXPECT_EQ(layer->idat(0)->state, PS_FAILED);
    EXPECT_TRUE(port()->IsDown());
    EXPECT_FALSE(port()->IsStart());
    EXPECT_EQ(reg->PortDownReason("zte0"), "网卡zte0已不存在");
    EXPECT_EQ(reg->PortSendError("zte0"), reg->PortDownReason("zte0"));
    EXPECT_EQ(layer->idat(0)->failReason(), "网卡zte0已不存在");
    // While down the device is not even asked to send.
    const size_t tries = dev->sentCount();
    layer->RunTimer();
    EXPECT_EQ(dev->sentCount(), tries);
    port()->RunTimer();  // still gone: it stays down
    EXPECT_TRUE(port()->IsDown());

    dev->restore();
    port()->RunTimer();  // the period notices the interface is back
    EXPECT_FALSE(port()->IsDown());
    EXPECT_EQ(reg->PortDownReason("zte0"), "");
    EXPECT_TRUE(dev->isCapturing());
    exchange("back without a restart");
}

// What the operator's log dock gets: the messages queued for it since the last call
// (code, module, text, and whether the log keeps an information as a row).
std::vector<std::string> operatorMessages()
{
    std::vector<std::string> out;
    ErrCode::ErrMsg m;
    while (ErrCode::dequeMsg(m))
        out.push_back(std::to_string(m.code) + " " + m.module + " " + m.text + (m.keep ? " (kept)" : ""));
    return out;
}

TEST_F(PortLifeTest, TheOperatorIsToldOnceWhyThePortWentDownAndOnceThatItIsBack)
{
    exchange("before");
    operatorMessages();
    FakeDevice* dev = made.back().get();
    dev->vanish("zte0发送失败: No such device");
    layer->RunTimer();
    layer->RunTimer();
    port()->RunTimer();
    EXPECT_EQ(operatorMessages(), std::vector<std::string>{"3 DevManager 端口zte0(zte0)已断开: 网卡zte0已不存在"});
    dev->restore();
    port()->RunTimer();
    EXPECT_EQ(operatorMessages(), std::vector<std::string>{"1 DevManager 端口zte0(zte0)已恢复 (kept)"});

    // A refresh while users send: a send comes while the port's new device is
    // being opened. It goes out, and nothing is said of a port that is fine.
    bool sentMeanwhile = false;
    onMake = [&](FakeDevice& made) {
        made.onOpen = [&] {
            wire::Packet p = makeReply(layer->idat(0)->own_mac, "meanwhile");
            sentMeanwhile = reg->SendPacket("zte0", &p);
        };
    };
    reg->UpdatePorts();
    EXPECT_TRUE(sentMeanwhile);
    EXPECT_FALSE(port()->IsDown());
    EXPECT_EQ(operatorMessages(), std::vector<std::string>{});
    exchange("after the refresh");

    // Gone at a refresh: said once, in the operator's words.
    devices.clear();
    reg->UpdatePorts();
    EXPECT_EQ(operatorMessages(), std::vector<std::string>{"3 DevManager 端口zte0(zte0)已断开: 网卡zte0已不存在"});
}

// The link goes down with the interface still there, under a running user: set down
// (the send fails) or without carrier (the send goes nowhere, the user waits). The
// operator is told once which port and why, the user's failure or time-out carries
// the reason, and that the port is back is kept in the log, once; the user goes on.
TEST_F(PortLifeTest, ALinkThatGoesDownIsToldOnceWithItsReasonAndItsReturnIsKept)
{
    struct Case {
        const char* name;
        const char* why;
        bool sendsFail;
        uint16_t state;  // the user's, when its attempt ended
    };
    const Case cases[] = {{"set down", "网卡zte0已被关闭(down)", true, PS_FAILED},
                          {"no carrier", "网卡zte0无载波(网线已断开或对端已关闭)", false, PS_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exchange("before");
        operatorMessages();
        FakeDevice* dev = made.back().get();
        dev->setLinkDown(c.why, c.sendsFail);
        layer->RunTimer();
        port()->RunTimer();  // the period looks at the link
        if (!c.sendsFail) {
            EXPECT_EQ(layer->idat(0)->state, PS_SEND) << "the frame went nowhere, unnoticed";
            clock.advanceMs(100001);
            layer->RunTimer();  // the wait ends
        }
        EXPECT_TRUE(port()->IsDown());
        EXPECT_EQ(layer->idat(0)->state, c.state);
        EXPECT_EQ(layer->idat(0)->failReason(), c.why) << "the row would not say why";
        // Sends refused while down, each user quietly: nothing more for the operator.
        layer->RunTimer();
        port()->RunTimer();
        EXPECT_EQ(layer->idat(0)->state, PS_FAILED);
        EXPECT_EQ(layer->idat(0)->failReason(), c.why);
        EXPECT_EQ(operatorMessages(), std::vector<std::string>{std::string("3 DevManager 端口zte0(zte0)已断开: ") + c.why});

        dev->setLinkUp();
        port()->RunTimer();
        EXPECT_FALSE(port()->IsDown());
        EXPECT_EQ(operatorMessages(), std::vector<std::string>{"1 DevManager 端口zte0(zte0)已恢复 (kept)"});
        exchange("back");
        EXPECT_EQ(layer->idat(0)->failReason(), "") << "a new attempt keeps an old reason";
        // A refresh while the link is up says nothing.
        reg->UpdatePorts();
        EXPECT_EQ(operatorMessages(), std::vector<std::string>{});
    }
}

// A refresh while the link has no carrier opens the port's new device fine, yet the
// port stays down: no line says it is back, and none that it went down again.
TEST_F(PortLifeTest, ARefreshWhileTheLinkIsDownKeepsThePortDownQuietly)
{
    exchange("before");
    made.back()->setLinkDown("网卡zte0无载波(网线已断开或对端已关闭)", false);
    port()->RunTimer();
    operatorMessages();
    onMake = [](FakeDevice& d) { d.setLinkDown("网卡zte0无载波(网线已断开或对端已关闭)", false); };
    reg->UpdatePorts();
    EXPECT_TRUE(port()->IsDown());
    EXPECT_EQ(operatorMessages(), std::vector<std::string>{});
    made.back()->setLinkUp();
    port()->RunTimer();
    EXPECT_EQ(operatorMessages(), std::vector<std::string>{"1 DevManager 端口zte0(zte0)已恢复 (kept)"});
    exchange("back");
}

// A device started on a port whose link is down, whether the port's device is still
// open from an earlier run or cannot be opened at all (Linux refuses a link set down):
// the start is taken, the operator is told once why, the users fail with it, and the
// port opens and captures once the link is back.
TEST_F(PortLifeTest, ADeviceStartedOnAPortWhoseLinkIsDownWaitsForIt)
{
    for (const bool openBefore : {true, false}) {
        SCOPED_TRACE(openBefore ? "open from an earlier run" : "not open");
        layer->Stop();
        reg->StopPort("zte0", layer.get());
        FakeDevice* dev = made.back().get();
        ASSERT_FALSE(dev->isCapturing());
        if (!openBefore) {
            dev->close();
            dev->openResult = false;
        }
        dev->setLinkDown("网卡zte0已被关闭(down)", true);
        operatorMessages();
        ASSERT_TRUE(layer->setDesc("zte0")) << reg->StartError("zte0");
        ASSERT_TRUE(layer->Start());
        EXPECT_TRUE(port()->IsDown());
        layer->RunTimer();
        EXPECT_EQ(layer->idat(0)->state, PS_FAILED);
        EXPECT_EQ(layer->idat(0)->failReason(), "网卡zte0已被关闭(down)");
        port()->RunTimer();
        EXPECT_EQ(operatorMessages(), std::vector<std::string>{"3 DevManager 端口zte0(zte0)已断开: 网卡zte0已被关闭(down)"});

        dev->setLinkUp();
        dev->openResult = true;
        port()->RunTimer();
        EXPECT_TRUE(dev->isCapturing());
        EXPECT_EQ(operatorMessages(), std::vector<std::string>{"1 DevManager 端口zte0(zte0)已恢复 (kept)"});
        exchange("link up");
    }
}

TEST_F(PortLifeTest, InterfaceGoneAtRefreshKeepsThePortUntilItIsListedAgain)
{
    made.back()->vanish("gone");
    devices.clear();
    reg->UpdatePorts();
    ASSERT_NE(port(), nullptr) << "a port in use was dropped";
    EXPECT_TRUE(port()->IsDown());
    layer->RunTimer();
    EXPECT_EQ(layer->idat(0)->state, PS_FAILED);

    devices = {{"zte0", ""}};
    reg->UpdatePorts();  // at once on a refresh
    EXPECT_FALSE(port()->IsDown());
    exchange("listed again");

    // Stopped, a vanished port is unused and goes at the next refresh.
    layer->Stop();
    reg->StopPort("zte0", layer.get());
    devices.clear();
    reg->UpdatePorts();
    EXPECT_EQ(port(), nullptr);
}

TEST_F(PortLifeTest, StoppingADownPortReopensOnTheNextStart)
{
    FakeDevice* dev = made.back().get();
    dev->vanish("gone");
    layer->RunTimer();
    ASSERT_TRUE(port()->IsDown());
    layer->Stop();
    reg->StopPort("zte0", layer.get());
    EXPECT_FALSE(port()->IsDown());
    EXPECT_FALSE(dev->isOpen());
    dev->restore();
    layer->setDesc("zte0");
    ASSERT_TRUE(layer->Start());
    EXPECT_TRUE(dev->isCapturing());
    exchange("restarted");
}

TEST_F(RegistryTest, ShutdownClosesEveryPortAndRefusesLaterCalls)
{
    devices = {{"zte0", ""}, {"veth0", ""}};
    auto reg = makeRegistry();
    reg->UpdatePorts();
    ASSERT_EQ(reg->PortCount(), 2);
    auto layer = std::make_unique<TestLayer>();
    layer->setPortLink(reg.get());
    layer->setDesc("zte0");
    layer->setDev(makeDev(1, 1, 0), makeTemplate());
    ASSERT_TRUE(layer->Start());
    ASSERT_TRUE(made[0]->isCapturing());
    DevManager* kept = reg->GetDev(std::string("zte0"));

    reg->Shutdown();
    EXPECT_TRUE(reg->IsShutdown());
    for (const auto& d : made) {
        EXPECT_FALSE(d->isOpen());
        EXPECT_FALSE(d->isCapturing());
    }
    EXPECT_FALSE(kept->IsAttached());  // a pointer handed out earlier is still a port
    EXPECT_EQ(reg->PortCount(), 0);
    EXPECT_EQ(reg->GetDev(std::string("zte0")), nullptr);
    wire::Packet p = makeReply(layer->idat(0)->own_mac, "x");
    EXPECT_FALSE(reg->SendPacket("zte0", &p));
    reg->UpdatePorts();
    EXPECT_FALSE(reg->InitPorts());
    EXPECT_EQ(reg->PortCount(), 0);
    EXPECT_EQ(made.size(), 2u);  // no device opened again
    layer->Stop();
}

}  // namespace

TEST_F(RegistryTest, AnInstalledRegistryAnswersForTheProcess)
{
    devices = {{"veth0", ""}};
    auto reg = makeRegistry();
    reg->UpdatePorts();
    ProtocolHandler* before = ProtocolHandler::install(reg.get());
    EXPECT_EQ(ProtocolHandler::instance(), reg.get());
    EXPECT_EQ(PortLink::system(), reg.get());
    TestLayer layer;
    EXPECT_TRUE(layer.setDesc("veth0")) << "the packer reaches the installed registry's port";
    EXPECT_FALSE(layer.setDesc("zte0"));
    EXPECT_EQ(layer.portError(), "端口不存在:zte0");
    layer.setDesc("");
    EXPECT_EQ(ProtocolHandler::install(before), reg.get());
    EXPECT_NE(ProtocolHandler::instance(), reg.get());
}
