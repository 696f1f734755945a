// ARP, Ping and UDP in the program against the peer kernel: the capture page started on
// the lab's port, the device defined in the wizard with typed keys, started from the
// toolbar, its users shown in the monitor (photographed under e2e-shots) and its frames
// decoded on the capture page. Each journey ends in what the peer saw: the ARP senders
// in its neighbour table, its echo replies to every Ping host, the typed payload at a
// socket on the typed port; the peer's capture passes the strict check.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "e2e/journey.h"
#include "e2e/peerdevices.h"
#include "ui/config/arppage.h"
#include "ui/config/ethernetpage.h"
#include "ui/config/ipv4page.h"
#include "ui/config/udppage.h"
#include "ui/monitordriver.h"

using namespace std::chrono_literals;
using namespace journey;

namespace {

namespace pd = peerdevices;

// The layer page's typing for a wizard section, which must be of that page's class.
template <class Page>
std::pair<unsigned short, std::function<void(DevSetWidget*)>> typed(unsigned short layer, void (*type)(Page*))
{
    return {layer, [type, layer](DevSetWidget* section) {
                if (auto* page = dynamic_cast<Page*>(section))
                    type(page);
                else
                    ADD_FAILURE() << "the section of layer " << layer << " is not the expected page";
            }};
}

struct Journey {
    DeviceSteps steps;
    int users;
    // What row r must show once the peer answered; "" when it does.
    std::function<QString(ProtoGenerator&, int)> rowProblem;
    const char* shot;
    // A frame of the device on the capture page: protocol column, info text, decode's top line.
    const char* protocol;
    QString info;
    const char* decodeTop;
};

QString mismatch(ProtoGenerator& m, int row, int column, const QString& want)
{
    const QString got = monitortest::cellText(m, row, column);
    return got == want ? QString() : QString("row %1 column %2 shows \"%3\", not \"%4\"; ").arg(row).arg(column).arg(got, want);
}

QString macOf(const std::string& mac)
{
    return QString::fromStdString(mac).toUpper();
}

void drive(MainWindow& w, const lab::LabInfo& info, const Journey& j)
{
    startCapture(w, info);
    if (::testing::Test::HasFatalFailure()) return;
    clickTree(w, "zte0", "仿真器");
    ASSERT_EQ(addDevice(w, j.steps), 1);
    clickTool(w, "启动");
    ASSERT_EQ(takeBox(), "");
    ProtoGenerator* monitor = shownMonitor(w);
    ASSERT_TRUE(monitor) << "the results page shows no monitor";
    QString problems;
    EXPECT_TRUE(pumpUntil(
        [&] {
            problems = monitor->table()->model()->rowCount() == j.users
                           ? QString()
                           : QString("%1 rows; ").arg(monitor->table()->model()->rowCount());
            for (int r = 0; r < j.users && problems.isEmpty(); ++r) problems += j.rowProblem(*monitor, r);
            return problems.isEmpty();
        },
        lab::kEventLimit))
        << problems.toStdString();
    shoot(&w, j.shot);
    checkCapturePage(w, j.protocol, j.info, j.decodeTop);
}

Journey arpJourney(const lab::LabInfo& info)
{
    Journey j;
    j.steps.protocol = "ARP";
    j.steps.users = pd::kUsers;
    j.steps.moreLayers = {typed<ArpSet>(11, pd::typeArpSenders)};
    j.users = pd::kUsers;
    const QString peerMac = macOf(info.peerMac);
    j.rowProblem = [peerMac](ProtoGenerator& m, int r) {
        return mismatch(m, r, 1, QString::fromStdString(pd::arpSender(r))) + mismatch(m, r, 2, "SUCCESS") +
               mismatch(m, r, 4, QString::fromStdString(pd::peerFor(r))) +
               mismatch(m, r, 5, peerMac);
    };
    j.shot = "main-results-arp";
    j.protocol = "ARP";
    j.info = QString("Tell %1").arg(QString::fromStdString(pd::arpSender(0)));
    j.decodeTop = "Address Resolution Protocol";
    return j;
}

Journey pingJourney()
{
    Journey j;
    j.steps.protocol = "ICMP";
    j.steps.users = pd::kUsers;
    j.steps.moreLayers = {typed<EtherentSet>(5, pd::typePingMacs), typed<IPv4Set>(6, pd::typePingAddresses)};
    j.users = pd::kUsers;
    // Every user's echo came back: as many bytes received as sent, and its round trip.
    j.rowProblem = [](ProtoGenerator& m, int r) {
        QString p = mismatch(m, r, 1, QString::fromStdString(pd::pingSource(r))) + mismatch(m, r, 2, "SUCCESS") +
                    mismatch(m, r, 4, QString::fromStdString(pd::peerFor(r)));
        const QString sent = monitortest::cellText(m, r, 5);
        if (sent.toInt() <= 0) p += QString("row %1 sent \"%2\" bytes; ").arg(r).arg(sent);
        p += mismatch(m, r, 6, sent);
        bool number = false;
        const double rtt = monitortest::cellText(m, r, 7).toDouble(&number);
        if (!number || rtt < 0) p += QString("row %1 has no round trip; ").arg(r);
        return p;
    };
    j.shot = "main-results-ping";
    j.protocol = "ICMP";
    j.info = "Echo (ping) request";
    j.decodeTop = "Internet Control Message Protocol";
    return j;
}

Journey udpJourney()
{
    Journey j;
    j.steps.protocol = "UDP";
    j.steps.moreLayers = {typed<UdpSet>(8, pd::typeUdpPorts), typed<IPv4Set>(6, pd::typeUdpDestination)};
    j.users = 1;
    j.rowProblem = [](ProtoGenerator& m, int r) {
        return mismatch(m, r, 2, QString::number(pd::kUdpSource)) + mismatch(m, r, 3, "SUCCESS") +
               mismatch(m, r, 5, QString::fromStdString(pd::peerFor(0))) +
               mismatch(m, r, 6, QString::number(pd::kUdpDestination));
    };
    j.shot = "main-results-udp";
    j.protocol = "UDP";
    j.info = QString("%1").arg(pd::kUdpSource);
    j.decodeTop = "User Datagram Protocol";
    return j;
}

// The outer run: the program's run inside the lab with a capture on the peer's side
// (without the capture page's own check datagrams, which the peer sends).
struct PeerSide {
    lab::LabPair pair;
    lab::TempDir dir;
    lab::TsharkCapture capture;
    explicit PeerSide(const char* tag) : pair(tag) {}
    // "" when the program's run passed. `held` waits until the capture holds what the
    // test checks, before it stops.
    std::string run(const std::function<void(const lab::TsharkCapture&)>& held = nullptr)
    {
        if (!capture.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"), "not udp port 9"))
            return "capture: " + capture.error();
        ProgramFolders folders;
        lab::RunResult r = runOnDisplay(pair, folders, {}, lab::kInnerRunLimit);
        if (held) held(capture);
        capture.stop();
        return lab::innerPassed(r) ? "" : r.describe() + "\n--- log.txt:\n" + folders.log();
    }
};

TEST(ArpJourney, ThreeSendersEnterThePeersNeighbourTable)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        EXPECT_EQ(runProgram([&](MainWindow& w) { drive(w, info, arpJourney(info)); }), 0);
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    PeerSide peer("jarp");
    ASSERT_TRUE(peer.pair.ok()) << peer.pair.error();
    ASSERT_EQ(pd::holdUserTargets(peer.pair), "");
    EXPECT_EQ(peer.run(), "");
    EXPECT_EQ(pd::missingNeighbours(peer.pair.info()), "");
    EXPECT_EQ(peer.capture.strictProblems(), "");
}

TEST(PingJourney, EveryHostGetsThePeersEchoReply)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        EXPECT_EQ(runProgram([&](MainWindow& w) { drive(w, info, pingJourney()); }), 0);
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    PeerSide peer("jping");
    ASSERT_TRUE(peer.pair.ok()) << peer.pair.error();
    ASSERT_EQ(pd::holdUserTargets(peer.pair), "");
    EXPECT_EQ(peer.run(pd::holdEchoes), "");
    EXPECT_EQ(pd::missingEchoes(peer.capture), "");
    EXPECT_EQ(peer.capture.strictProblems(), "");
}

