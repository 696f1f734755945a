// The capture page on a real link: tshark captures live on the lab port while the peer
// pings and sends UDP, and at the same time on a second port (the namespace's loopback);
// Stop ends tshark and dumpcap; the display filter re-reads the capture file.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "engine/netuser.h"
#include "lab/peerping.h"
#include "lab/programshot.h"
#include "support/heldcapture.h"
#include "support/lab.h"
#include "support/tshark.h"
#include "ui/capture/capturewgt.h"
#include "ui/capture/tsharkproc.h"
#include "ui/capturefixture.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/tablewidget.h"

using capturetest::port;
using capturetest::waitUntil;
using labping::pingCommand;

namespace {

// tshark's start and the rows it brings, on a machine that may be busy.
const int kStartMs = int(std::chrono::milliseconds(lab::kPeerStartLimit).count());
const int kEventMs = int(std::chrono::milliseconds(lab::kEventLimit).count());

// Processes still alive in a process group (zombies are gone already).
std::set<int> groupMembers(int group)
{
    std::set<int> out;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = proc ? ::readdir(proc) : nullptr) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z')
            out.insert(pid);
    }
    if (proc)
        ::closedir(proc);
    return out;
}

class CaptureLab : public capturetest::InTempFolder {};



TEST_F(CaptureLab, LiveCaptureOnTwoPortsStopFilterAndTheCaptureFile)
{
    lab::LabInfo info;
    if (!lab::LabInfo::fromEnvironment(info)) {
        ZORTA_LAB_REQUIRE();
        if (!testsupport::tsharkAvailable())
            GTEST_SKIP() << "tshark is not installed";
        lab::LabPair pair("capture");
        ASSERT_TRUE(pair.ok()) << pair.error();
        lab::RunResult r = pair.runInnerTest();
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << r.output;
        return;
    }
    std::string out, error;
    ASSERT_TRUE(testsupport::runProgram({"/usr/sbin/ip", "link", "set", "lo", "up"}, &out, &error))
        << error;
    setToolFolder("/usr/bin");
    // Whatever the umask, the capture file that tshark's dumpcap writes as root is root's only.
    const mode_t umaskBefore = ::umask(0);

    // The page as the window holds it, with the decode tree beside it as the dock shows it.
    QSplitter window;
    auto* page = new CaptureWgt(&window);
    auto* treeView = new QTreeView(&window);
    QObject::connect(page, &DevCaptureDlg::showTree, treeView,
                     [treeView](QAbstractItemModel* m) { treeView->setModel(m); treeView->expandAll(); });
    window.setSizes({900, 420});
    window.resize(1320, 600);
    window.show();
    auto* table = page->findChild<TableWidget*>("packetTable");
    auto* edit = page->findChild<QLineEdit*>("filterEdit");
    auto click = [page](const char* name) {
        QTest::mouseClick(page->findChild<QPushButton*>(name), Qt::LeftButton);
    };
    auto capturing = [page](const QString& p) {
        TSharkProc* proc = page->captureProcess(p);
        return proc && proc->state() == QProcess::Running && proc->errorText().contains("Capturing on");
    };

    auto lo = port("lo");
    auto zte = port(info.emuIf);
    const QString zteName = QString::fromStdString(info.emuIf);
    page->setUser(lo);
    page->showUser();
    click("startButton");
    ASSERT_TRUE(waitUntil([&] { return capturing("lo"); }, kStartMs)) << page->captureProcess("lo")->errorText().toStdString();
    page->setUser(zte);
    page->showUser();
    click("startButton");
    ASSERT_TRUE(waitUntil([&] { return capturing(zteName); }, kStartMs))
        << page->captureProcess(zteName)->errorText().toStdString();

    // Traffic on both ports; the rows come in while tshark runs. tshark says it captures
    // a little before the first packets reach it: one echo at a time until one shows.
    auto rowsWith = [&](const QAbstractItemModel* m, const QString& protocol) {
        int n = 0;
        for (int r = 0; r < m->rowCount(); ++r)
            n += m->index(r, 4).data().toString() == protocol;
        return n;
    };
    auto listRows = [](const QAbstractItemModel* m) {
        std::string out;
        for (int r = 0; r < m->rowCount(); ++r)
            out += (m->index(r, 4).data().toString() + " " + m->index(r, 6).data().toString() + "\n").toStdString();
        return out;
    };
    QAbstractItemModel* live = table->model();
    const QAbstractItemModel* loRows = page->captureProcess("lo")->getModel();
    auto firstEcho = [&](const QAbstractItemModel* m, const std::function<void()>& ping) {
        waitUntil([&] {
            ping();
            return waitUntil([&] { return rowsWith(m, "ICMP") >= 2; }, 500);
        }, kStartMs);
        return rowsWith(m, "ICMP");
    };
    const int zteFirst = firstEcho(live, [&] { info.inPeer(pingCommand(info.emuIp, 1)); });
    ASSERT_GE(zteFirst, 2) << listRows(live);
    const int loFirst = firstEcho(loRows, [&] { testsupport::runProgram(pingCommand("127.0.0.1", 1), &out, &error); });
    ASSERT_GE(loFirst, 2) << listRows(loRows);

    lab::RunResult ping = info.inPeer(pingCommand(info.emuIp, 3));
    ASSERT_TRUE(ping.ok()) << ping.describe();
    ASSERT_TRUE(info.inPeer(lab::udpSendCommand(info.emuIp, 9000, "hello capture")).ok());
    ASSERT_TRUE(testsupport::runProgram(pingCommand("127.0.0.1", 2), &out, &error)) << error;
    ASSERT_TRUE(waitUntil([&] { return rowsWith(live, "ICMP") >= zteFirst + 6 && rowsWith(live, "UDP") >= 1; }, kEventMs))
        << listRows(live) << page->captureProcess(zteName)->errorText().toStdString();
    EXPECT_EQ(page->captureProcess(zteName)->state(), QProcess::Running);
    ASSERT_TRUE(waitUntil([&] { return rowsWith(loRows, "ICMP") >= loFirst + 4; }, kEventMs)) << listRows(loRows);

    // A click on the UDP row shows its decode; then a look at the page.
    int udp = -1;
    for (int r = 0; r < live->rowCount() && udp < 0; ++r)
        udp = live->index(r, 4).data().toString() == "UDP" ? r : -1;
    ASSERT_GE(udp, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(live->index(udp, 2)).center());
    ASSERT_GT(page->treeModel()->rowCount(), 3);
    EXPECT_EQ(live->index(udp, 3).data().toString(), QString::fromStdString(info.emuIp));
    if (!lab::env("ZORTA_CAPTURE_SHOT").empty()) {
        QUIMessageBox::Instance()->hide();
        QTest::qWait(200);
        window.grab().save(QString::fromStdString(lab::env("ZORTA_CAPTURE_SHOT")));
    }

    // Stop: tshark and its dumpcap are gone; the file holds exactly the rows shown.
    const int group = static_cast<int>(page->captureProcess(zteName)->processId());
    ASSERT_GT(group, 0);
    ASSERT_FALSE(groupMembers(group).empty());
    click("stopButton");
    ASSERT_TRUE(waitUntil([&] { return page->captureProcess(zteName)->state() == QProcess::NotRunning; }, kEventMs));
    EXPECT_TRUE(waitUntil([&] { return groupMembers(group).empty(); }, kEventMs));
    // Ended by the stop's SIGTERM as tshark ends on it, not by the kill that would follow one it ignored.
    EXPECT_EQ(page->captureProcess(zteName)->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(page->captureProcess(zteName)->exitCode(), 0);
    EXPECT_EQ(page->captureProcess("lo")->state(), QProcess::Running) << "the other port goes on";
    const int shown = live->rowCount();
    // dumpcap wrote it through the folder the page holds open, which is the store's.
    EXPECT_TRUE(page->captureProcess(zteName)->getCurFile().startsWith("/proc/self/fd/"));
    const std::string file = path(".data/" + zteName + "/out.pcap").toStdString();
    ASSERT_TRUE(testsupport::runProgram({"/usr/bin/tshark", "-r", file}, &out, &error)) << error;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), shown) << out;
    // A pcap file, as its name and the export say, not tshark's default pcapng.
    std::ifstream head(file, std::ios::binary);
    char magic[4] = {};
    head.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), std::string("\xd4\xc3\xb2\xa1", 4)) << "little-endian pcap";
    for (const auto& [name, want] : {std::pair<QString, unsigned>{".data", 0700u}, {".data/" + zteName, 0700u},
                                     {".data/" + zteName + "/out.pcap", 0600u}}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path(name).toUtf8().constData(), &st), 0) << name.toStdString();
        EXPECT_EQ(st.st_mode & 07777, want) << name.toStdString();
        EXPECT_EQ(st.st_uid, ::geteuid()) << name.toStdString();
    }
    ::umask(umaskBefore);

    // "过滤" with icmp: the ICMP rows only; with an empty edit back to the live rows.
    const int icmp = rowsWith(live, "ICMP");
    edit->setText("icmp");
    click("filterButton");
    TSharkProc* reader = page->fileProcess(zteName);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reader->state() == QProcess::NotRunning && table->model()->rowCount() == icmp; }, kEventMs))
        << table->model()->rowCount() << " of " << icmp;
    EXPECT_EQ(rowsWith(table->model(), "ICMP"), icmp);
    edit->clear();
    click("filterButton");
    EXPECT_EQ(table->model(), live);
    EXPECT_EQ(live->rowCount(), shown);
    EXPECT_EQ(reader->state(), QProcess::NotRunning);

    page->setUser(lo);
    page->showUser();
    click("stopButton");
    EXPECT_TRUE(waitUntil([&] { return page->captureProcess("lo")->state() == QProcess::NotRunning; }, kEventMs));
    EXPECT_EQ(page->captureProcess("lo")->exitStatus(), QProcess::NormalExit);
    EXPECT_GE(table->model()->rowCount(), 4);
}

