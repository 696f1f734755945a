// Port life against the peer's kernel: an ARP packer that asks again and again
// keeps being answered across port refreshes, and when its interface is deleted
// and made again under it, with no stop and start.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/arpset.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/protoset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"
#include "utils/errcode.h"
#include "utils/log.h"

using namespace std::chrono_literals;

namespace {

using testsupport::waitFor;

constexpr int kUsers = 2;
const char* const kUserMac = "02:5a:00:00:20:01";
// The users ask for the peer's address and the next one: the peer holds both.
const char* const kSecondPeerAddress = "198.51.100.3/24";

// ARP users that ask the peer every 100 ms for ever.
std::shared_ptr<PacketLayer> startAskingPacker(const lab::LabInfo& info)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* arp = new tARPSet();
    arp->sender_ip = tIpAddr("198.51.100.40", 1, kUsers);
    arp->sender_mac = tMacAddr(kUserMac, 1, kUsers);
    arp->target_ip = tIpAddr(info.peerIp.c_str(), 0, 1);
    chain->appendLayer(new tEthernetSet());
    chain->appendLayer(arp);
    tDevSet dev;
    dev.user_count = kUsers;
    dev.couser_count = kUsers;
    dev.max_time = 1000000;
    dev.timeout = 300;
    dev.send_inval = 100;
    dev.usloop = 3;  // endless
    chain->computeCalculateFields(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_ARP).allocLayer();
    if (!layer) return nullptr;
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    if (!layer->Start()) return nullptr;
    return layer;
}

std::string describeUsers(PacketLayer& layer)
{
    AutoLock g(layer.userLock());
    std::string out;
    for (int i = 0; i < kUsers; ++i) out += layer.idat(i)->LogStr() + " state " + std::to_string(layer.idat(i)->state) +
                                           " ok " + std::to_string(layer.idat(i)->succ_count) + "; ";
    return out;
}

uint32_t successes(PacketLayer& layer)
{
    AutoLock g(layer.userLock());
    uint32_t n = 0;
    for (int i = 0; i < kUsers; ++i) n += layer.idat(i)->succ_count;
    return n;
}

// Waits until every user has succeeded again.
bool answeredAgain(PacketLayer& layer, std::chrono::milliseconds within)
{
    std::vector<uint32_t> before;
    {
        AutoLock g(layer.userLock());
        for (int i = 0; i < kUsers; ++i) before.push_back(layer.idat(i)->succ_count);
    }
    return waitFor(
        [&] {
            AutoLock g(layer.userLock());
            for (int i = 0; i < kUsers; ++i)
                if (layer.idat(i)->succ_count <= before[size_t(i)] + 1) return false;
            return true;
        },
        within);
}

std::string readFrom(const std::string& file, size_t offset)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t fileSize(const std::string& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

std::vector<std::string> errorLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find("[ERROR]") != std::string::npos) out.push_back(line);
    return out;
}

// The messages queued for the operator's log dock since the last call.
std::vector<ErrCode::ErrMsg> operatorMessages()
{
    std::vector<ErrCode::ErrMsg> out;
    ErrCode::ErrMsg m;
    while (ErrCode::dequeMsg(m)) out.push_back(m);
    return out;
}

// Those of that level.
std::vector<std::string> operatorMessages(unsigned short code)
{
    std::vector<std::string> out;
    for (const ErrCode::ErrMsg& m : operatorMessages())
        if (m.code == code) out.push_back(m.text);
    return out;
}

std::string describe(const std::vector<ErrCode::ErrMsg>& messages)
{
    std::string out;
    for (const ErrCode::ErrMsg& m : messages)
        out += std::to_string(m.code) + (m.keep ? " kept " : " ") + m.module + " " + m.text + "\n";
    return out;
}

// Whether every user's attempt ended on the port with the port's reason.
bool usersFailedWith(PacketLayer& layer, const std::string& reason)
{
    AutoLock g(layer.userLock());
    for (int i = 0; i < kUsers; ++i) {
        const PktUser* u = layer.idat(i);
        if ((u->state != PS_FAILED && u->state != PS_TIMEOUT) || u->failReason() != reason)
            return false;
    }
    return true;
}

// The lab's veth made again with the same names, addresses and MACs.
testing::AssertionResult remakeLink(const lab::LabInfo& info)
{
    const std::string problem = lab::remakeEmulatorLink(info, {kSecondPeerAddress});
    if (!problem.empty()) return testing::AssertionFailure() << problem;
    return testing::AssertionSuccess();
}

testing::AssertionResult deleteLink(const lab::LabInfo& info)
{
    lab::RunResult r = lab::run({"ip", "link", "del", info.emuIf}, 10s);
    if (!r.ok()) return testing::AssertionFailure() << r.describe();
    return testing::AssertionSuccess();
}

