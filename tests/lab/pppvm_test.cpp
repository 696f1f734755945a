// PPPoE users against a real access concentrator: pppoe-server and pppd in a
// small virtual machine bridged into the peer namespace (tests/support/pppvm.h).
// The machine boots once for the whole binary; each case configures pppd anew,
// runs the users inside the emulator namespace, and reads pppd's log back.
// Every frame both ways, captured on the peer side, must be clean in tshark.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/pppvm.h"
#include "support/waitfor.h"

using namespace std::chrono_literals;

namespace {

using testsupport::waitFor;

const char kLocalIp[] = "203.0.113.1";

std::string ipText(uint32_t networkOrder)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &networkOrder, buf, sizeof buf);
    return buf;
}

int envInt(const char* name, int fallback)
{
    const std::string v = lab::env(name);
    return v.empty() ? fallback : std::atoi(v.c_str());
}

// The emulator's side, inside its namespace: ZORTA_PPP_* say what to run and
// what must come of it; one line per user reports the outcome to the outer run.
void runUsers(const lab::LabInfo& info)
{
    const int users = envInt("ZORTA_PPP_USERS", 1);
    const bool expectSuccess = lab::env("ZORTA_PPP_EXPECT") == "success";
    // A file the outer run makes once pppd's log shows enough echoes.
    const std::string holdUntil = lab::env("ZORTA_PPP_HOLD_UNTIL");
    const bool serverEnds = lab::env("ZORTA_PPP_SERVER_ENDS") == "1";
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");

    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:5a:00:00:60:01", 1, users);
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* pppoe = new tPPPoESet();
    pppoe->auth = static_cast<unsigned char>(envInt("ZORTA_PPP_AUTH", 0));
    pppoe->setName("alice");
    pppoe->setPassword(lab::env("ZORTA_PPP_PASSWORD").c_str());
    chain->appendLayer(eth);
    chain->appendLayer(pppoe);
    tDevSet dev;
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 1;
    // The machine is emulated in software and pppd starts a second after the
    // PADS: a slow answer is not what is tested.
    dev.timeout = 20000;
    dev.send_inval = 20;
    dev.usloop = 0;
    chain->computeCalculateFields(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_PPPOE).allocLayer();
    ASSERT_TRUE(layer);
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    layer->Start();
    auto user = [&](int i) { return dynamic_cast<PppoE_User*>(layer->idat(i)); };
    ASSERT_TRUE(waitFor([&] { return layer->isOver(); }, 90s)) << "the users did not finish";
    for (int i = 0; i < users; ++i) {
        PppoE_User* u = user(i);
        ASSERT_NE(u, nullptr);
        if (expectSuccess) {
            EXPECT_EQ(u->state, PS_SUCCESS) << i << " " << u->last_error;
            EXPECT_EQ(u->granted, 1);
            EXPECT_EQ(ipText(u->peer_ip), kLocalIp);
        } else {
            // A refusal is a failure that names its reason, not a time-out.
            EXPECT_EQ(u->state, PS_FAILED) << i;
            EXPECT_EQ(u->fail_count, 1u);
            EXPECT_FALSE(u->last_error.empty());
            EXPECT_EQ(u->granted, 0);
        }
    }
    if (expectSuccess && !holdUntil.empty()) {
        // The packer runs on: every session stays up, answering pppd's echoes.
        std::printf("sessions up\n");
        std::fflush(stdout);
        EXPECT_TRUE(waitFor([&] { return ::access(holdUntil.c_str(), F_OK) == 0; }, 150s, 200ms));
        EXPECT_TRUE(layer->IsStart());
        EXPECT_EQ(layer->onlineIds().size(), size_t(users));
        for (int i = 0; i < users; ++i) {
            EXPECT_NE(user(i)->session_id, 0u) << "user " << i << " lost its session";
            EXPECT_EQ(user(i)->state, PS_SUCCESS);
        }
    }
    if (serverEnds) {
        // pppd ends the session; the user's success stands and it leaves.
        std::printf("sessions up\n");
        std::fflush(stdout);
        EXPECT_TRUE(waitFor([&] { return user(0)->session_id == 0; }, 60s)) << "the server's end never came";
        EXPECT_TRUE(waitFor([&] { return layer->onlineIds().empty(); }, 5s));
        EXPECT_EQ(user(0)->state, PS_SUCCESS);
        EXPECT_EQ(user(0)->succ_count, 1u);
        EXPECT_EQ(user(0)->fail_count, 0u);
        EXPECT_EQ(user(0)->granted, 1);
        EXPECT_NE(user(0)->session_end, "") << "the row must tell that the session is closed";
    }
    layer->Stop();
    for (int i = 0; i < users; ++i)
        std::printf("user %d %s %s %s\n", i, user(i)->StateStr().c_str(), ipText(user(i)->own_ip).c_str(),
                    user(i)->last_error.c_str());
}

