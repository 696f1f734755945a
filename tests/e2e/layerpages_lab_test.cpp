// Devices defined through the wizard's layer pages by typed keys, run against real
// peers: kernel echo replies for stepped Ping sources, a peer socket for a custom UDP
// payload, and the peer's neighbour table for stepped ARP senders. tshark on the peer
// decodes every frame without a malformed mark or a bad checksum.
#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "e2e/peerdevices.h"
#include "support/lab.h"
#include "support/labport.h"
#include "ui/config/arppage.h"
#include "ui/config/bytesedit.h"
#include "ui/config/devadddlg.h"
#include "ui/config/devdevset.h"
#include "ui/config/devprotoset.h"
#include "ui/config/devdevset.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/ethernetpage.h"
#include "ui/config/ipv4page.h"
#include "ui/config/numberedit.h"
#include "ui/config/addressedit.h"
#include "ui/config/protoselectmodel.h"
#include "ui/config/protosetdlg.h"
#include "ui/config/steprow.h"
#include "ui/config/udppage.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/pagedriver.h"

using namespace std::chrono_literals;

namespace {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QTest::qWait(50);
    }
    return true;
}

void chooseProto(DevAddDlg* w, const QString& name)
{
    ProtoSelectModel* m = w->plat()->protoPage()->model();
    for (int g = 0; g < m->rowCount(); ++g)
        for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r)
            if (m->index(r, 0, m->index(g, 0)).data().toString() == name)
                m->setData(m->index(r, 1, m->index(g, 0)), Qt::Checked, Qt::CheckStateRole);
}

// Opens the wizard from 添加仿真器, picks the protocol and the user count, lets fill
// type into step 4 and confirms. The refusal box's text, if any, goes to refusal.
void defineDevice(DeviceSetDlg& page, const QString& proto, int users,
                  std::function<void(ProtoSetDlg*)> fill, QString* refusal)
{
    QTimer::singleShot(0, &page, [&page, proto, users, fill, refusal] {
        DevAddDlg* w = page.wizard();
        chooseProto(w, proto);
        w->plat()->setCurrentIndex(2);
        QApplication::processEvents();
        DevDevSet* strategy = w->plat()->devPage();
        typeInto(strategy->users(), QString::number(users));
        typeInto(strategy->atOnce(), QString::number(users));
        typeInto(strategy->sendInterval(), "50");
        w->plat()->setCurrentIndex(3);
        QApplication::processEvents();
        fill(w->plat()->layerPage());
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        QApplication::processEvents();
        if (w->isVisible()) {
            if (w->refusalBox() && w->refusalBox()->isVisible())
                *refusal = w->refusalBox()->infoLabel()->text();
            w->refusalBox()->hide();
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        }
    });
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
}

template <class Page>
Page* open(ProtoSetDlg* step4, int section)
{
    step4->openPage(section);
    QApplication::processEvents();
    return static_cast<Page*>(step4->indexWidget(section));
}

// The program's side: one device defined and started; waits for 成功 to reach users.
void runDevice(const lab::LabInfo& info, const QString& proto, int users,
               std::function<void(ProtoSetDlg*)> fill)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    registerType();
    std::shared_ptr<NetUser> port = NetuserManager::instance()->AddUser(
        tHostSet("localhost", "", "", 0), info.emuIf, info.emuIf);
    DeviceSetDlg page;
    page.setUser(port);
    page.showUser();
    page.resize(1000, 400);
    page.show();
    DeviceTableModel* table = page.tableModel();
    QString refusal;
    defineDevice(page, proto, users, fill, &refusal);
    ASSERT_EQ(refusal, QString());
    ASSERT_EQ(table->rowCount(), 1);
    ASSERT_EQ(port->at(0)->getDev().user_count, users);
    ASSERT_EQ(port->at(0)->getDev().couser_count, users);
    ASSERT_EQ(table->headerData(8, Qt::Horizontal).toString(), "成功");
    page.table()->setCurrentIndex(table->index(0, 0));
    page.onStart();
    const QString want = QString::number(users);
    EXPECT_TRUE(pumpUntil([&] { return table->index(0, 8).data().toString() == want; }, lab::kEventLimit))
        << "成功 shows " << table->index(0, 8).data().toString().toStdString();
    pumpUntil([&] { return table->index(0, 2).data().toString() == "停止"; }, lab::kEventLimit);
}

