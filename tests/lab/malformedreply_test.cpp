// Malformed replies from a server in the peer namespace (tests/lab/peers/
// broken_server.py, scapy) against a real run: a DHCP ACK whose lease or mask
// option is broken, an OFFER and an ACK cut short of their BOOTP header, a PADO
// whose tag or length runs past what it holds. The user
// drops each one, as a real client does, and keeps waiting until its time-out;
// it never goes on from a broken reply.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/fakeengine.h"
#include "engine/protocolhandler.h"
#include "protocols/protonumbers.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"

using namespace std::chrono_literals;

namespace {

using testsupport::waitFor;

// One user, one attempt of 3 s, the packer's own timer ticking.
tDevSet oneTry()
{
    tDevSet dev = enginetest::makeDev(1, 1, 0, 1, 3000);
    dev.send_inval = 20;
    return dev;
}

std::shared_ptr<DataSetLayer> dhcpChain(tDevSet& dev)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* dhcp = new tDHCPSet(static_cast<const char*>(nullptr));
    dhcp->chaddr = tMacAddr("02:5a:00:00:50:01", 1, 1);
    chain->appendLayer(eth);
    chain->appendLayer(new tIPv4Set());
    chain->appendLayer(new tUdpSet());
    chain->appendLayer(dhcp);
    chain->computeCalculateFields(dev);
    return chain;
}

std::shared_ptr<DataSetLayer> pppoeChain(tDevSet& dev)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:5a:00:00:50:01", 0, 1);
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* pppoe = new tPPPoESet();
    pppoe->auth = tPPPoESet::AUTH_NONE;
    chain->appendLayer(eth);
    chain->appendLayer(pppoe);
    chain->computeCalculateFields(dev);
    return chain;
}

// The inner run: one user against the broken server until its one try is over.
void runOneUser(const lab::LabInfo& info, unsigned short proto)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    tDevSet dev = oneTry();
    std::shared_ptr<DataSetLayer> chain = proto == PROTO_DHCPV4 ? dhcpChain(dev) : pppoeChain(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(proto).allocLayer();
    ASSERT_TRUE(layer);
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    ASSERT_TRUE(layer->Start());
    ASSERT_TRUE(waitFor([&] { return layer->isOver(); }, lab::kEventLimit));
    layer->Stop();
    PktUser* u = layer->idat(0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->state, PS_TIMEOUT) << u->LogStr() << " " << u->StateStr();
    EXPECT_EQ(u->succ_count, 0u);
    // Both broken replies of the first exchange at least (a resent request may draw more).
    EXPECT_GE(layer->malformedDropped(), 2u);
    if (auto* d = dynamic_cast<DHCP_User*>(u)) {
        EXPECT_EQ(d->step, DHCP_User::Request) << "the user took a broken ACK";
        EXPECT_EQ(d->lease_time, 0u);
        EXPECT_EQ(d->subnet_mask, 0u);
    }
    if (auto* p = dynamic_cast<PppoE_User*>(u)) {
        EXPECT_EQ(p->session_id, 0u);
    }
    std::printf("user outcome: %s, %llu malformed replies dropped\n", u->StateStr().c_str(),
                static_cast<unsigned long long>(layer->malformedDropped()));
}

struct Kind {
    const char* name;
    unsigned short proto;
    std::vector<std::string> serverSent;
    const char* neverSeen;  // what the server would see had the user taken a broken reply, or null
};

void runAgainstBrokenServer(const Kind& k)
{
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair(std::string("bad") + k.name);
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/broken_server.py";
    std::unique_ptr<lab::Process> server = pair.peer().spawn(
        {"/usr/bin/python3", script, "--iface", pair.info().peerIf, "--kind", k.name, "--timeout", "900"});
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForOutput("ready", lab::kPeerStartLimit)) << server->output();
    lab::RunResult r = pair.runInnerTest();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\nserver:\n" << server->output();
    for (const std::string& line : k.serverSent)
        EXPECT_TRUE(server->waitForOutput(line, lab::kEventLimit)) << "server never printed \"" << line << "\":\n"
                                                     << server->output();
    if (k.neverSeen) {
        EXPECT_EQ(server->output().find(k.neverSeen), std::string::npos) << server->output();
    }
    server->stop();
}

TEST(MalformedReplyLab, DhcpAcksWithABrokenLeaseOrMaskAreDropped)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) return runOneUser(info, PROTO_DHCPV4);
    runAgainstBrokenServer({"dhcp", PROTO_DHCPV4, {"offer", "ack-lease-of-1-byte", "ack-mask-past-the-end"},
                            nullptr});
}

TEST(MalformedReplyLab, DhcpOffersAndAcksCutShortOfTheirHeaderAreDropped)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) return runOneUser(info, PROTO_DHCPV4);
    runAgainstBrokenServer({"dhcp-short", PROTO_DHCPV4, {"offer-of-100-bytes", "offer", "ack-of-100-bytes"},
                            nullptr});
}

TEST(MalformedReplyLab, PadosWhoseTagsOrLengthRunPastTheFrameAreDropped)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) return runOneUser(info, PROTO_PPPOE);
    runAgainstBrokenServer({"pppoe", PROTO_PPPOE, {"pado-tag-past-the-payload", "pado-length-past-the-frame"},
                            "padr"});
}

}  // namespace