// "user N STATE IP" lines of the inner run: the address each user was granted.
std::map<int, std::string> grantedAddresses(const std::string& output)
{
    std::map<int, std::string> out;
    std::regex line(R"(user (\d+) \S+ (\d+\.\d+\.\d+\.\d+))");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it)
        out[std::stoi((*it)[1])] = (*it)[2];
    return out;
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PppVmLab : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (lab::isInnerRun()) return;
        if (!lab::available(&skip_)) return;
        const std::string why = lab::PppVm::unavailable();
        if (!why.empty()) {
            skip_ = why;
            return;
        }
        lab::LabInfo settings;
        settings.assignAddresses = false;  // the peer end is a bridge port
        pair_ = new lab::LabPair("pppvm", settings);
        if (!pair_->ok()) {
            setupError_ = pair_->error();
            return;
        }
        vm_ = new lab::PppVm();
        const auto start = std::chrono::steady_clock::now();
        if (!vm_->boot(pair_->peer(), pair_->info().peerIf, std::string(ZORTA_BINARY_DIR) + "/pppvm")) {
            setupError_ = vm_->error();
            return;
        }
        std::printf("[ machine ] booted in %.1f s (image and boot)\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        pcap_ = "/tmp/zorta_pppvm_" + std::to_string(getpid()) + ".pcapng";
        capture_ = new lab::TsharkCapture();
        if (!capture_->start(pair_->peer(), pair_->info().peerIf, pcap_, "pppoed or pppoes"))
            setupError_ = "capture: " + capture_->error();
    }

    static void TearDownTestSuite()
    {
        if (capture_) {
            capture_->stop();
            // Every frame both ways, ours and pppd's, is clean under the strict check.
            const std::string problems = capture_->strictProblems();
            if (!problems.empty()) ADD_FAILURE() << "frames in " << pcap_ << ":\n" << problems;
            const size_t frames = capture_->fields({"frame.number"}).size();
            if (frames < 100) ADD_FAILURE() << "only " << frames << " frames captured in " << pcap_;
            if (problems.empty() && frames >= 100) unlink(pcap_.c_str());
        }
        delete capture_;
        delete vm_;
        delete pair_;
        capture_ = nullptr;
        vm_ = nullptr;
        pair_ = nullptr;
    }

    // Skips (fails under CI) when the machine cannot run; false when the test must end.
    bool ready()
    {
        if (!skip_.empty()) {
            if (lab::ciMode()) {
                ADD_FAILURE() << "the PPP machine is required under CI=true: " << skip_;
            }
            return false;
        }
        if (!setupError_.empty()) {
            ADD_FAILURE() << setupError_;
            return false;
        }
        return pair_ && vm_;
    }

    static lab::RunResult runInner(const std::vector<std::string>& env, std::chrono::seconds limit = 150s)
    {
        return pair_->runInnerTest(env, limit);
    }

    static std::string skip_, setupError_, pcap_;
    static lab::LabPair* pair_;
    static lab::PppVm* vm_;
    static lab::TsharkCapture* capture_;
};

std::string PppVmLab::skip_;
std::string PppVmLab::setupError_;
std::string PppVmLab::pcap_;
lab::LabPair* PppVmLab::pair_ = nullptr;
lab::PppVm* PppVmLab::vm_ = nullptr;
lab::TsharkCapture* PppVmLab::capture_ = nullptr;

