// Group records typed in the IGMP page's record editor reach a snooping bridge: an
// IGMPv3-report device defined through the wizard with CHANGE_TO_EXCLUDE records for
// 239.1.2.3 and 239.1.2.4 makes the bridge list both groups on our port, and tshark
// decodes every report without a malformed error.
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "support/snoopbridge.h"
#include "support/lab.h"
#include "support/labport.h"
#include "ui/config/codecombo.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/igmppage.h"
#include "ui/config/tablebox.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/pagedriver.h"
#include "ui/tablecells.h"
#include "e2e/wizarddriver.h"

using namespace std::chrono_literals;

namespace {

const char* const kGroups[] = {"239.1.2.3", "239.1.2.4"};
const char kBridge[] = "br0";

// An IGMPv3 report with one CHANGE_TO_EXCLUDE record per group, typed into the table.
void typeRecords(DevSetWidget* layer, bool& typed)
{
    auto* igmp = dynamic_cast<IgmpSet*>(layer);
    if (!igmp)
        return;
    chooseItem(igmp->findChild<CodeCombo*>(), 4);  // 0x22 (IGMPv3 Report)
    TableCells cells(igmp->recordBox()->table());
    typed = true;
    for (int row = 0; row < 2; ++row) {
        clickOn(igmp->recordBox()->addButton());
        cells.choose(row, 1, 3);  // Change to Exclude
        typed = typed && cells.type(row, 2, kGroups[row]);
    }
    const auto& records = igmp->recordModel()->records();
    typed = typed && records.size() == 2 && records[0].type == 4 && records[1].group.text() == kGroups[1];
}

void runPage(const lab::LabInfo& info)
{
    e2e::PortPage emu(info);
    ASSERT_EQ(emu.error, "");
    DeviceSetDlg& page = *emu.page;
    DeviceTableModel* table = emu.table();
    bool typed = false;
    e2e::defineDevice(page, "IGMP", 1, 13, [&typed](DevSetWidget* layer) { typeRecords(layer, typed); });
    ASSERT_TRUE(typed) << "the records were not typed on the IGMP page";
    ASSERT_EQ(table->rowCount(), 1);
    emu.start(0);
    const bool both = e2e::pumpUntil(
        [&] { return lab::mdbHas(info, kBridge, info.peerIf, kGroups[0]) && lab::mdbHas(info, kBridge, info.peerIf, kGroups[1]); },
        lab::kEventLimit);
    EXPECT_TRUE(both) << lab::mdbText(info, kBridge);
}

TEST(IgmpRecordsLab, RecordsTypedInTheEditorAreLearntBySnoopingBridge)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runPage(info);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("igmprec");
    ASSERT_TRUE(pair.ok()) << pair.error();
    ASSERT_EQ(lab::makeSnoopingBridge(pair, kBridge), "");
    lab::TsharkCapture capture;
    lab::TempDir dir;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("igmprec.pcapng"), "igmp"))
        << capture.error();
    lab::RunResult r = pair.runInnerTest({});
    const std::string ours = "igmp && eth.src != " + pair.info().peerMac;
    EXPECT_TRUE(capture.holds(ours + " && igmp.type == 0x22")) << "no report of the device's in the capture";
    capture.stop();
    ASSERT_TRUE(lab::innerPassed(r)) << r.describe();
    const auto groups = capture.fields({"igmp.maddr"}, ours + " && igmp.type == 0x22");
    ASSERT_FALSE(groups.empty());
    EXPECT_NE(groups[0][0].find("239.1.2.3"), std::string::npos) << groups[0][0];
    EXPECT_NE(groups[0][0].find("239.1.2.4"), std::string::npos) << groups[0][0];
    EXPECT_TRUE(capture.fields({"frame.number"}, "(" + ours + ") && _ws.malformed").empty());
}

}  // namespace
