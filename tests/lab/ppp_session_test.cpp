// The PPP session stage against a scripted access concentrator in the peer
// namespace (tests/lab/peers/ppp_ac.py, scapy): one behaviour of the server
// per row, the user's resulting state, what the server saw, and every frame of
// the conversation clean in tshark's eyes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
#include "support/operatortext.h"
#include "support/waitfor.h"
#include "wire/macaddress.h"

using namespace std::chrono_literals;

namespace {

const char kGranted[] = "198.51.100.77";
const char kServerIp[] = "198.51.100.2";

using testsupport::waitFor;

std::string ipText(uint32_t networkOrder)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &networkOrder, buf, sizeof buf);
    return buf;
}

struct Case {
    const char* behaviour;  // of the access concentrator
    int auth;               // the user's kind: 0 none, 1 PAP, 2 CHAP
    const char* password;   // the server expects "secret"
    bool success;
    std::vector<std::string> serverSaw;  // lines the server printed
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"plain", 0, "secret", true, {"lcp-open", "ipcp-nak 0.0.0.0", "ipcp-granted", "ipcp-open"}},
        {"mru-nak", 0, "secret", true, {"nak-mru", "lcp-open", "ipcp-open"}},
        {"pap", 1, "secret", true, {"pap alice auth-ok", "ipcp-open"}},
        {"pap", 1, "wrong", false, {"pap alice auth-bad", "padt-from-client"}},
        {"chap-md5", 2, "secret", true, {"chap chap-md5 alice size=16 auth-ok", "ipcp-open"}},
        {"chap-md5", 2, "wrong", false, {"auth-bad", "padt-from-client"}},
        {"mschapv1", 2, "secret", true, {"chap mschapv1 alice size=49 auth-ok", "ipcp-open"}},
        {"mschapv1", 2, "wrong", false, {"auth-bad", "padt-from-client"}},
        {"mschapv2", 2, "secret", true, {"chap mschapv2 alice size=49 auth-ok", "ipcp-open"}},
        {"mschapv2", 2, "wrong", false, {"auth-bad", "padt-from-client"}},
        {"echo", 0, "secret", true, {"echo-ok 1", "echo-ok 85", "echo-ok 240", "ipcp-open"}},
        {"terminate", 0, "secret", false, {"lcp-open", "tack 119", "padt"}},
    };
    return all;
}

// The emulator's side, inside its namespace: one user against the concentrator,
// ZORTA_PPP_* say how and what must come of it.
void runUser(const lab::LabInfo& info)
{
    {
        const int auth = std::atoi(lab::env("ZORTA_PPP_AUTH").c_str());
        const std::string password = lab::env("ZORTA_PPP_PASSWORD");
        const bool expectSuccess = lab::env("ZORTA_PPP_EXPECT") == "success";
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");

        auto chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->src = tMacAddr("02:5a:00:00:50:01", 0, 1);
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        auto* pppoe = new tPPPoESet();
        pppoe->auth = static_cast<unsigned char>(auth);
        pppoe->setName("alice");
        pppoe->setPassword(password.c_str());
        chain->appendLayer(eth);
        chain->appendLayer(pppoe);
        tDevSet dev;
        dev.user_count = 1;
        dev.couser_count = 1;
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
        ASSERT_TRUE(waitFor([&] { return layer->isOver(); }, std::chrono::seconds(std::atoi(lab::env("ZORTA_PPP_WAIT_S").c_str()))));
        layer->Stop();
        auto* u = dynamic_cast<PppoE_User*>(layer->idat(0));
        ASSERT_NE(u, nullptr);
        if (expectSuccess) {
            EXPECT_EQ(u->state, PS_SUCCESS) << u->LogStr() << " " << u->last_error;
            EXPECT_EQ(u->granted, 1);
            EXPECT_EQ(ipText(u->own_ip), kGranted);
            EXPECT_EQ(ipText(u->peer_ip), kServerIp);
        } else {
            // A refusal is a failure that names its reason, not a time-out.
            EXPECT_EQ(u->state, PS_FAILED) << u->LogStr();
            EXPECT_EQ(u->fail_count, 1u);
            std::string english;
            // The concentrator's own words are its: "wrong password", "denied", "E=691", "terminated".
            EXPECT_TRUE(testsupport::readsInChinese(u->last_error, {"wrong password", "denied", "E=691", "terminated"},
                                                    &english))
                << u->last_error << " (" << english << ")";
            EXPECT_EQ(u->granted, 0);
            // The concentrator that refused is still named.
            EXPECT_EQ(wire::MacAddress(u->server_mac).toString(), info.peerMac);
        }
        std::printf("user outcome: %s %s\n", u->StateStr().c_str(), u->last_error.c_str());
    }
}