#define ZORTA_INNER_OR_READY()                          \
    do {                                                \
        lab::LabInfo info_;                             \
        if (lab::LabInfo::fromEnvironment(info_)) {     \
            runUsers(info_);                            \
            return;                                     \
        }                                               \
        if (!ready()) {                                 \
            if (!HasFailure()) GTEST_SKIP() << skip_;   \
            return;                                     \
        }                                               \
    } while (0)

// pppd's words for a CHAP peer (all three algorithms) let in or refused.
const char kChapGranted[] = "sent [CHAP Success";
const char kChapRefused[] = "Peer alice failed CHAP authentication";

struct AuthCase {
    const char* name;
    const char* pppdAuth;  // pppd's require- option
    int userAuth;          // the template's kind: 1 PAP, 2 CHAP (any algorithm the server asks)
    bool right;
    const char* logLine;   // pppd names the peer authenticated or refused
    const char* notLine;   // and never the other outcome
};

// The machine boots once for the binary and ctest runs each test on its own:
// the cases are parts of one test, so that one machine serves them all.
class PppVmParts : public PppVmLab {
protected:
    void everyAuthentication();
    void tenUsersStayUpUntilStop();
    void pppdEndsTheSession();
};

TEST_F(PppVmParts, EveryAuthenticationTenUsersAtOnceAndPppdEndingTheSession)
{
    ZORTA_INNER_OR_READY();
    {
        SCOPED_TRACE("every authentication right and wrong");
        everyAuthentication();
    }
    {
        SCOPED_TRACE("ten users at once until Stop");
        tenUsersStayUpUntilStop();
    }
    {
        SCOPED_TRACE("pppd ending the session");
        pppdEndsTheSession();
    }
}

void PppVmParts::everyAuthentication()
{
    const std::vector<AuthCase> cases = {
        {"PAP", "pap", 1, true, "PAP peer authentication succeeded for alice", "authentication failed"},
        {"PAP", "pap", 1, false, "PAP peer authentication failed for alice", "authentication succeeded"},
        {"CHAP-MD5", "chap", 2, true, kChapGranted, kChapRefused},
        {"CHAP-MD5", "chap", 2, false, kChapRefused, kChapGranted},
        {"MS-CHAPv1", "mschap", 2, true, kChapGranted, kChapRefused},
        {"MS-CHAPv1", "mschap", 2, false, kChapRefused, kChapGranted},
        {"MS-CHAPv2", "mschap-v2", 2, true, kChapGranted, kChapRefused},
        {"MS-CHAPv2", "mschap-v2", 2, false, kChapRefused, kChapGranted},
    };
    // pppd's name for the algorithm it asks in LCP.
    const std::map<std::string, std::string> asked = {
        {"pap", "auth pap"}, {"chap", "auth chap MD5"}, {"mschap", "auth chap MS"}, {"mschap-v2", "auth chap MS-v2"}};
    for (const AuthCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.right ? " right" : " wrong"));
        lab::PppServerConfig config;
        config.auth = c.pppdAuth;
        config.secrets = {{"alice", "secret"}};
        ASSERT_TRUE(vm_->startServer(config)) << vm_->error();
        std::vector<std::string> env = {"ZORTA_PPP_AUTH=" + std::to_string(c.userAuth),
                                        std::string("ZORTA_PPP_PASSWORD=") + (c.right ? "secret" : "wrong"),
                                        std::string("ZORTA_PPP_EXPECT=") + (c.right ? "success" : "failed")};
        lab::RunResult r;
        if (c.right) {
            // pppd reads LCP and IPCP through two descriptors: a Terminate-Request
            // sent right after our last IPCP Ack may reach it first. The user is
            // stopped once pppd has logged the link up.
            lab::TempDir dir;
            const std::string release = dir.file("link-up");
            env.push_back("ZORTA_PPP_HOLD_UNTIL=" + release);
            auto inner = std::async(std::launch::async, [&] { return runInner(env); });
            EXPECT_TRUE(waitFor([&] { return vm_->pppLog().find("remote IP address") != std::string::npos; }, 90s,
                                500ms))
                << vm_->pppLog();
            { std::ofstream(release.c_str()) << "go\n"; }
            ASSERT_EQ(inner.wait_for(200s), std::future_status::ready);
            r = inner.get();
        } else {
            r = runInner(env);
        }
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\n" << r.output;
        ASSERT_TRUE(vm_->waitSessions(0, 20s)) << "pppd kept a session:\n" << vm_->pppLog();
        const std::string log = vm_->pppLog();
        EXPECT_NE(log.find(asked.at(c.pppdAuth)), std::string::npos) << log;
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        EXPECT_EQ(log.find(c.notLine), std::string::npos) << log;
        if (c.userAuth == 2) {
            EXPECT_NE(log.find("name = \"alice\"]"), std::string::npos) << log;
        }
        if (c.right) {
            const auto granted = grantedAddresses(r.output);
            ASSERT_EQ(granted.count(0), 1u) << r.output;
            EXPECT_NE(log.find("remote IP address " + granted.at(0)), std::string::npos) << log;
            EXPECT_NE(log.find("local  IP address " + std::string(kLocalIp)), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("remote IP address"), std::string::npos) << log;
        }
    }
}

