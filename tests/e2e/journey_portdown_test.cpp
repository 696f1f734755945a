// The operator's most common fault: the port's link goes down under running ARP
// users (set down, its carrier lost as a pulled cable loses it, the interface
// deleted) and comes back. The program, started as main starts it, tells it once in
// the log dock with the port and the reason, each failed row says why, the coming
// back is a row of the log too, and the users are answered again. With the interface
// deleted under a running capture, tshark's box leads in Chinese, and the box left
// open does not keep the program running once its window closes.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/journey.h"
#include "e2e/peerdevices.h"
#include "support/labport.h"
#include "ui/config/arppage.h"
#include "ui/main/logtablemodel.h"
#include "ui/monitordriver.h"

using namespace std::chrono_literals;
using namespace journey;

namespace {

namespace pd = peerdevices;

constexpr const char* kCaseVar = "ZORTA_PORTDOWN_CASE";

enum class Fault { SetDown, CarrierLost, Deleted };

struct Case {
    const char* name;
    Fault fault;
    const char* reason;  // what the port's reason must say
};

const Case kCases[] = {
    {"set-down", Fault::SetDown, "已被关闭(down)"},
    {"carrier-lost", Fault::CarrierLost, "无载波"},
    {"deleted", Fault::Deleted, "已不存在"},
};

struct LogRow {
    QString module, level, text;
};

// The log dock's rows added after the first `before` rows, oldest first, but tshark's
// own lines (the capture page shows them as they come).
std::vector<LogRow> rowsSince(MainWindow& w, int before)
{
    LogTableModel* log = w.logModel();
    std::vector<LogRow> rows;
    for (int r = log->rowCount() - before - 1; r >= 0; --r)
        if (log->index(r, 1).data().toString() != "CaptureWidget")
            rows.push_back({log->index(r, 1).data().toString(), log->index(r, 2).data().toString(),
                            log->index(r, 3).data().toString()});
    return rows;
}

std::string describe(const std::vector<LogRow>& rows)
{
    QStringList out;
    for (const LogRow& r : rows) out << r.module + " " + r.level + " " + r.text;
    return out.join("\n").toStdString();
}

QString states(ProtoGenerator& monitor)
{
    QStringList out;
    for (int r = 0; r < monitor.table()->model()->rowCount(); ++r) out << monitortest::cellText(monitor, r, 2);
    return out.join(" | ");
}

bool everyRowSucceeds(ProtoGenerator& monitor)
{
    if (monitor.table()->model()->rowCount() != pd::kUsers) return false;
    for (int r = 0; r < pd::kUsers; ++r)
        if (monitortest::cellText(monitor, r, 2) != "SUCCESS") return false;
    return true;
}

void setLink(const lab::LabInfo& info, const Case& c, bool up)
{
    const char* state = up ? "up" : "down";
    lab::RunResult r;
    switch (c.fault) {
    case Fault::SetDown:
        r = lab::run({"ip", "link", "set", info.emuIf, state}, 10s);
        break;
    case Fault::CarrierLost:
        r = info.inPeer({"ip", "link", "set", info.peerIf, state}, 10s);
        break;
    case Fault::Deleted:
        if (!up) {
            r = lab::run({"ip", "link", "del", info.emuIf}, 10s);
        } else {
            const std::string problem = lab::remakeEmulatorLink(info, {pd::peerFor(1) + "/24", pd::peerFor(2) + "/24"});
            ASSERT_EQ(problem, "");
            return;
        }
        break;
    }
    ASSERT_TRUE(r.ok()) << r.describe();
}

// Once drive returns the window closes. With tshark's box still open the program must
// end all the same; should it not, the box is closed after a while so that the run
// ends, failed.
struct EndsWithTheBoxOpen {
    bool watch = false;
    ~EndsWithTheBoxOpen()
    {
        if (!watch) return;
        EXPECT_TRUE(QUIMessageBox::Instance()->isVisible());
        QTimer::singleShot(20000, qApp, [] {
            ADD_FAILURE() << "the program still runs 20 s after its window closed, with a message box open";
            QUIMessageBox::Instance()->close();
        });
    }
};

void drive(MainWindow& w, const lab::LabInfo& info, const Case& c)
{
    EndsWithTheBoxOpen closing;
    if (c.fault == Fault::Deleted) {
        startCapture(w, info);
        if (::testing::Test::HasFatalFailure()) return;
    }
    clickTree(w, "zte0", "仿真器");
    DeviceSteps steps;
    steps.protocol = "ARP";
    steps.users = pd::kUsers;
    steps.stopCondition = 3;  // 无限循环: the users ask until stopped
    steps.moreLayers = {{11, [](DevSetWidget* section) {
                             if (auto* arp = dynamic_cast<ArpSet*>(section))
                                 pd::typeArpSenders(arp);
                             else
                                 ADD_FAILURE() << "the ARP section is not the ARP page";
                         }}};
    ASSERT_EQ(addDevice(w, steps), 1);
    clickTool(w, "启动");
    ASSERT_EQ(takeBox(), "");
    ProtoGenerator* monitor = shownMonitor(w);
    ASSERT_TRUE(monitor) << "the results page shows no monitor";
    ASSERT_TRUE(pumpUntil([&] { return everyRowSucceeds(*monitor); }, lab::kEventLimit)) << states(*monitor).toStdString();
    // The operator opens the log, unless it is open already.
    if (!w.dock("日志")->isVisible())
        chooseMenu(w, "视图(&V)", "日志");
    ASSERT_TRUE(w.dock("日志")->isVisible());

    const int before = w.logModel()->rowCount();
    setLink(info, c, false);
    if (::testing::Test::HasFatalFailure()) return;
    // One warning in the log dock: which port, and why.
    const QString downLead = "端口zte0(zte0)已断开: ";
    QString why;
    EXPECT_TRUE(pumpUntil(
        [&] {
            for (const LogRow& r : rowsSince(w, before))
                if (r.text.startsWith(downLead)) why = r.text.mid(downLead.size());
            return !why.isEmpty();
        },
        lab::kEventLimit))
        << describe(rowsSince(w, before));
    EXPECT_TRUE(why.startsWith("网卡zte0") && why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
    // The rows that failed on it say so.
    EXPECT_TRUE(pumpUntil(
        [&] {
            for (int r = 0; r < pd::kUsers; ++r) {
                const QString state = monitortest::cellText(*monitor, r, 2);
                if (state != "FAILED: " + why && state != "TIME OUT: " + why) return false;
            }
            return !why.isEmpty();
        },
        lab::kEventLimit))
        << states(*monitor).toStdString();
    if (c.fault == Fault::Deleted) {
        // tshark's capture ended with the interface: its box leads in Chinese.
        QUIMessageBox* box = QUIMessageBox::Instance();
        EXPECT_TRUE(pumpUntil(
            [&] {
                return box->isVisible() &&
                       box->infoLabel()->text().startsWith("网卡zte0已断开(被删除或移除)，抓包已停止：\ntshark: ");
            },
            lab::kEventLimit))
            << box->infoLabel()->text().toStdString();
        EXPECT_TRUE(box->infoLabel()->text().contains("is no longer attached")) << box->infoLabel()->text().toStdString();
        shoot(box, "box-capture-interface-gone");
        closing.watch = true;
    }
    shoot(&w, QString("main-port-down-") + c.name);

    setLink(info, c, true);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(pumpUntil([&] { return everyRowSucceeds(*monitor); }, lab::kEventLimit)) << states(*monitor).toStdString();
    const QString back = "端口zte0(zte0)已恢复";
    EXPECT_TRUE(pumpUntil(
        [&] {
            const std::vector<LogRow> rows = rowsSince(w, before);
            return std::any_of(rows.begin(), rows.end(), [&](const LogRow& r) { return r.text == back; });
        },
        lab::kEventLimit))
        << describe(rowsSince(w, before));
    // Time enough for a repeated line to reach the dock (one a second), had there been one.
    QTest::qWait(4000);
    const std::vector<LogRow> rows = rowsSince(w, before);
    ASSERT_EQ(rows.size(), 2u) << describe(rows);
    EXPECT_EQ(rows[0].module, "DevManager");
    EXPECT_EQ(rows[0].level, "警告");
    EXPECT_EQ(rows[0].text, downLead + why);
    EXPECT_EQ(rows[1].module, "DevManager");
    EXPECT_EQ(rows[1].level, "信息");
    EXPECT_EQ(rows[1].text, back);
    shoot(&w, QString("main-port-back-") + c.name);
}

TEST(PortDownJourney, TheLogSaysOnceWhyThePortWentDownAndThatItIsBackAndTheRowsSayWhyTheyFailed)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runCaseNamedIn(kCaseVar, kCases, [&](MainWindow& w, const Case& c) { drive(w, info, c); });
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        lab::LabPair pair("jdown");
        ASSERT_TRUE(pair.ok()) << pair.error();
        ASSERT_EQ(pd::holdUserTargets(pair), "");
        ProgramFolders folders;
        lab::RunResult r = runOnDisplay(pair, folders, {std::string(kCaseVar) + "=" + c.name}, lab::kInnerRunLimit);
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\n--- log.txt:\n" << folders.log();
    }
}

}  // namespace