TEST(UdpJourney, APeerSocketReceivesTheTypedPayloadOnTheTypedPort)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        EXPECT_EQ(runProgram([&](MainWindow& w) { drive(w, info, udpJourney()); }), 0);
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    PeerSide peer("judp");
    ASSERT_TRUE(peer.pair.ok()) << peer.pair.error();
    std::unique_ptr<lab::Process> receiver =
        peer.pair.peer().spawn(lab::udpReceiveCommand(peer.pair.info().peerIp, pd::kUdpDestination));
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(receiver->waitForOutput("ready", lab::kPeerStartLimit)) << receiver->output() << receiver->error();
    const std::string sent =
        "udp.srcport == " + std::to_string(pd::kUdpSource) + " && udp.dstport == " + std::to_string(pd::kUdpDestination);
    EXPECT_EQ(peer.run([&](const lab::TsharkCapture& c) { EXPECT_TRUE(c.holds(sent)) << "no datagram of ours"; }), "");
    const std::string payload = pd::udpPayload().toStdString();
    EXPECT_TRUE(receiver->waitForOutput(payload, lab::kEventLimit)) << receiver->output();
    EXPECT_EQ(receiver->output(), "ready\n" + payload + "\n");
    EXPECT_EQ(peer.capture.strictProblems(), "");
}

}  // namespace