void PppVmParts::tenUsersStayUpUntilStop()
{
    constexpr int kUsers = 10;
    lab::PppServerConfig config;
    config.auth = "chap";
    config.secrets = {{"alice", "secret"}};
    config.echoInterval = 1;
    config.echoFailure = 3;
    ASSERT_TRUE(vm_->startServer(config)) << vm_->error();
    lab::TempDir dir;
    const std::string release = dir.file("enough-echoes");
    auto inner = std::async(std::launch::async, [&] {
        return runInner({"ZORTA_PPP_USERS=" + std::to_string(kUsers), "ZORTA_PPP_AUTH=2", "ZORTA_PPP_PASSWORD=secret",
                         "ZORTA_PPP_EXPECT=success", "ZORTA_PPP_HOLD_UNTIL=" + release},
                        240s);
    });
    // Once every session is up, each pppd sends at least five echoes (lcp-echo-failure 3
    // would end a session after three unanswered), and pppd must still hold all ten.
    // pppd 2.4.9 behind its user-space relay sends them irregularly on a busy machine:
    // the wait is for the echoes, not for a time.
    constexpr int kEchoes = 5;
    EXPECT_TRUE(waitFor([&] { return countOf(vm_->pppLog(), "remote IP address") >= kUsers; }, 150s, 1s))
        << vm_->pppLog();
    auto everySessionEchoed = [&] {
        int echoed = 0;
        for (const auto& p : vm_->pppLogByProcess())
            if (countOf(p.second, "sent [LCP EchoReq") >= kEchoes) ++echoed;
        return echoed >= kUsers;
    };
    EXPECT_TRUE(waitFor(everySessionEchoed, 120s, 1s)) << vm_->pppLog();
    EXPECT_EQ(vm_->sessionCount(), kUsers) << vm_->pppLog();
    { std::ofstream(release.c_str()) << "go\n"; }
    ASSERT_EQ(inner.wait_for(200s), std::future_status::ready);
    lab::RunResult r = inner.get();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\n" << r.output;
    const auto granted = grantedAddresses(r.output);
    ASSERT_EQ(granted.size(), size_t(kUsers)) << r.output;
    std::set<std::string> distinct;
    for (const auto& g : granted) distinct.insert(g.second);
    EXPECT_EQ(distinct.size(), size_t(kUsers)) << "each user its own address:\n" << r.output;
    // Stop closed every session: pppd took our Terminate-Request and the PADT.
    EXPECT_TRUE(vm_->waitSessions(0, 20s)) << vm_->pppLog();
    const std::string log = vm_->pppLog();
    for (const auto& g : granted) EXPECT_NE(log.find("remote IP address " + g.second), std::string::npos) << g.second;
    EXPECT_EQ(countOf(log, kChapGranted), kUsers) << log;
    EXPECT_EQ(log.find("appear to have received our own echo-reply"), std::string::npos) << log;
    EXPECT_EQ(log.find("No response to"), std::string::npos) << log;
    EXPECT_EQ(log.find("Serial link appears to be disconnected"), std::string::npos) << log;

    // Session by session (each pppd's own lines): every echo it sent was answered
    // with its identifier, but for one still in flight when Stop came, and Stop
    // ended it: our Terminate-Request, or the PADT after it.
    const std::regex echoId(R"(\[LCP Echo(Req|Rep) id=0x([0-9a-f]+))");
    int sessions = 0, termReqs = 0;
    for (const auto& p : vm_->pppLogByProcess()) {
        const std::string& lines = p.second;
        if (lines.find("remote IP address") == std::string::npos) continue;
        ++sessions;
        SCOPED_TRACE("pppd " + std::to_string(p.first) + ":\n" + lines);
        std::vector<std::string> asked;
        std::set<std::string> answered;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (line.rfind("sent [LCP EchoReq", 0) == 0 && std::regex_search(line, m, echoId)) asked.push_back(m[2]);
            if (line.rfind("rcvd [LCP EchoRep", 0) == 0 && std::regex_search(line, m, echoId)) answered.insert(m[2]);
        }
        EXPECT_GE(asked.size(), size_t(kEchoes));
        for (size_t i = 0; i + 1 < asked.size(); ++i)
            EXPECT_EQ(answered.count(asked[i]), 1u) << "echo id 0x" << asked[i] << " was not answered";
        const bool byRequest = lines.find("rcvd [LCP TermReq") != std::string::npos;
        if (byRequest) {
            ++termReqs;
            EXPECT_NE(lines.find("LCP terminated by peer"), std::string::npos);
        }
        EXPECT_NE(lines.find("Connection terminated"), std::string::npos);
    }
    EXPECT_EQ(sessions, kUsers);
    // Our Terminate-Request and the PADT after it reach pppd by different paths
    // (its pty, and pppoe-server signalling it): a pppd may be ended by the PADT
    // before it reads the request, but not every one of them.
    EXPECT_GE(termReqs, 1);
}