// The program killed while it captures on a quiet link (nothing would make tshark write
// and fail): tshark and its dumpcap, root's and capturing, end with it instead of going
// on for nobody. The program is this test run again, holding the capture until killed.
TEST_F(CaptureLab, TsharkAndDumpcapEndWhenTheProgramIsKilled)
{
    lab::LabInfo info;
    if (!lab::LabInfo::fromEnvironment(info)) {
        ZORTA_LAB_REQUIRE();
        if (!testsupport::tsharkAvailable())
            GTEST_SKIP() << "tshark is not installed";
        lab::LabPair pair("capkill");
        ASSERT_TRUE(pair.ok()) << pair.error();
        lab::RunResult r = pair.runInnerTest({}, std::chrono::seconds(240));
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << r.output;
        return;
    }
    const QString told = testsupport::heldCaptureFile();
    if (!told.isEmpty()) {
        setToolFolder("/usr/bin");
        CaptureWgt page;
        page.show();
        auto zte = port(info.emuIf);
        page.setUser(zte);
        page.showUser();
        QTest::mouseClick(page.findChild<QPushButton*>("startButton"), Qt::LeftButton);
        TSharkProc* capture = page.captureProcess(QString::fromStdString(info.emuIf));
        ASSERT_TRUE(waitUntil([&] { return capture->errorText().contains("Capturing on"); }))
            << capture->errorText().toStdString();
        ASSERT_TRUE(testsupport::tellHeldCapture(told, capture->processId(), dir.path()));
        waitUntil([] { return false; }, 200000);
        return;
    }
    QProcess program;
    testsupport::HeldCapture held;
    std::string why;
    ASSERT_TRUE(testsupport::startHeldCapture(program, path("holder"), "CaptureLab.TsharkAndDumpcapEndWhenTheProgramIsKilled",
                                              120000, held, why))
        << why;
    const int group = static_cast<int>(held.tshark);
    const std::string folder = held.folder.toStdString();
    struct Reap {
        int group;
        std::string folder;
        ~Reap()
        {
            ::kill(-group, SIGKILL);
            QDir(QString::fromStdString(folder)).removeRecursively();
        }
    } reap{group, folder};
    ASSERT_TRUE(waitUntil([&] { return groupMembers(group).size() >= 2; }, 10000)) << "tshark and dumpcap";
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return groupMembers(group).empty(); }, 15000))
        << groupMembers(group).size() << " of tshark's group capture on after the program was killed";
}

