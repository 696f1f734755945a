// IGMP hosts against a Linux bridge with multicast snooping: v2 and v3 joins
// make the bridge list the group on our port and leaves remove it again
// (fast leave on); a query is answered by a kernel host behind the bridge in
// IGMPv3 and in forced IGMPv2, and times out when nobody is a member. Every
// frame we send is decoded by tshark: TTL 1, Router Alert, good checksums.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/igmppktlayer.h"
#include "protocols/igmpset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/snoopbridge.h"
#include "support/waitfor.h"
#include "support/tshark.h"
#include "wire/igmplayer.h"
#include "wire/packet.h"
#include "wire/pcapfile.h"

using namespace std::chrono_literals;

namespace {

const char kBridge[] = "br0";
const char kHostNsIf[] = "hst0";     // the kernel host's interface
const char kHostPort[] = "zth0";     // its bridge port
const char kHostIp[] = "198.51.100.3";
const char kOurMacs[] = "02:5a:00:00:40:";  // every emulated user's MAC starts so

using testsupport::waitFor;

// `users` hosts from 02:5a:00:00:40:01 / 198.51.100.50 on, sending `igmp`.
std::shared_ptr<PacketLayer> startHosts(const lab::LabInfo& info, tIGMPSet* igmp, int users, int timeoutMs = 1000)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:5a:00:00:40:01", 1, users);
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* ip = new tIPv4Set();
    ip->src = tIpAddr("198.51.100.50", 1, users);
    ip->dst = tIpAddr("198.51.100.2", 0, 1);
    chain->appendLayer(eth);
    chain->appendLayer(ip);
    chain->appendLayer(igmp);
    tDevSet dev;
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 1;
    dev.timeout = timeoutMs;
    dev.send_inval = 50;
    dev.usloop = 0;
    chain->computeCalculateFields(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_IGMP).allocLayer();
    if (!layer) return layer;
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    layer->Start();
    return layer;
}

tIGMPSet* igmpTemplate(unsigned char type, int version, const char* group, int count = 1)
{
    auto* t = new tIGMPSet();
    t->type = type;
    t->group.version = version;
    t->group.group = tIpAddr(group, count > 1 ? 1 : 0, count);
    return t;
}

bool allOver(PacketLayer& layer)
{
    for (int i = 0; i < layer.getUserCount(); ++i) {
        AutoLock users(layer.userLock());
        if (!layer.getUser(i)->IsOver()) return false;
    }
    return true;
}

uint16_t stateOf(PacketLayer& layer, int i)
{
    AutoLock users(layer.userLock());
    return layer.getUser(i)->state;
}

bool mdbHas(const lab::LabInfo& info, const std::string& port, const std::string& group)
{
    return lab::mdbHas(info, kBridge, port, group);
}

std::string mdbText(const lab::LabInfo& info) { return lab::mdbText(info, kBridge); }

// Every frame of ours in the capture: TTL 1, Router Alert, checksums good.
void checkOurFrames(const std::string& pcap, size_t atLeast)
{
    wire::PcapFileReader reader;
    ASSERT_TRUE(reader.open(pcap)) << reader.error();
    std::vector<testsupport::Frame> ours;
    wire::RawPacket raw;
    while (reader.next(raw)) {
        if (raw.size() < 14) continue;
        char src[32];
        std::snprintf(src, sizeof src, "%02x:%02x:%02x:%02x:%02x:", raw.data()[6], raw.data()[7], raw.data()[8],
                      raw.data()[9], raw.data()[10]);
        if (std::string(src) == kOurMacs) ours.emplace_back(raw.data(), raw.data() + raw.size());
    }
    ASSERT_GE(ours.size(), atLeast);
    testsupport::TsharkResult r =
        testsupport::tsharkDecode(ours, {"ip.ttl", "ip.opt.ra", "igmp.type", "igmp.checksum.status"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), ours.size());
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    for (size_t i = 0; i < r.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.frames[i].value("ip.ttl"), "1");
        EXPECT_TRUE(r.frames[i].has("ip.opt.ra")) << "Router Alert";
        EXPECT_TRUE(r.frames[i].has("igmp.type"));
        EXPECT_EQ(r.frames[i].value("igmp.checksum.status"), "1") << "good";
    }
}