// log.txt of this inner run alone, in a folder of its own that is the working folder
// until the end of the run.
struct OwnLog {
    OwnLog()
    {
        char name[] = "/tmp/zorta_life_log_XXXXXX";
        if (!mkdtemp(name) || chdir(name) != 0) return;
        dir = name;
        file = dir + "/" + utils::LogFile::kFileName;
    }
    ~OwnLog()
    {
        if (dir.empty()) return;
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, file;
};

// The asking packer on the lab's port, log.txt of its own; stopped at the end.
struct AskingRun {
    OwnLog log;
    std::shared_ptr<PacketLayer> layer;
    DevManager* port = nullptr;
    // "" once the port is ready and the packer asks, else what is missing.
    std::string start(const lab::LabInfo& info)
    {
        if (log.dir.empty()) return "no folder of its own";
        const std::string problem = lab::prepareEmulatorPort(info);
        if (!problem.empty()) return problem;
        layer = startAskingPacker(info);
        port = ProtocolHandler::instance()->GetDev(info.emuIf);
        return layer && port ? "" : "no packer or port";
    }
    ~AskingRun()
    {
        if (layer) layer->Stop();
    }
};

// The outer run of a lab whose peer also holds the second address.
void runInnerWithSecondPeerAddress(const char* tag)
{
    lab::LabPair pair(tag);
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::RunResult add = pair.peer().exec({"ip", "addr", "add", kSecondPeerAddress, "dev", pair.info().peerIf});
    ASSERT_TRUE(add.ok()) << add.describe();
    lab::RunResult r = pair.runInnerTest();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
}

TEST(PortLifeLab, PackerKeepsExchangingAcrossRefreshes)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(lab::prepareEmulatorPort(info), "");
        std::shared_ptr<PacketLayer> layer = startAskingPacker(info);
        ASSERT_TRUE(layer);
        ASSERT_TRUE(answeredAgain(*layer, lab::kEventLimit)) << describeUsers(*layer);
        DevManager* port = ProtocolHandler::instance()->GetDev(info.emuIf);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            std::this_thread::sleep_for(700ms);
            ProtocolHandler::instance()->UpdatePorts();
            EXPECT_EQ(ProtocolHandler::instance()->GetDev(info.emuIf), port);
            EXPECT_TRUE(port->IsStart());
            EXPECT_TRUE(answeredAgain(*layer, lab::kEventLimit)) << "no answer after refresh " << i;
        }
        std::this_thread::sleep_for(500ms);
        layer->Stop();
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("life");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::RunResult add = pair.peer().exec({"ip", "addr", "add", kSecondPeerAddress, "dev", pair.info().peerIf});
    ASSERT_TRUE(add.ok()) << add.describe();
    lab::TsharkCapture capture;
    const std::string pcap = "/tmp/zorta_life_" + std::to_string(getpid()) + ".pcapng";
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "arp")) << capture.error();
    lab::RunResult r = pair.runInnerTest();
    capture.stop();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
    // The first user's requests as the peer saw them: no gap beyond a refresh.
    auto rows = capture.fields({"frame.time_epoch"},
                               std::string("arp.opcode == 1 && eth.src == ") + kUserMac);
    ASSERT_GE(rows.size(), 20u) << capture.error();
    double worst = 0;
    for (size_t i = 1; i < rows.size(); ++i)
        worst = std::max(worst, std::atof(rows[i][0].c_str()) - std::atof(rows[i - 1][0].c_str()));
    // Asked every 100 ms: a refresh may cost a few periods, never a stall.
    EXPECT_LT(worst, 1.0) << "longest silence " << worst << " s in " << rows.size() << " requests";
    unlink(pcap.c_str());
}