TEST(PppSessionLab, ServerBehavioursAndTheUsersOutcome)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runUser(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("ppp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string pcap = "/tmp/zorta_ppp_" + std::to_string(getpid()) + ".pcapng";
    lab::TsharkCapture capture;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "pppoed or pppoes")) << capture.error();
    const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/ppp_ac.py";

    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.behaviour) + " password " + c.password);
        std::unique_ptr<lab::Process> ac = pair.peer().spawn({"/usr/bin/python3", script, "--iface",
                                                             pair.info().peerIf, "--behaviour", c.behaviour,
                                                             "--grant", kGranted, "--timeout", "60"});
        ASSERT_TRUE(ac);
        ASSERT_TRUE(ac->waitForOutput("ready", 30s)) << ac->output();
        lab::RunResult r = pair.runInnerTest({"ZORTA_PPP_AUTH=" + std::to_string(c.auth),
                                              std::string("ZORTA_PPP_PASSWORD=") + c.password,
                                              std::string("ZORTA_PPP_EXPECT=") + (c.success ? "success" : "failed"),
                                              "ZORTA_PPP_WAIT_S=45"},
                                             90s);
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\nserver:\n" << ac->output();
        for (const std::string& line : c.serverSaw)
            EXPECT_TRUE(ac->waitForOutput(line, 5s)) << "server never printed \"" << line << "\":\n" << ac->output();
        const std::string seen = ac->output();
        EXPECT_NE(seen.find("padr cookie=ok"), std::string::npos) << seen;
        for (const char* bad : {"cookie=bad", "bad-", "unexpected", "mru-not-taken", "echo-bad", "lcp-client-"})
            EXPECT_EQ(seen.find(bad), std::string::npos) << bad << " in:\n" << seen;
        if (c.success) EXPECT_EQ(seen.find("auth-bad"), std::string::npos) << seen;
        ac->stop();
    }
    capture.stop();
    // Every frame of every conversation decodes cleanly.
    auto all = capture.fields({"frame.number"});
    EXPECT_GT(all.size(), 12u * 8) << capture.error();
    EXPECT_EQ(capture.strictProblems(), "") << pcap;
    if (!HasFailure()) unlink(pcap.c_str());
}

// A concentrator whose PPP side starts late, or that loses our first requests:
// it leaves our first N Configure-Requests unanswered and sends its own every
// 3 s, as pppd does. N = 11 outlasts one restart window of ours, N = 30 three.
class PppLateConcentratorLab : public ::testing::TestWithParam<int> {
};

TEST_P(PppLateConcentratorLab, TheSessionStillOpens)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runUser(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    const int dropped = GetParam();
    lab::LabPair pair("ppplate" + std::to_string(dropped));
    ASSERT_TRUE(pair.ok()) << pair.error();
    const std::string pcap = "/tmp/zorta_ppplate_" + std::to_string(getpid()) + ".pcapng";
    lab::TsharkCapture capture;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "pppoed or pppoes")) << capture.error();
    const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/ppp_ac.py";
    std::unique_ptr<lab::Process> ac =
        pair.peer().spawn({"/usr/bin/python3", script, "--iface", pair.info().peerIf, "--behaviour", "pap", "--grant",
                           kGranted, "--drop-requests", std::to_string(dropped), "--request-interval", "3",
                           "--timeout", "400"});
    ASSERT_TRUE(ac);
    ASSERT_TRUE(ac->waitForOutput("ready", 120s)) << ac->output();
    lab::RunResult r = pair.runInnerTest(
        {"ZORTA_PPP_AUTH=1", "ZORTA_PPP_PASSWORD=secret", "ZORTA_PPP_EXPECT=success", "ZORTA_PPP_WAIT_S=300"}, 360s);
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\nserver:\n" << ac->output();
    for (const std::string& line : {"lcp-req-dropped " + std::to_string(dropped), std::string("lcp-open"),
                                    std::string("pap alice auth-ok"), std::string("ipcp-open")})
        EXPECT_TRUE(ac->waitForOutput(line, 30s)) << "server never printed \"" << line << "\":\n" << ac->output();
    const std::string seen = ac->output();
    // Stop ends the session afterwards (a Terminate-Request, then a PADT); nothing else may go wrong.
    for (const char* bad : {"bad-", "unexpected", "lcp-client-", "tack"})
        EXPECT_EQ(seen.find(bad), std::string::npos) << bad << " in:\n" << seen;
    ac->stop();
    capture.stop();
    EXPECT_GT(capture.fields({"frame.number"}).size(), size_t(dropped) + 8) << capture.error();
    EXPECT_EQ(capture.strictProblems(), "") << pcap;
    if (!HasFailure()) unlink(pcap.c_str());
}

INSTANTIATE_TEST_SUITE_P(Dropped, PppLateConcentratorLab, ::testing::Values(11, 30));

}  // namespace
