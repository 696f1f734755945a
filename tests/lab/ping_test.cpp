// The ping emulation against the peer namespace's kernel: each user's ARP
// bridge learns the peer's MAC, then its echo request is answered; a user
// aimed at an address nobody holds never gets past ARP and sends no echo; and
// an echo of the largest data length still fits the port's MTU.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/icmpset.h"
#include "protocols/packerregistry.h"
#include "protocols/pingpktlayer.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"
#include "wire/macaddress.h"

using namespace std::chrono_literals;

namespace {

using testsupport::waitFor;

// User i of a project sends from 02:5a:00:00:<tag>:(i+1) at <firstIp> + i and
// pings <target> + i.
std::shared_ptr<PacketLayer> startPing(const lab::LabInfo& info, int users, int tag, const char* firstIp,
                                       int dataLen, tDevSet& dev)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:5a:00:00:%02x:01", tag);
    eth->src = tMacAddr(mac, 1, users);
    auto* ip = new tIPv4Set();
    ip->src = tIpAddr(firstIp, 1, users);
    ip->dst = tIpAddr(info.peerIp.c_str(), 0, 1);  // steps by one per user
    auto* icmp = new tICMPSet();
    icmp->identifier = tShortGroup(uint16_t(0x4000 + tag));
    icmp->data_len = dataLen;
    chain->appendLayer(eth);
    chain->appendLayer(ip);
    chain->appendLayer(icmp);
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 1;
    dev.timeout = 2500;
    dev.send_inval = 50;
    dev.usloop = 0;
    chain->computeCalculateFields(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_ICMP).allocLayer();
    if (!layer) return layer;
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    layer->Start();
    return layer;
}

bool allOver(PacketLayer& layer, int users)
{
    for (int i = 0; i < users; ++i)
        if (!layer.idat(i)->IsOver()) return false;
    return true;
}

TEST(PingLab, BridgeResolvesThenEchoIsAnswered)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");

        // User 0 pings the peer (.2); user 1 pings .3, which nobody holds.
        tDevSet dev;
        std::shared_ptr<PacketLayer> layer = startPing(info, 2, 0x20, "198.51.100.30", 100, dev);
        ASSERT_TRUE(layer);
        ASSERT_TRUE(waitFor([&] { return allOver(*layer, 2); }, lab::kEventLimit));
        layer->Stop();
        auto* ok = dynamic_cast<Ping_User*>(layer->idat(0));
        auto* lost = dynamic_cast<Ping_User*>(layer->idat(1));
        ASSERT_TRUE(ok && lost);
        EXPECT_EQ(ok->state, PS_SUCCESS) << ok->LogStr();
        EXPECT_EQ(wire::MacAddress(ok->peer_mac).toString(), info.peerMac);
        EXPECT_GT(ok->rtt, 0.0f);
        EXPECT_EQ(ok->data_len, 100);
        EXPECT_EQ(ok->recv_len, uint32_t(ok->data_len));
        EXPECT_EQ(lost->state, PS_TIMEOUT) << lost->LogStr();
        EXPECT_EQ(lost->recv_len, 0u);

        // The largest data length is cut so that the packet fits the port's MTU,
        // and the peer answers it in full.
        tDevSet big;
        std::shared_ptr<PacketLayer> full = startPing(info, 1, 0x21, "198.51.100.40", 1500, big);
        ASSERT_TRUE(full);
        ASSERT_TRUE(waitFor([&] { return allOver(*full, 1); }, lab::kEventLimit));
        full->Stop();
        auto* f = dynamic_cast<Ping_User*>(full->idat(0));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->state, PS_SUCCESS) << f->LogStr();
        EXPECT_EQ(f->data_len, 1500 - 20 - 16);
        EXPECT_EQ(f->recv_len, uint32_t(f->data_len));
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("ping");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::TsharkCapture capture;
    const std::string pcap = "/tmp/zorta_ping_" + std::to_string(getpid()) + ".pcapng";
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "arp or icmp")) << capture.error();
    lab::RunResult r = pair.runInnerTest();
    // tshark writes the file behind the link: wait for the last reply to be in it.
    waitFor([&] { return !capture.fields({"ip.len"}, "icmp.type == 0 && ip.dst == 198.51.100.40").empty(); },
            lab::kEventLimit);
    capture.stop();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();

    // Each bridge announced its own user's IP at that user's MAC.
    auto asks = capture.fields({"arp.src.proto_ipv4", "arp.src.hw_mac", "arp.dst.proto_ipv4"},
                               "arp.opcode == 1 && (arp.src.proto_ipv4 == 198.51.100.30 || arp.src.proto_ipv4 == 198.51.100.31)");
    std::set<std::string> seen;
    for (const auto& row : asks) {
        ASSERT_EQ(row.size(), 3u);
        if (row[0] == "198.51.100.30") {
            EXPECT_EQ(row[1], "02:5a:00:00:20:01");
            EXPECT_EQ(row[2], "198.51.100.2");
        } else {
            EXPECT_EQ(row[0], "198.51.100.31");
            EXPECT_EQ(row[1], "02:5a:00:00:20:02");
            EXPECT_EQ(row[2], "198.51.100.3");
        }
        seen.insert(row[0]);
    }
    EXPECT_EQ(seen.size(), 2u) << capture.error();
    // Echo requests: from the resolved user only, never from the one whose ARP failed.
    auto echoes = capture.fields({"ip.src", "ip.dst", "eth.dst"}, "icmp.type == 8");
    EXPECT_GE(echoes.size(), 2u);
    for (const auto& row : echoes) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_NE(row[0], "198.51.100.31") << "the user whose ARP failed sent an echo";
        EXPECT_EQ(row[1], pair.info().peerIp);
        EXPECT_EQ(row[2], pair.info().peerMac);
    }
    auto lostEcho = capture.fields({"ip.src"}, "icmp && ip.src == 198.51.100.31");
    EXPECT_TRUE(lostEcho.empty());
    // The full-size echo and its reply were whole frames within the MTU.
    auto large = capture.fields({"frame.len", "ip.len"}, "icmp.type == 0 && ip.dst == 198.51.100.40");
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].at(1), "1500");
    // Every frame both ways is clean under the strict check.
    EXPECT_EQ(capture.strictProblems(), "") << pcap;
    if (!HasFailure()) unlink(pcap.c_str());
}

}  // namespace
