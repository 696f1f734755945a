// IGMP in the program against a snooping bridge: a v2 host and a v3 host (支持版本3)
// with their group typed on the IGMP page, each started
// from the toolbar; the bridge lists the group after the report, drops it after the
// monitor's 请求离开 and lists it again after 请求加入. The capture page decodes the
// reports and the peer's capture passes the strict check. The monitor with its row is
// saved under the build folder (e2e-shots) and checked as the other pictures are.
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <thread>

#include "e2e/journey.h"
#include "support/snoopbridge.h"
#include "ui/config/codecombo.h"
#include "ui/config/igmppage.h"
#include "ui/config/sourceaddrmodel.h"
#include "ui/config/tablebox.h"
#include "ui/monitordriver.h"
#include "ui/tablecells.h"

using namespace std::chrono_literals;
using namespace journey;

namespace {

const char kBridge[] = "br0";

struct Case {
    const char* name;
    bool v3;            // 支持版本3 checked on the page
    const char* group;
    const char* wireType;  // igmp.type of the reports
};
const Case kCases[] = {{"v2", false, "239.1.2.6", "0x16"}, {"v3", true, "239.1.2.7", "0x22"}};

void typeGroup(DevSetWidget* layer, const Case& c, bool& typed)
{
    auto* igmp = dynamic_cast<IgmpSet*>(layer);
    if (!igmp)
        return;
    chooseItem(igmp->findChild<CodeCombo*>(), 2);  // 0x16 (IGMPv2 Report): one group per user
    QCheckBox* v3 = nullptr;
    for (QCheckBox* box : igmp->findChildren<QCheckBox*>())
        if (box->text() == "支持版本3") v3 = box;
    if (!v3) return;
    if (v3->isChecked() != c.v3) clickOn(v3);
    for (QLineEdit* e : igmp->findChildren<QLineEdit*>())
        if (e->placeholderText() == "0.0.0.0" && e->isVisible()) {
            typeInto(e, c.group);
            typed = e->text() == c.group && v3->isChecked() == c.v3;
            return;
        }
}

void drive(MainWindow& w, const lab::LabInfo& info, const Case& c)
{
    startCapture(w, info);
    if (::testing::Test::HasFatalFailure()) return;
    clickTree(w, "zte0", "仿真器");
    bool typed = false;
    DeviceSteps steps;
    steps.protocol = "IGMP";
    steps.layer = 13;
    steps.edit = [&](DevSetWidget* layer) { typeGroup(layer, c, typed); };
    ASSERT_EQ(addDevice(w, steps), 1);
    ASSERT_TRUE(typed);
    clickTool(w, "启动");
    ASSERT_EQ(takeBox(), "");
    ProtoGenerator* monitor = shownMonitor(w);
    ASSERT_TRUE(monitor);
    auto listed = [&] { return lab::mdbHas(info, kBridge, info.peerIf, c.group); };
    EXPECT_TRUE(pumpUntil([&] { return monitortest::cellText(*monitor, 0, 2) == "SUCCESS"; }, lab::kEventLimit))
        << monitortest::cellText(*monitor, 0, 2).toStdString();
    EXPECT_EQ(monitortest::cellText(*monitor, 0, 4), c.group);
    // The first report joins the group, a v2 one by its group, a v3 one by its record.
    EXPECT_TRUE(pumpUntil(listed, lab::kEventLimit)) << lab::mdbText(info, kBridge);
    shoot(&w, QString("main-results-igmp-%1").arg(c.name));
    for (int round = 0; round < 2; ++round) {
        rowMenu(*monitor, 0, "请求离开");
        EXPECT_TRUE(pumpUntil([&] { return !listed(); }, lab::kEventLimit)) << lab::mdbText(info, kBridge);
        rowMenu(*monitor, 0, "请求加入");
        EXPECT_TRUE(pumpUntil(listed, lab::kEventLimit)) << lab::mdbText(info, kBridge);
    }
    checkCapturePage(w, c.v3 ? "IGMPv3" : "IGMPv2", "Membership Report", "Internet Group Management Protocol");
}

TEST(IgmpJourney, V2AndV3HostsJoinLeaveAndJoinAgainAtTheSnoopingBridge)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runCaseNamedIn("ZORTA_IGMP_CASE", kCases, [&](MainWindow& w, const Case& c) { drive(w, info, c); });
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    lab::LabPair pair("jigmp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    ASSERT_EQ(lab::makeSnoopingBridge(pair, kBridge), "");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        lab::TempDir dir;
        lab::TsharkCapture capture;
        ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"), "igmp")) << capture.error();
        ProgramFolders folders;
        lab::RunResult r = runOnDisplay(pair, folders, {std::string("ZORTA_IGMP_CASE=") + c.name}, lab::kInnerRunLimit);
        const std::string ours = "igmp && eth.src != " + pair.info().peerMac;
        EXPECT_TRUE(capture.holds(ours + " && igmp.type == " + c.wireType)) << "no report of the program's";
        capture.stop();
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << [&] {
            std::string seen;
            for (const auto& f : capture.fields({"frame.time_relative", "eth.src", "igmp.type", "igmp.maddr", "igmp.record_type", "igmp.num_src", "ip.dst"}))
                for (const auto& x : f) seen += x + (&x == &f.back() ? "\n" : " ");
            return "\n--- IGMP at the peer:\n" + seen;
        }();
        const auto reports = capture.fields({"igmp.maddr"}, ours + " && igmp.type == " + c.wireType);
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports[0][0].find(c.group), std::string::npos) << reports[0][0];
        // The peer kernel's own frames carry offloaded checksums: the device's are checked.
        EXPECT_EQ(capture.strictProblems("eth.src != " + pair.info().peerMac), "");
    }
}

}  // namespace