void PppVmParts::pppdEndsTheSession()
{
    for (const char* how : {"idle", "kill"}) {
        SCOPED_TRACE(how);
        lab::PppServerConfig config;
        config.auth = "pap";
        config.secrets = {{"alice", "secret"}};
        const bool idle = std::string(how) == "idle";
        if (idle) config.idle = 3;  // no data flows: pppd hangs up after 3 s
        ASSERT_TRUE(vm_->startServer(config)) << vm_->error();
        auto inner = std::async(std::launch::async, [] {
            return runInner({"ZORTA_PPP_AUTH=1", "ZORTA_PPP_PASSWORD=secret", "ZORTA_PPP_EXPECT=success",
                             "ZORTA_PPP_SERVER_ENDS=1"});
        });
        if (!idle) {
            // Once the session is up, its pppd is told to end.
            bool up = waitFor([&] { return vm_->pppLog().find("remote IP address") != std::string::npos; }, 90s, 500ms);
            EXPECT_TRUE(up) << vm_->pppLog();
            if (up) {
                EXPECT_TRUE(vm_->killSessionOf(config.firstRemoteIp)) << vm_->pppLog();
            }
        }
        ASSERT_EQ(inner.wait_for(200s), std::future_status::ready);
        lab::RunResult r = inner.get();
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\n" << r.output;
        EXPECT_TRUE(vm_->waitSessions(0, 20s));
        const std::string log = vm_->pppLog();
        EXPECT_NE(log.find("sent [LCP TermReq"), std::string::npos) << log;
        if (idle) {
            EXPECT_NE(log.find("Terminating connection due to lack of activity"), std::string::npos) << log;
            // pppd waits for our Terminate-Ack; a killed pppd takes its relay down at once.
            EXPECT_NE(log.find("rcvd [LCP TermAck"), std::string::npos) << "our Terminate-Ack reached pppd:\n" << log;
        } else {
            EXPECT_NE(log.find("Terminating on signal 15"), std::string::npos) << log;
        }
    }
}

}  // namespace