TEST(PortLifeLab, InterfaceDeletedAndMadeAgainUnderARunningPacker)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        AskingRun run;
        ASSERT_EQ(run.start(info), "");
        std::shared_ptr<PacketLayer>& layer = run.layer;
        DevManager* port = run.port;
        const std::string& log = run.log.file;
        ASSERT_TRUE(answeredAgain(*layer, lab::kEventLimit)) << describeUsers(*layer);

        utils::LogFile::flush();
        const size_t before = fileSize(log);
        operatorMessages();
        ASSERT_TRUE(deleteLink(info));
        ASSERT_TRUE(waitFor([&] { return port->IsDown(); }, lab::kEventLimit));
        const auto goneAt = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(6s);
        const uint32_t okWhileGone = successes(*layer);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(successes(*layer), okWhileGone) << "users succeeded with no interface";
        {
            AutoLock g(layer->userLock());
            for (int i = 0; i < kUsers; ++i) EXPECT_NE(layer->idat(i)->state, PS_SUCCESS);
        }
        utils::LogFile::flush();
        const double goneSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - goneAt).count();
        const size_t grown = fileSize(log) - before;
        EXPECT_LT(double(grown) * 60 / goneSeconds, 100e3) << grown << " bytes in " << goneSeconds << " s, starting with:\n"
        << readFrom(log, before).substr(0, 1500);
        // The users fail quietly; the operator is told once why (the log dock
        // writes that line to the file in the program).
        EXPECT_EQ(errorLines(readFrom(log, before)), std::vector<std::string>{}) << readFrom(log, before);
        const std::vector<std::string> told = operatorMessages(3);
        ASSERT_EQ(told.size(), 1u) << readFrom(log, before);
        EXPECT_NE(told[0].find("端口" + info.emuIf), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(port->DownReason()), std::string::npos) << told[0];
        EXPECT_NE(port->DownReason(), "");

        // Made again: the port's period notices it, with no stop, start or refresh.
        ASSERT_TRUE(remakeLink(info));
        EXPECT_TRUE(waitFor([&] { return !port->IsDown(); }, lab::kEventLimit));
        EXPECT_TRUE(answeredAgain(*layer, lab::kEventLimit)) << "no answers after the interface came back";

        // Once more, and a refresh picks it up at once.
        ASSERT_TRUE(deleteLink(info));
        ASSERT_TRUE(waitFor([&] { return port->IsDown(); }, lab::kEventLimit));
        ASSERT_TRUE(remakeLink(info));
        ProtocolHandler::instance()->UpdatePorts();
        EXPECT_FALSE(port->IsDown());
        EXPECT_TRUE(answeredAgain(*layer, lab::kEventLimit)) << "no answers right after the refresh";
        return;
    }
    ZORTA_LAB_REQUIRE();
    runInnerWithSecondPeerAddress("gone");
}

// The link goes down under running users with the interface still there, and comes
// back: set down and up on the port's side, or its carrier lost and found again by
// the peer's side going down and up. The operator is told once which port and why,
// each user's failure carries that reason, log.txt holds no failed send per user, and
// once the link is back one line says so and the users are answered again, with no
// stop, start or refresh.
TEST(PortLifeLab, LinkDownAndUpAgainUnderARunningPacker)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        AskingRun run;
        ASSERT_EQ(run.start(info), "");
        PacketLayer& layer = *run.layer;
        DevManager& port = *run.port;
        struct Case {
            const char* name;
            bool peerSide;  // the peer's end goes down: ours loses its carrier
            const char* reason;
        };
        const std::string emu = info.emuIf;
        const Case cases[] = {{"set down", false, "已被关闭(down)"}, {"carrier lost", true, "无载波"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(answeredAgain(layer, lab::kEventLimit)) << describeUsers(layer);
            utils::LogFile::flush();
            const size_t before = fileSize(run.log.file);
            operatorMessages();
            auto setLink = [&](const char* state) {
                const std::vector<std::string> argv = {"ip", "link", "set", c.peerSide ? info.peerIf : emu, state};
                lab::RunResult r = c.peerSide ? info.inPeer(argv, 10s) : lab::run(argv, 10s);
                return r.ok() ? testing::AssertionSuccess() : testing::AssertionFailure() << r.describe();
            };
            ASSERT_TRUE(setLink("down"));
            ASSERT_TRUE(waitFor([&] { return port.IsDown(); }, lab::kEventLimit));
            const std::string reason = port.DownReason();
            EXPECT_NE(reason.find("网卡" + emu), std::string::npos) << reason;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_TRUE(waitFor([&] { return usersFailedWith(layer, reason); }, lab::kEventLimit)) << describeUsers(layer);
            std::this_thread::sleep_for(3s);  // tries enough to repeat a line, had any been repeated
            utils::LogFile::flush();
            EXPECT_EQ(errorLines(readFrom(run.log.file, before)), std::vector<std::string>{}) << readFrom(run.log.file, before);
            std::vector<ErrCode::ErrMsg> told = operatorMessages();
            ASSERT_EQ(told.size(), 1u) << describe(told);
            EXPECT_EQ(told[0].code, 3) << describe(told);
            EXPECT_EQ(told[0].text, "端口" + emu + "(" + emu + ")已断开: " + reason);

            ASSERT_TRUE(setLink("up"));
            EXPECT_TRUE(waitFor([&] { return !port.IsDown(); }, lab::kEventLimit));
            EXPECT_TRUE(answeredAgain(layer, lab::kEventLimit)) << "no answers after the link came back: " << describeUsers(layer);
            told = operatorMessages();
            ASSERT_EQ(told.size(), 1u) << describe(told);
            EXPECT_EQ(told[0].code, 1) << describe(told);
            EXPECT_TRUE(told[0].keep) << "the log dock would not keep it";
            EXPECT_EQ(told[0].text, "端口" + emu + "(" + emu + ")已恢复");
        }
        return;
    }
    ZORTA_LAB_REQUIRE();
    runInnerWithSecondPeerAddress("linkdown");
}

}  // namespace