// What a process has written so far (standard error too), -1 when it cannot be read.
long long writtenBy(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long bytes = -1;
    while (io >> key)
        if (key == "wchar:" && io >> bytes)
            break;
    return bytes;
}

// A burst of UDP frames from the peer, sent as fast as a raw socket takes them, each
// carrying its number; to an address nobody holds, so that no answer mixes in.
std::vector<std::string> burstCommand(const lab::LabInfo& info, const std::string& to, int frames)
{
    return info.peerArgs({"/usr/bin/python3", "-c",
                          "import socket, struct, sys\n"
                          "ifname, n = sys.argv[1], int(sys.argv[2])\n"
                          "mac = lambda t: bytes.fromhex(t.replace(':', ''))\n"
                          "ip4 = lambda t: socket.inet_aton(t)\n"
                          "head = struct.pack('!BBHHHBBH4s4s', 0x45, 0, 46, 0, 0, 64, 17, 0, ip4(sys.argv[5]), ip4(sys.argv[6]))\n"
                          "words = struct.unpack('!10H', head)\n"
                          "total = sum(words)\n"
                          "while total >> 16: total = (total & 0xffff) + (total >> 16)\n"
                          "head = head[:10] + struct.pack('!H', ~total & 0xffff) + head[12:]\n"
                          "eth = mac(sys.argv[3]) + mac(sys.argv[4]) + b'\\x08\\x00'\n"
                          "s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)\n"
                          "s.bind((ifname, 0))\n"
                          "for i in range(n):\n"
                          "    s.send(eth + head + struct.pack('!HHHHI', 5001, 9000, 26, 0, i) + b'burst-frame-xx')\n",
                          info.peerIf, std::to_string(frames), info.emuMac, info.peerMac, info.peerIp, to});
}