// Inner run: v2 reports and a v2 leave, then v3 joins and leaves from the
// monitor, each checked in the bridge's table.
void joinsAndLeaves(const lab::LabInfo& info)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    const std::string port = info.peerIf;

    // Two IGMPv2 hosts report 239.1.2.3 and 239.1.2.4.
    std::shared_ptr<PacketLayer> v2 = startHosts(info, igmpTemplate(0x16, 2, "239.1.2.3", 2), 2);
    ASSERT_TRUE(v2);
    ASSERT_TRUE(waitFor([&] { return allOver(*v2); }, lab::kEventLimit));
    EXPECT_EQ(stateOf(*v2, 0), PS_SUCCESS);
    EXPECT_EQ(stateOf(*v2, 1), PS_SUCCESS);
    EXPECT_TRUE(waitFor([&] { return mdbHas(info, port, "239.1.2.3") && mdbHas(info, port, "239.1.2.4"); }, lab::kEventLimit))
        << mdbText(info);

    // An IGMPv2 leave (to 224.0.0.2) takes 239.1.2.4 away at once.
    std::shared_ptr<PacketLayer> leave = startHosts(info, igmpTemplate(0x17, 2, "239.1.2.4"), 1);
    ASSERT_TRUE(leave);
    ASSERT_TRUE(waitFor([&] { return allOver(*leave); }, lab::kEventLimit));
    EXPECT_EQ(stateOf(*leave, 0), PS_SUCCESS) << "a sent leave is done";
    EXPECT_TRUE(waitFor([&] { return !mdbHas(info, port, "239.1.2.4"); }, lab::kEventLimit)) << mdbText(info);
    EXPECT_TRUE(mdbHas(info, port, "239.1.2.3")) << mdbText(info);

    // The monitor's leave of the v2 host: an IGMPv3 CHANGE_TO_INCLUDE {}.
    auto* igmp = dynamic_cast<IgmpPktLayer*>(v2.get());
    ASSERT_NE(igmp, nullptr);
    ASSERT_TRUE(igmp->LeaveGroup(0));
    EXPECT_TRUE(waitFor([&] { return !mdbHas(info, port, "239.1.2.3"); }, lab::kEventLimit)) << mdbText(info);

    // The monitor's join and leave on an IGMPv3 host.
    // Its first report, from a template without records, joins its group.
    std::shared_ptr<PacketLayer> v3 = startHosts(info, igmpTemplate(0x22, 3, "239.1.2.5"), 1);
    ASSERT_TRUE(v3);
    ASSERT_TRUE(waitFor([&] { return allOver(*v3); }, lab::kEventLimit));
    EXPECT_EQ(stateOf(*v3, 0), PS_SUCCESS);
    EXPECT_TRUE(waitFor([&] { return mdbHas(info, port, "239.1.2.5"); }, lab::kEventLimit)) << mdbText(info);
    auto* host = dynamic_cast<IgmpPktLayer*>(v3.get());
    ASSERT_NE(host, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host->RequestGroup(0));
        // The group is listed from the first report already: the join has gone out
        // only once the user is done, and a leave before that would replace it.
        ASSERT_TRUE(waitFor([&] { return allOver(*v3); }, lab::kEventLimit));
        EXPECT_TRUE(waitFor([&] { return mdbHas(info, port, "239.1.2.5"); }, lab::kEventLimit)) << mdbText(info);
        ASSERT_TRUE(host->LeaveGroup(0));
        ASSERT_TRUE(waitFor([&] { return allOver(*v3); }, lab::kEventLimit));
        EXPECT_TRUE(waitFor([&] { return !mdbHas(info, port, "239.1.2.5"); }, lab::kEventLimit)) << mdbText(info);
    }
    v2->Stop();
    leave->Stop();
    v3->Stop();
}

