// A host name typed in the DHCP page's option editor reaches a real DHCP server: a
// device defined through the wizard, with option 12 set to "zorta-e2e" in the option
// table, leases from dnsmasq, whose lease file shows that name; tshark decodes every
// frame the device sent without a malformed error.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "support/dnsmasq.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/tshark.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devicetablemodel.h"
#include "e2e/dhcphostname.h"
#include "ui/config/dhcppage.h"
#include "ui/config/magicoptionmodel.h"
#include "ui/config/tablebox.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/pagedriver.h"
#include "ui/tablecells.h"
#include "e2e/wizarddriver.h"

using namespace std::chrono_literals;

namespace {

const char kHostName[] = "zorta-e2e";

void runPage(const lab::LabInfo& info, const std::string& leaseFile)
{
    e2e::PortPage emu(info);
    ASSERT_EQ(emu.error, "");
    DeviceSetDlg& page = *emu.page;
    DeviceTableModel* table = emu.table();
    bool typed = false;
    e2e::defineDevice(page, "DHCP", 1, 10, [&typed](DevSetWidget* layer) { e2e::typeDhcpHostName(layer, kHostName, typed); });
    ASSERT_TRUE(typed) << "option 12 was not typed on the DHCP page";
    ASSERT_EQ(table->rowCount(), 1);
    emu.start(0);
    ASSERT_TRUE(e2e::pumpUntil([&] { return table->index(0, 8).data().toString() == "1"; }, lab::kEventLimit))
        << "成功 shows " << table->index(0, 8).data().toString().toStdString();
    std::vector<lab::DnsmasqLease> leases;
    EXPECT_TRUE(lab::DnsmasqPeer::waitForLeaseFile(
        leaseFile,
        [](const std::vector<lab::DnsmasqLease>& l) {
            if (l.empty())
                return false;
            for (const auto& lease : l)
                if (lease.hostname != kHostName)
                    return false;
            return true;
        },
        lab::kEventLimit, &leases))
        << leases.size() << " leases, the first named " << (leases.empty() ? "" : leases[0].hostname);
}

TEST(DhcpOptionLab, AHostNameTypedInTheOptionEditorIsLeasedUnderThatName)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runPage(info, lab::env("ZORTA_DHCP_LEASES"));
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("dhcpopt");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::DnsmasqPeer server;
    ASSERT_TRUE(server.start(pair.peer(), lab::labServer(pair.info().peerIf))) << server.error();
    lab::TsharkCapture capture;
    lab::TempDir dir;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("dhcpopt.pcapng"),
                              "udp port 67 or udp port 68"))
        << capture.error();
    lab::RunResult r = pair.runInnerTest({"ZORTA_DHCP_LEASES=" + server.leaseFile()});
    // The device's frames carry the name and decode cleanly.
    const std::string ours = "dhcp && eth.src != " + pair.info().peerMac;
    EXPECT_TRUE(capture.holds(ours)) << "no DHCP frame of the device's in the capture";
    capture.stop();
    ASSERT_TRUE(lab::innerPassed(r)) << r.describe() << "\n--- dnsmasq:\n" << server.log();
    const auto names = capture.fields({"dhcp.option.hostname"}, ours);
    ASSERT_FALSE(names.empty());
    for (const auto& f : names) {
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], kHostName);
    }
    EXPECT_TRUE(capture.fields({"frame.number"}, "(" + ours + ") && _ws.malformed").empty());
}

}  // namespace
