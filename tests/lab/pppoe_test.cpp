// PPPoE discovery against pppoe-server in the peer namespace: PADI, PADO,
// PADR with the offer's cookie, PADS with a session id. This kernel has no PPP,
// so the server's pppd dies at once and the server sends a PADT: each user must
// then fail cleanly, once, with the server's session behind it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/packerregistry.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"
#include "wire/pppoelayer.h"

using namespace std::chrono_literals;

namespace {

constexpr int kUsers = 2;

using testsupport::waitFor;

TEST(PppoeLab, DiscoveryAgainstPppoeServerEndsInACleanFailureOnItsPadt)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");

        auto chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->src = tMacAddr("02:5a:00:00:40:01", 1, kUsers);
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        auto* pppoe = new tPPPoESet();
        chain->appendLayer(eth);
        chain->appendLayer(pppoe);
        tDevSet dev;
        dev.user_count = kUsers;
        dev.couser_count = kUsers;
        dev.max_time = 1;
        dev.timeout = 10000;  // the peer machine may be busy: a slow answer is not what is tested
        dev.send_inval = 20;
        dev.usloop = 0;
        chain->computeCalculateFields(dev);
        std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_PPPOE).allocLayer();
        ASSERT_TRUE(layer);
        layer->setDesc(info.emuIf);
        layer->setDev(dev, chain);
        layer->Start();
        // Users leave the queue when they are done; it is read under its lock.
        ASSERT_TRUE(waitFor([&] { return layer->isOver(); }, lab::kEventLimit));
        layer->Stop();
        for (int i = 0; i < kUsers; ++i) {
            SCOPED_TRACE(i);
            auto* u = dynamic_cast<PppoE_User*>(layer->idat(i));
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->state, PS_FAILED) << u->LogStr();
            EXPECT_EQ(u->fail_count, 1u);
            EXPECT_EQ(u->succ_count, 0u);
            EXPECT_STREQ(u->ac_name, "zorta-pppoe");
            EXPECT_EQ(u->last_error.rfind("服务器发送PADT结束了会话", 0), 0u) << u->last_error;
            EXPECT_EQ(u->granted, 0);
            // The history keeps each answer with the send it answers. The server's
            // PADT may come before the user's next send (a busy machine): then it
            // has none to go with, and only the failure tells of it.
            std::set<uint8_t> codes;
            for (const PktRecord& r : u->history()) {
                // The record parses its frame anew: the layer lives as long as this packet.
                const wire::Packet packet = r.getPacket();
                if (auto* d = packet.getLayer<wire::PppoeDiscoveryLayer>()) codes.insert(d->code());
            }
            codes.erase(0xA7);
            EXPECT_EQ(codes, (std::set<uint8_t>{0x07, 0x09, 0x19, 0x65}));
        }
        return;
    }
    ZORTA_LAB_REQUIRE();
    if (access("/usr/sbin/pppoe-server", X_OK) != 0) GTEST_SKIP() << "pppoe-server not installed";
    lab::LabPair pair("pppoe");
    ASSERT_TRUE(pair.ok()) << pair.error();
    std::unique_ptr<lab::Process> server =
        pair.peer().spawn({"/usr/sbin/pppoe-server", "-F", "-I", pair.info().peerIf, "-C", "zorta-pppoe", "-L",
                           "198.51.100.2", "-R", "198.51.100.100", "-N", "8"});
    ASSERT_TRUE(server);
    // The users send one PADI each: make sure the server listens first. An
    // offer to pppoe-discovery (which asks for no session) shows it does.
    lab::RunResult probe;
    waitFor([&] {
        probe = pair.emu().exec({"/usr/sbin/pppoe-discovery", "-I", pair.info().emuIf, "-t", "1", "-a", "1"}, lab::kEventLimit);
        return probe.output.find("zorta-pppoe") != std::string::npos || !server->running();
    }, lab::kPeerStartLimit);
    ASSERT_TRUE(server->running()) << server->output() << server->errors();
    ASSERT_NE(probe.output.find("zorta-pppoe"), std::string::npos) << probe.describe() << probe.output;
    const std::string pcap = "/tmp/zorta_pppoe_" + std::to_string(getpid()) + ".pcapng";
    lab::TsharkCapture capture;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "pppoed")) << capture.error();
    lab::RunResult r = pair.runInnerTest();
    waitFor([&] { return capture.fields({"pppoe.code"}, "pppoe.code == 0xa7").size() >= kUsers; }, lab::kEventLimit);
    capture.stop();
    server->stop();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();

    // The conversation as the server's side of the link saw it, per user.
    auto rows = capture.fields({"eth.src", "eth.dst", "pppoe.code", "pppoe.session_id", "pppoed.tags.ac_cookie"});
    std::map<std::string, std::vector<std::vector<std::string>>> byUser;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        const std::string& client = row[0] == pair.info().peerMac ? row[1] : row[0];
        byUser[client].push_back(row);
    }
    ASSERT_EQ(byUser.size(), size_t(kUsers)) << capture.error();
    for (auto& entry : byUser) {
        SCOPED_TRACE(entry.first);
        std::string offeredCookie, session;
        std::vector<std::string> codes;
        for (const auto& row : entry.second) {
            codes.push_back(row[2]);
            if (row[2] == "0x07") offeredCookie = row[4];
            if (row[2] == "0x19") EXPECT_EQ(row[4], offeredCookie) << "PADR must echo the offer's cookie";
            if (row[2] == "0x65") session = row[3];
            if (row[2] == "0xa7") EXPECT_EQ(row[3], session);
        }
        EXPECT_FALSE(offeredCookie.empty());
        EXPECT_NE(session, "");
        EXPECT_NE(session, "0x0000");
        EXPECT_EQ(codes, (std::vector<std::string>{"0x09", "0x07", "0x19", "0x65", "0xa7"})) << pcap;
    }
    // Every frame both ways is clean under the strict check.
    EXPECT_EQ(capture.strictProblems(), "") << pcap;
    if (!HasFailure()) unlink(pcap.c_str());
}

}  // namespace