// Inner run: one general query; ZORTA_IGMP_EXPECT is the group that must
// answer, or "none".
void query(const lab::LabInfo& info)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    const int version = std::stoi(lab::env("ZORTA_IGMP_QUERY_VERSION"));
    const std::string expect = lab::env("ZORTA_IGMP_EXPECT");
    // Hosts answer within the query's 1 s response time.
    std::shared_ptr<PacketLayer> q = startHosts(info, igmpTemplate(0x11, version, "0.0.0.0"), 1, 3000);
    ASSERT_TRUE(q);
    ASSERT_TRUE(waitFor([&] { return allOver(*q); }, lab::kEventLimit));
    auto* igmp = dynamic_cast<IgmpPktLayer*>(q.get());
    ASSERT_NE(igmp, nullptr);
    auto check = [&] {
        AutoLock users(q->userLock());
        auto* u = dynamic_cast<Igmp_User*>(q->getUser(0));
        ASSERT_NE(u, nullptr);
        if (expect == "none") {
            EXPECT_EQ(u->state, PS_TIMEOUT) << u->LogStr() << " answered for " << u->igmp.group.group.addr(0);
            return;
        }
        EXPECT_EQ(u->state, PS_SUCCESS) << u->LogStr();
        EXPECT_EQ(tIpAddr(u->answered, 0, 1).addr(0), expect);
        // The answer kept with the user is the host's report of its version:
        // an IGMPv3 host says MODE_IS_EXCLUDE {} for a plain membership.
        ASSERT_FALSE(u->history().empty());
        const wire::Packet& got = u->history().back().getPacket();
        if (version == 3) {
            auto* r = dynamic_cast<const wire::IgmpV3ReportLayer*>(got.getLayerOfType(wire::ProtocolType::IgmpV3));
            ASSERT_NE(r, nullptr);
            std::vector<wire::IgmpGroupRecord> recs = r->groupRecords();
            ASSERT_FALSE(recs.empty());
            EXPECT_EQ(recs[0].recordType, tIGMPSet::MODE_IS_EXCLUDE);
            EXPECT_TRUE(recs[0].sources.empty());
        } else {
            auto* r = got.getLayerOfType(wire::ProtocolType::IgmpV2);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->data()[0], 0x16);
        }
    };
    check();
    // Asked again from the monitor, the same answer.
    ASSERT_TRUE(igmp->QueryGroup(0));
    ASSERT_TRUE(waitFor([&] { return allOver(*q); }, lab::kEventLimit));
    check();
    q->Stop();
    if (expect == "none") return;

    // A host that reported its own group and then asks: the kernel host's answer
    // leaves the user's group its own.
    std::shared_ptr<PacketLayer> member = startHosts(info, igmpTemplate(0x16, version, "239.1.2.9"), 1, 3000);
    ASSERT_TRUE(member);
    ASSERT_TRUE(waitFor([&] { return allOver(*member); }, lab::kEventLimit));
    auto* asker = dynamic_cast<IgmpPktLayer*>(member.get());
    ASSERT_NE(asker, nullptr);
    ASSERT_TRUE(asker->QueryGroup(0));
    ASSERT_TRUE(waitFor([&] { return allOver(*member); }, lab::kEventLimit));
    {
        AutoLock users(member->userLock());
        auto* u = dynamic_cast<Igmp_User*>(member->getUser(0));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->state, PS_SUCCESS) << u->LogStr();
        EXPECT_EQ(tIpAddr(u->answered, 0, 1).addr(0), expect);
        EXPECT_EQ(tIpAddr(u->groupAddress(), 0, 1).addr(0), "239.1.2.9");
        bool joined = false;
        EXPECT_EQ(tIpAddr(u->memberGroup(&joined), 0, 1).addr(0), "239.1.2.9");
        EXPECT_TRUE(joined);
    }
    member->Stop();
}

// Outer run: the lab, a capture on our link, and the inner run.
void runLab(const char* tag, const std::function<void(lab::LabPair&)>& around, size_t framesAtLeast)
{
    lab::LabPair pair(tag);
    ASSERT_TRUE(pair.ok()) << pair.error();
    std::string err = lab::makeSnoopingBridge(pair, kBridge);
    ASSERT_EQ(err, "");
    lab::TsharkCapture capture;
    const std::string pcap = "/tmp/zorta_igmp_" + std::string(tag) + "_" + std::to_string(getpid()) + ".pcapng";
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "igmp")) << capture.error();
    around(pair);
    const std::string prefix(kOurMacs, sizeof kOurMacs - 2);  // without the last ':'
    EXPECT_TRUE(capture.holds("eth.src[0:5] == " + prefix, framesAtLeast)) << "fewer of our frames than checked";
    capture.stop();
    if (::testing::Test::HasFailure()) return;
    EXPECT_EQ(capture.strictProblems(), "") << pcap;
    checkOurFrames(pcap, framesAtLeast);
    if (!::testing::Test::HasFailure()) unlink(pcap.c_str());
}

