// Ports on a real veth inside network namespaces: capture delivers the peer's
// frames to a started packer, sends reach the peer, statistics follow the kernel's
// counters, replay feeds packers without touching the wire, and starting,
// stopping and refreshing under a flood neither deadlocks nor leaks a capture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/fakeengine.h"
#include "engine/protocolhandler.h"
#include "support/lab.h"
#include "support/waitfor.h"
#include "wire/pcapfile.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

using testsupport::waitFor;

// A template whose users send from 02:00:00:00:<tag>:01.
std::shared_ptr<DataSetLayer> taggedTemplate(int tag)
{
    auto chain = makeTemplate();
    auto* eth = static_cast<tEthernetSet*>(chain->getFirstLayer());
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:01", tag);
    eth->src = tMacAddr(mac, 1, 10000);
    return chain;
}

std::vector<std::string> floodCommand(const std::string& dst, int count)
{
    return {"/usr/bin/python3", "-c",
            "import socket, sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "for i in range(int(sys.argv[2])):\n"
            "    s.sendto(b'rep *', (sys.argv[1], 9))\n",
            dst, std::to_string(count)};
}

TEST(EnginePortLab, CaptureSendStatisticsAndReplay)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ProtocolHandler* reg = ProtocolHandler::instance();
        reg->UpdatePorts();
        ASSERT_NE(reg->GetDev(info.emuIf), nullptr) << "port " << info.emuIf << " not found";
        DevManager* port = reg->GetDev(info.emuIf);
        EXPECT_EQ(port->GetPortName(), info.emuIf);
        tPortFacts facts;
        ASSERT_TRUE(reg->GetPortFacts(info.emuIf, facts));
        EXPECT_EQ(facts.address, info.emuIp);
        EXPECT_GT(facts.mtu, 0);
        EXPECT_FALSE(facts.captureLibrary.empty());

        // A packer whose user sends once and waits for "rep *" from anybody.
        TestLayer layer;
        layer.options.checkMac = false;
        layer.setDesc(info.emuIf);
        EXPECT_TRUE(port->IsStart());
        EXPECT_EQ(port->GetLinkType(), "EN10MB (Ethernet)");
        // It waits while the peer's flooder starts, which a busy machine makes slow.
        tDevSet dev = makeDev(1, 1, 0, 1, int(std::chrono::milliseconds(lab::kPeerStartLimit).count()));
        dev.send_inval = 50;
        layer.setDev(dev, taggedTemplate(1));
        ASSERT_TRUE(layer.Start());
        ASSERT_TRUE(waitFor([&] { return layer.idat(0)->state == PS_SEND; }, lab::kEventLimit));

        // The first tick only primes the counters: wait for a sample first.
        ASSERT_TRUE(waitFor([&] { return !port->GetStats().empty(); }, lab::kEventLimit));
        const size_t firstNew = port->GetStats().size();
        const uint64_t rxBefore = lab::linkCounter(info.emuIf, "rx_bytes");
        lab::RunResult r = info.inPeer(floodCommand(info.emuIp, 200));
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_TRUE(waitFor([&] { return layer.idat(0)->state == PS_SUCCESS; }, lab::kEventLimit));
        const uint64_t rxAfter = lab::linkCounter(info.emuIf, "rx_bytes");
        ASSERT_GT(rxAfter - rxBefore, 200u * 40);
        // The per-second samples follow the kernel's counters.
        EXPECT_TRUE(waitFor(
            [&] {
                uint64_t sum = 0;
                std::vector<PcapStats> samples = port->GetStats();
                for (size_t i = std::min(firstNew, samples.size()) - 1; i < samples.size(); ++i)
                    sum += samples[i].inOctets;
                return sum >= rxAfter - rxBefore;
            },
            lab::kEventLimit));
        for (const PcapStats& s : port->GetStats()) EXPECT_LT(s.inOctets, uint64_t(1) << 40);
        tDevStat st;
        EXPECT_TRUE(reg->GetStatistics(info.emuIf, st));
        layer.Stop();

        // Replay: the file's frame answers a new packer; its own send stays off the wire.
        char dir[] = "/tmp/zorta_lab_replay_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string file = std::string(dir) + "/replay.pcap";
        const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        ASSERT_TRUE(wire::writePcapFile(file, {makeReply(bcast, "rep *").rawPacket()}));
        ASSERT_TRUE(port->AddTestPacket(file));
        TestLayer replayed;
        replayed.options.checkMac = false;
        replayed.setDesc(info.emuIf);
        replayed.setDev(dev, taggedTemplate(2));
        ASSERT_TRUE(replayed.Start());
        EXPECT_TRUE(waitFor([&] { return replayed.idat(0)->state == PS_SUCCESS; }, lab::kEventLimit));
        replayed.Stop();
        port->ClearTestPacket();
        unlink(file.c_str());
        rmdir(dir);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("engport");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::TsharkCapture capture;
    const std::string pcap = "/tmp/zorta_engport_" + std::to_string(getpid()) + ".pcapng";
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "not ip6")) << capture.error();
    lab::RunResult r = pair.runInnerTest();
    capture.stop();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
    // What the first packer sent arrived; the replaying packer sent nothing.
    auto live = capture.fields({"eth.src", "udp.srcport"}, "eth.src == 02:00:00:00:01:01");
    auto swallowed = capture.fields({"eth.src"}, "eth.src == 02:00:00:00:02:01");
    EXPECT_GE(live.size(), 1u) << capture.error();
    if (!live.empty()) EXPECT_EQ(live[0].at(1), "40000");
    EXPECT_EQ(swallowed.size(), 0u);
    unlink(pcap.c_str());
}

TEST(EnginePortLab, StartStopAndRefreshUnderAFlood)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ProtocolHandler* reg = ProtocolHandler::instance();
        reg->UpdatePorts();
        ASSERT_NE(reg->GetDev(info.emuIf), nullptr);
        std::atomic<bool> flooding{true};
        std::thread peer([&] {
            info.inPeer(floodCommand(info.emuIp, 30000), lab::kEventLimit);
            flooding = false;
        });
        // Rounds end when they end: a deadlock, not a slow machine, would keep them from it.
        const auto end = std::chrono::steady_clock::now() + lab::kEventLimit;
        int rounds = 0;
        for (; rounds < 40 && std::chrono::steady_clock::now() < end; ++rounds) {
            auto layer = std::make_unique<TestLayer>();
            layer->options.checkMac = false;
            layer->setDesc(info.emuIf);
            tDevSet dev = makeDev(4, 2, 3, 3, 5);
            dev.send_inval = 2;
            layer->setDev(dev, taggedTemplate(3));
            layer->Start();
            std::this_thread::sleep_for(5ms);
            if (rounds % 5 == 4) reg->UpdatePorts();
            if (rounds % 2) layer->Stop();
        }
        peer.join();
        EXPECT_EQ(rounds, 40) << "the rounds did not finish in time";
        DevManager* port = reg->GetDev(info.emuIf);
        ASSERT_NE(port, nullptr);
        EXPECT_FALSE(port->IsStart());
        EXPECT_TRUE(port->attachedLayers().empty());
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("engflood");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::RunResult r = pair.runInnerTest();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
}

}  // namespace