// A burst that arrives while dumpcap gets no CPU (as on a machine busy with many
// programs, where it waited most of a second) and the window's thread is held busy (a
// slot that takes seconds): the kernel keeps the frames until dumpcap reads them, tshark
// goes on printing while the window parses nothing, so every frame is in the capture
// file, and every row reaches the table afterwards, in order.
TEST_F(CaptureLab, ABurstWhileDumpcapWaitsAndTheWindowIsBusyIsAllInTheFileAndTheTable)
{
    lab::LabInfo info;
    if (!lab::LabInfo::fromEnvironment(info)) {
        ZORTA_LAB_REQUIRE();
        if (!testsupport::tsharkAvailable())
            GTEST_SKIP() << "tshark is not installed";
        lab::LabPair pair("capburst");
        ASSERT_TRUE(pair.ok()) << pair.error();
        // tshark decodes the whole burst, slowly on a busy machine.
        lab::RunResult r = pair.runInnerTest({}, std::chrono::seconds(600));
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << r.output;
        return;
    }
    setToolFolder("/usr/bin");
    CaptureWgt page;
    page.resize(1000, 600);
    page.show();
    auto zte = port(info.emuIf);
    page.setUser(zte);
    page.showUser();
    QTest::mouseClick(page.findChild<QPushButton*>("startButton"), Qt::LeftButton);
    const QString name = QString::fromStdString(info.emuIf);
    TSharkProc* capture = page.captureProcess(name);
    ASSERT_TRUE(waitUntil([&] { return capture->errorText().contains("Capturing on"); }, kStartMs))
        << capture->errorText().toStdString();
    // tshark says it captures a little before frames reach it: a frame at a time until
    // one shows.
    const QAbstractItemModel* rows = capture->getModel();
    const std::string nobody = "198.51.100.250";
    auto burstRows = [&] {
        int n = 0;
        for (int r = 0; r < rows->rowCount(); ++r)
            n += rows->index(r, 3).data().toString() == QString::fromStdString(nobody);
        return n;
    };
    ASSERT_TRUE(waitUntil([&] {
        info.inPeer(burstCommand(info, "198.51.100.251", 1));
        return waitUntil([&] { return rows->rowCount() > 0; }, 500);
    }, kStartMs));

    // More frames than a default capture buffer holds, and far more text than the page
    // keeps in memory (tshark prints a few kilobytes a frame).
    const int frames = 25000;
    std::set<int> dumpcap;
    for (const int pid : groupMembers(static_cast<int>(capture->processId()))) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "dumpcap")
            dumpcap.insert(pid);
    }
    ASSERT_EQ(dumpcap.size(), 1u);
    struct Hold {
        int pid;
        bool held = false;
        void stop() { held = ::kill(pid, SIGSTOP) == 0; }
        void go()
        {
            if (held && ::kill(pid, SIGCONT) == 0)
                held = false;
        }
        ~Hold() { go(); }
    } hold{*dumpcap.begin()};
    QProcess sender;
    const std::vector<std::string> argv = burstCommand(info, nobody, frames);
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The window's thread is held from before the first frame until tshark has printed
    // far more than the page keeps in memory; dumpcap until the last frame has come.
    const pid_t tshark = static_cast<pid_t>(capture->processId());
    const long long far = 16LL << 20;
    long long printed = 0;
    bool released = false;
    QTimer::singleShot(0, &page, [&] {
        hold.stop();
        sender.start(QString::fromStdString(argv[0]), args);
        sender.waitForFinished(kEventMs);
        hold.go();
        // A busy machine slows tshark down; one that printed nothing for the event bound waits.
        long long seen = -1;
        auto quietSince = std::chrono::steady_clock::now();
        while ((printed = writtenBy(tshark)) < far) {
            if (printed != seen) {
                seen = printed;
                quietSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quietSince > lab::kEventLimit) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        released = true;
    });
    const int before = rows->rowCount();
    ASSERT_TRUE(waitUntil([&] { return released; }, 3 * kEventMs));
    ASSERT_EQ(sender.state(), QProcess::NotRunning);
    ASSERT_EQ(sender.exitCode(), 0);
    ASSERT_FALSE(hold.held);
    EXPECT_GE(printed, far) << "tshark waited for the window";

    // The rows come as fast as the machine lets tshark decode: waited for while they come.
    for (int last = -1; rows->rowCount() < before + frames && rows->rowCount() != last;) {
        last = rows->rowCount();
        waitUntil([&] { return rows->rowCount() != last; }, kEventMs);
    }
    EXPECT_GE(rows->rowCount(), before + frames) << "tshark said: " << capture->errorText().toStdString();
    QTest::mouseClick(page.findChild<QPushButton*>("stopButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return capture->state() == QProcess::NotRunning; }, kEventMs));
    EXPECT_FALSE(capture->errorText().contains("dropped")) << capture->errorText().toStdString();
    // In order: the numbers tshark gave the frames, one after another.
    int outOfOrder = -1;
    for (int r = 0; r < rows->rowCount() && outOfOrder < 0; ++r)
        outOfOrder = rows->index(r, 0).data().toInt() == r + 1 ? -1 : r;
    EXPECT_EQ(outOfOrder, -1) << "row " << outOfOrder << " of " << rows->rowCount();
    EXPECT_EQ(burstRows(), frames);
    std::string out, error;
    const std::string file = path(".data/" + name + "/out.pcap").toStdString();
    ASSERT_TRUE(testsupport::runProgram({"/usr/bin/tshark", "-r", file, "-n", "-Y", "ip.dst == " + nobody, "-T",
                                         "fields", "-e", "frame.number"},
                                        &out, &error))
        << error;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), frames) << "frames in the capture file";
}

