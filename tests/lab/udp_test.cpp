// The UDP emulation against the peer namespace: stepped source ports, a DNS
// query and an HTTP request that tshark on the peer decodes with their fields
// set, and a raw payload that reaches a socket in the peer namespace.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "protocols/udppktlayer.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRawPort = 9000;
const char kRawText[] = "zorta raw payload 7";

using testsupport::waitFor;

// Three users from 198.51.100.50.. at source ports firstPort.. to the peer.
std::shared_ptr<PacketLayer> send(const lab::LabInfo& info, int firstPort, int dstPort, const char* payload)
{
    const int users = 3;
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:5a:00:00:30:01", 1, users);
    eth->dst = tMacAddr(info.peerMac.c_str(), 0, 1);
    auto* ip = new tIPv4Set();
    ip->src = tIpAddr("198.51.100.50", 1, users);
    ip->dst = tIpAddr(info.peerIp.c_str(), 0, 1);
    auto* udp = new tUdpSet();
    udp->src_port = tIntGroup(unsigned(firstPort));  // steps by one per user
    udp->dst_port = tIntGroup(unsigned(dstPort));
    udp->setPayload(payload);
    chain->appendLayer(eth);
    chain->appendLayer(ip);
    chain->appendLayer(udp);
    tDevSet dev;
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 1;
    dev.timeout = 1000;
    dev.send_inval = 50;
    dev.usloop = 0;
    chain->computeCalculateFields(dev);
    // The template's own IPv4 steps are not what this test is about: one peer.
    ip->dst = tIpAddr(info.peerIp.c_str(), 0, 1);
    std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_UDP).allocLayer();
    if (!layer) return layer;
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    layer->Start();
    return layer;
}

TEST(UdpLab, DnsHttpAndRawDatagramsReachThePeer)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");
        struct Run {
            int firstPort, dstPort;
            const char* payload;
        };
        for (const Run& run : {Run{5000, 53, "ignored"}, Run{6000, 80, "ignored"}, Run{7000, kRawPort, kRawText}}) {
            SCOPED_TRACE(run.dstPort);
            std::shared_ptr<PacketLayer> layer = send(info, run.firstPort, run.dstPort, run.payload);
            ASSERT_TRUE(layer);
            auto done = [&] {
                for (int i = 0; i < 3; ++i)
                    if (!layer->idat(i)->IsOver()) return false;
                return true;
            };
            ASSERT_TRUE(waitFor(done, lab::kEventLimit));
            layer->Stop();
            for (int i = 0; i < 3; ++i) {
                auto* u = dynamic_cast<Udp_User*>(layer->idat(i));
                ASSERT_NE(u, nullptr);
                EXPECT_EQ(u->state, PS_SUCCESS) << u->LogStr();
                EXPECT_EQ(u->src_port, run.firstPort + i);
            }
        }
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("udp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    std::unique_ptr<lab::Process> receiver =
        pair.peer().spawn(lab::udpReceiveCommand(pair.info().peerIp, kRawPort));
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(receiver->waitForOutput("ready", lab::kPeerStartLimit)) << receiver->output() << receiver->error();
    lab::TsharkCapture capture;
    const std::string pcap = "/tmp/zorta_udp_" + std::to_string(getpid()) + ".pcapng";
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "udp")) << capture.error();
    lab::RunResult r = pair.runInnerTest();
    // tshark writes the file behind the link: wait for the last datagram to be in it.
    waitFor([&] { return capture.fields({"udp.srcport"}, "udp.dstport == 9000").size() >= 3; }, lab::kEventLimit);
    capture.stop();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();

    // DNS: one query each from 5000, 5001 and 5002, asking for the configured host.
    auto dns = capture.fields({"udp.srcport", "dns.qry.name", "dns.qry.type", "dns.flags.response"},
                              "udp.dstport == 53");
    std::set<std::string> ports;
    for (const auto& row : dns) {
        ASSERT_EQ(row.size(), 4u);
        ports.insert(row[0]);
        EXPECT_EQ(row[1], tUdpSet::kHostName);
        EXPECT_EQ(row[2], "1");
        EXPECT_EQ(row[3], "0");
    }
    EXPECT_EQ(ports, (std::set<std::string>{"5000", "5001", "5002"})) << capture.error();

    // HTTP over UDP is read by the same dissector as SSDP.
    lab::RunResult http = lab::run({"tshark", "-n", "-r", pcap, "-d", "udp.port==80,ssdp", "-T", "fields",
                                    "-E", "separator=/t", "-e", "udp.srcport", "-e", "http.request.method",
                                    "-e", "http.request.uri", "-e", "http.host", "-Y", "udp.dstport == 80"},
                                   60s, {}, true);
    ASSERT_TRUE(http.ok()) << http.describe();
    std::set<std::string> httpPorts;
    std::istringstream lines(http.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        ASSERT_EQ(f.size(), 4u) << line;
        httpPorts.insert(f[0]);
        EXPECT_EQ(f[1], "POST");
        EXPECT_NE(f[2].find(tUdpSet::kHostName), std::string::npos) << f[2];
        EXPECT_EQ(f[3], tUdpSet::kHostName);
    }
    EXPECT_EQ(httpPorts, (std::set<std::string>{"6000", "6001", "6002"})) << http.output;
    // Every datagram, DNS and HTTP read as such, is clean under the strict check.
    EXPECT_EQ(capture.strictProblems({}, {"-d", "udp.port==80,ssdp"}), "") << pcap;

    // The raw payload reached a socket of the peer.
    EXPECT_TRUE(receiver->waitForOutput(kRawText, lab::kEventLimit)) << receiver->output();
    if (!HasFailure()) unlink(pcap.c_str());
}

}  // namespace