// Runs the inner test with a capture on the peer; returns the pcap file.
struct Outer {
    lab::LabPair pair;
    lab::TsharkCapture capture;
    std::string pcap;
    explicit Outer(const std::string& tag)
        : pair(tag), pcap("/tmp/zorta_pages_" + tag + "_" + std::to_string(getpid()) + ".pcapng")
    {
    }
    // Captures on the peer's link while the inner run defines and runs the device;
    // "" when both went well.
    // `held` waits until the capture holds what the test checks, before it stops.
    std::string captureInnerRun(const std::function<void(const lab::TsharkCapture&)>& held = nullptr)
    {
        if (!capture.start(pair.peer(), pair.info().peerIf, pcap)) return "capture: " + capture.error();
        lab::RunResult r = pair.runInnerTest({});
        if (held) held(capture);
        capture.stop();
        return lab::innerPassed(r) ? "" : r.describe();
    }
    ~Outer() { unlink(pcap.c_str()); }
};

TEST(LayerPagesLab, PingFromThreeSteppedSourcesIsAnsweredByThePeerKernel)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runDevice(info, "ICMP", peerdevices::kUsers, [](ProtoSetDlg* step4) {
            peerdevices::typePingMacs(open<EtherentSet>(step4, 0));
            peerdevices::typePingAddresses(open<IPv4Set>(step4, 1));
        });
        return;
    }
    ZORTA_LAB_REQUIRE();
    Outer o("ping");
    ASSERT_TRUE(o.pair.ok()) << o.pair.error();
    ASSERT_EQ(peerdevices::holdUserTargets(o.pair), "");
    EXPECT_EQ(o.captureInnerRun(peerdevices::holdEchoes), "");
    EXPECT_EQ(peerdevices::missingEchoes(o.capture), "");
    EXPECT_EQ(o.capture.strictProblems(), "");
}

TEST(LayerPagesLab, CustomUdpPortsCarryTheTypedPayloadToAPeerSocket)
{
    static const QString kPayload = peerdevices::udpPayload();
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runDevice(info, "UDP", 1, [](ProtoSetDlg* step4) {
            peerdevices::typeUdpPorts(open<UdpSet>(step4, 2));
            peerdevices::typeUdpDestination(open<IPv4Set>(step4, 1));
        });
        return;
    }
    ZORTA_LAB_REQUIRE();
    Outer o("udp");
    ASSERT_TRUE(o.pair.ok()) << o.pair.error();
    std::unique_ptr<lab::Process> receiver =
        o.pair.peer().spawn(lab::udpReceiveCommand(o.pair.info().peerIp, peerdevices::kUdpDestination));
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(receiver->waitForOutput("ready", lab::kPeerStartLimit)) << receiver->output() << receiver->error();
    EXPECT_EQ(o.captureInnerRun([](const lab::TsharkCapture& c) {
        EXPECT_TRUE(c.holds("udp.srcport == 5000 && udp.dstport == 9000")) << "no datagram of ours";
    }),
              "");
    const std::string expected = "ready\n" + kPayload.toStdString() + "\n";
    EXPECT_TRUE(receiver->waitForOutput(kPayload.toStdString(), lab::kEventLimit)) << receiver->output();
    EXPECT_EQ(receiver->output(), expected);
    EXPECT_EQ(o.capture.strictProblems(), "");
}

TEST(LayerPagesLab, SteppedArpSendersEnterThePeersNeighbourTable)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runDevice(info, "ARP", peerdevices::kUsers,
                  [](ProtoSetDlg* step4) { peerdevices::typeArpSenders(open<ArpSet>(step4, 1)); });
        return;
    }
    ZORTA_LAB_REQUIRE();
    Outer o("arp");
    ASSERT_TRUE(o.pair.ok()) << o.pair.error();
    ASSERT_EQ(peerdevices::holdUserTargets(o.pair), "");
    EXPECT_EQ(o.captureInnerRun(), "");
    EXPECT_EQ(peerdevices::missingNeighbours(o.pair.info()), "");
    EXPECT_EQ(o.capture.strictProblems(), "");
}

}  // namespace