// The real program in the emulator namespace: the operator opens zte0's "抓包分析",
// presses "开始" while the peer pings, and clicks a packet; the page with its rows and
// the decode dock is photographed for review.
TEST(CaptureLabProgram, TheProgramListsLivePacketsAndDecodesOne)
{
    LABSHOT_REQUIRE();
    lab::LabPair pair("capapp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    // Pinging until the test ends it: the program may take long to start capturing.
    auto pings = pair.peer().spawn(pingCommand(pair.info().emuIp, 36000));
    ASSERT_TRUE(pings);
    QTemporaryDir work;
    const QString shot = labshot::shotFolder() + "/capture-page-zte0.png";
    QFile::remove(shot);
    // Where the nodes and buttons sit on this screen with the window's first layout:
    // zte0's arrow, its "抓包分析", "开始" (the page logs the tshark it starts), and once
    // the capture file holds the peer's echoes the second row, then "停止" once photographed.
    const std::string file = (work.path() + "/.data/zte0/out.pcap").toStdString();
    const labshot::Run run = labshot::runProgram(
        pair, work.path(), "[version0]\nwireshark=/usr/bin\n",
        {"click 52 143", "click 100 195", "click 227 92", "await-log /usr/bin/tshark",
         "await-frames " + file + " icmp.type==8 4", "click 600 185", "sleep 2", "shot " + shot.toStdString(),
         "click 320 92"});
    EXPECT_TRUE(run.result.ok()) << run.result.describe();
    ASSERT_TRUE(QFile::exists(shot)) << run.result.describe();
    EXPECT_GT(labshot::colours(shot), 50) << "the grab looks blank";
    labshot::keepCopy(shot);
    // "开始" really ran tshark on zte0: its file holds the peer's echo requests.
    std::string out, error;
    ASSERT_TRUE(testsupport::runProgram({"/usr/bin/tshark", "-r", file, "-Y", "icmp.type == 8"}, &out, &error))
        << error << run.log.toStdString();
    EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 3) << out;
}

}  // namespace