TEST(IgmpLab, JoinsAndLeavesAreLearntAndForgottenBySnoopingBridge)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        joinsAndLeaves(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    // 2 v2 reports, a v2 leave, a v3 leave, a v3 join, 2 v3 joins, 2 v3 leaves.
    runLab("igmpj", [](lab::LabPair& pair) {
        lab::RunResult r = pair.runInnerTest();
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << r.output;
    }, 9);
}

TEST(IgmpLab, QueriesAreAnsweredByAKernelHostBehindTheBridge)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        query(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    runLab("igmpq", [](lab::LabPair& pair) {
        // A kernel host on another port of the bridge.
        lab::NetNs hostNs("igmpq-host");
        ASSERT_TRUE(hostNs.ok()) << hostNs.error();
        const std::vector<std::pair<const lab::NetNs*, std::vector<std::string>>> steps = {
            {&pair.peer(), {"ip", "link", "add", kHostPort, "type", "veth", "peer", "name", kHostNsIf, "netns",
                            hostNs.name()}},
            {&pair.peer(), {"ip", "link", "set", kHostPort, "master", kBridge}},
            {&pair.peer(), {"ip", "link", "set", kHostPort, "up"}},
            {&hostNs, {"ip", "addr", "add", std::string(kHostIp) + "/24", "dev", kHostNsIf}},
            {&hostNs, {"ip", "link", "set", kHostNsIf, "up"}},
            // Unsolicited reports over quickly, so that only answers come later.
            {&hostNs, {"sysctl", "-q", "-w", std::string("net.ipv4.conf.") + kHostNsIf +
                                                  ".igmpv2_unsolicited_report_interval=10"}},
            {&hostNs, {"sysctl", "-q", "-w", std::string("net.ipv4.conf.") + kHostNsIf +
                                                  ".igmpv3_unsolicited_report_interval=10"}},
        };
        for (const auto& s : steps) {
            lab::RunResult r = s.first->exec(s.second, 15s);
            ASSERT_TRUE(r.ok()) << r.describe();
        }
        ASSERT_TRUE(waitFor([&] {
            return hostNs.exec({"ip", "-o", "link", "show", "dev", kHostNsIf}, lab::kEventLimit).output.find(" state UP ") !=
                   std::string::npos;
        }, lab::kEventLimit));

        struct Round {
            const char* what;
            const char* force;  // force_igmp_version of the host
            int queryVersion;
            const char* member;  // the group the host joined, or nullptr
        };
        const Round rounds[] = {
            {"IGMPv3 host", "0", 3, "239.1.2.3"},
            {"host forced to IGMPv2", "2", 2, "239.1.2.7"},
            {"no member", "0", 3, nullptr},
        };
        for (const Round& round : rounds) {
            SCOPED_TRACE(round.what);
            lab::RunResult r = hostNs.exec({"sysctl", "-q", "-w", std::string("net.ipv4.conf.") + kHostNsIf +
                                                                       ".force_igmp_version=" + round.force}, 10s);
            ASSERT_TRUE(r.ok()) << r.describe();
            std::unique_ptr<lab::Process> member;
            if (round.member) {
                member = hostNs.spawn({"/usr/bin/python3", "-c",
                                       "import socket, sys, time\n"
                                       "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                       "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,\n"
                                       "             socket.inet_aton(sys.argv[1]) + socket.inet_aton(sys.argv[2]))\n"
                                       "print('ready', flush=True)\n"
                                       "time.sleep(3600)\n",
                                       round.member, kHostIp});
                ASSERT_TRUE(member);
                ASSERT_TRUE(member->waitForOutput("ready", lab::kPeerStartLimit)) << member->output();
                std::this_thread::sleep_for(500ms);  // its unsolicited reports are done
            }
            r = pair.runInnerTest({"ZORTA_IGMP_QUERY_VERSION=" + std::to_string(round.queryVersion),
                                   std::string("ZORTA_IGMP_EXPECT=") + (round.member ? round.member : "none")});
            EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << r.output;
            if (member) member->stop();
            std::this_thread::sleep_for(300ms);  // the host's leave is over before the next round
        }
    }, 6);
}

}  // namespace
