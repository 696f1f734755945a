// The ARP emulation against the peer namespace's kernel: users ask for stepped
// targets from stepped addresses through the port registry; the kernel answers
// for the addresses it holds, the others time out, and the kernel's neighbour
// table learns each user's own IP at that user's own MAC.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/arppktlayer.h"
#include "protocols/arpset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"
#include "wire/ipv4address.h"
#include "wire/macaddress.h"

using namespace std::chrono_literals;

namespace {

using testsupport::waitFor;

constexpr int kUsers = 5;
// The peer holds .2 (the lab's), .3 and .4; .5 and .6 are nobody's.
const char* const kExtraPeerAddresses[] = {"198.51.100.3/24", "198.51.100.4/24"};

std::string userIp(int i) { return "198.51.100." + std::to_string(20 + i); }
std::string userMac(int i) { return "02:5a:00:00:10:0" + std::to_string(i + 1); }

TEST(ArpLab, KernelAnswersSteppedTargetsAndLearnsOurSenders)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");

        auto chain = std::make_shared<DataSetLayer>();
        auto* arp = new tARPSet();
        arp->sender_ip = tIpAddr(userIp(0).c_str(), 1, kUsers);
        arp->sender_mac = tMacAddr(userMac(0).c_str(), 1, kUsers);
        arp->target_ip = tIpAddr(info.peerIp.c_str(), 0, 1);  // steps by one per user
        chain->appendLayer(new tEthernetSet());
        chain->appendLayer(arp);
        tDevSet dev;
        dev.user_count = kUsers;
        dev.couser_count = kUsers;
        dev.max_time = 1;
        dev.timeout = 1500;
        dev.send_inval = 50;
        dev.usloop = 0;
        chain->computeCalculateFields(dev);

        std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_ARP).allocLayer();
        ASSERT_TRUE(layer);
        layer->setDesc(info.emuIf);
        layer->setDev(dev, chain);
        ASSERT_TRUE(layer->Start());
        auto done = [&] {
            for (int i = 0; i < kUsers; ++i)
                if (!layer->idat(i)->IsOver()) return false;
            return true;
        };
        ASSERT_TRUE(waitFor(done, lab::kEventLimit));
        layer->Stop();

        for (int i = 0; i < kUsers; ++i) {
            SCOPED_TRACE(i);
            auto* u = dynamic_cast<ARP_User*>(layer->idat(i));
            ASSERT_NE(u, nullptr);
            const std::string target = "198.51.100." + std::to_string(2 + i);
            EXPECT_EQ(wire::IPv4Address::fromNetwork(u->peer_ip).toString(), target);
            if (i < 3) {
                EXPECT_EQ(u->state, PS_SUCCESS) << u->LogStr();
                EXPECT_EQ(wire::MacAddress(u->replied_mac).toString(), info.peerMac);
                EXPECT_EQ(wire::IPv4Address::fromNetwork(u->replied_ip).toString(), target);
            } else {
                EXPECT_EQ(u->state, PS_TIMEOUT) << u->LogStr();
                EXPECT_EQ(u->fail_count, 1u);
                EXPECT_EQ(u->replied_ip, 0u);
            }
        }
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("arp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    for (const char* a : kExtraPeerAddresses) {
        lab::RunResult add = pair.peer().exec({"ip", "addr", "add", a, "dev", pair.info().peerIf});
        ASSERT_TRUE(add.ok()) << add.describe();
    }
    lab::TsharkCapture capture;
    lab::TempDir dir;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("arp.pcapng"), "arp")) << capture.error();
    lab::RunResult r = pair.runInnerTest();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
    // The kernel's last replies into the file, then the strict check of every frame.
    waitFor([&] { return capture.fields({"arp.opcode"}, "arp.opcode == 2").size() >= 3; }, lab::kEventLimit);
    capture.stop();
    EXPECT_GE(capture.fields({"arp.opcode"}, "arp.opcode == 1").size(), size_t(kUsers));
    EXPECT_EQ(capture.strictProblems(), "");

    // The kernel answered the users it could, and so learnt them: IP and MAC of the same user.
    lab::RunResult neigh = pair.peer().exec({"ip", "neigh", "show", "dev", pair.info().peerIf});
    ASSERT_TRUE(neigh.ok()) << neigh.describe();
    for (int i = 0; i < 3; ++i) {
        const std::string ip = userIp(i) + " ";
        size_t at = neigh.output.find(ip);
        ASSERT_NE(at, std::string::npos) << "no entry for " << userIp(i) << " in:\n" << neigh.output;
        const std::string line = neigh.output.substr(at, neigh.output.find('\n', at) - at);
        EXPECT_NE(line.find("lladdr " + userMac(i)), std::string::npos) << line;
    }
}

}  // namespace
