// The network tool against the kernel of a throw-away namespace: addresses and
// routes are really added and removed through the dialog's widgets, and read
// back with ip. Then the same through Debian's sudo as an unprivileged user.

#include "engine/adapter.h"
#include "platform/commandrunner.h"
#include "support/lab.h"
#include "support/sudousers.h"
#include "ui/netconfig/ipbindwidget.h"
#include "ui/netconfig/netconfigdlg.h"
#include "ui/netconfig/routersetwidget.h"
#include "ui/netconfigdriver.h"

#include <QMenu>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace netconfigtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string ipJson(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/sbin/ip", "-j", "-4"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::CommandResult r = platform::CommandRunner::run(argv);
    EXPECT_TRUE(r.ok()) << r.output << r.error;
    return r.output;
}

// "A/P" of every IPv4 address of the interface.
std::set<std::string> addressesOf(const std::string& ifname)
{
    std::string json = ipJson({"addr", "show", "dev", ifname});
    std::set<std::string> out;
    std::regex re("\"local\":\"([0-9.]+)\",\"prefixlen\":([0-9]+)");
    for (std::sregex_iterator it(json.begin(), json.end(), re), end; it != end; ++it)
        out.insert((*it)[1].str() + "/" + (*it)[2].str());
    return out;
}

// "D", "D via G", each followed by " metric M" for a metric other than 0, of
// every main-table route through the interface.
std::multiset<std::string> routesOf(const std::string& ifname)
{
    std::string json = ipJson({"route", "show", "dev", ifname});
    std::multiset<std::string> out;
    std::regex object("\\{[^{}]*\\}");
    std::regex re("\\{\"dst\":\"([^\"]+)\"(,\"gateway\":\"([0-9.]+)\")?");
    std::regex metric("\"metric\":([0-9]+)");
    for (std::sregex_iterator o(json.begin(), json.end(), object), end; o != end; ++o) {
        const std::string one = o->str();
        std::smatch m, n;
        if (!std::regex_search(one, m, re))
            continue;
        std::string route = m[3].matched ? m[1].str() + " via " + m[3].str() : m[1].str();
        if (std::regex_search(one, n, metric))
            route += " metric " + n[1].str();
        out.insert(route);
    }
    return out;
}

QLabel* resultOf(QWidget* tab)
{
    return tab->findChild<QLabel*>("resultLabel");
}

void clickTableRow(QWidget* tab, const char* table, int row)
{
    auto* view = tab->findChild<QTableView*>(table);
    ASSERT_NE(view, nullptr) << table;
    view->scrollTo(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 1)).center());
}

// The row of a model whose columns hold the texts, or -1.
int rowWith(const QAbstractItemModel& m, const QStringList& texts)
{
    for (int r = 0; r < m.rowCount(); ++r) {
        bool all = true;
        for (int c = 0; c < texts.size(); ++c)
            all = all && m.index(r, c + 1).data().toString() == texts[c];
        if (all)
            return r;
    }
    return -1;
}

// The dialog on the lab interface, opened as the program opens it.
struct LabDialog {
    explicit LabDialog(const std::string& ifname, const platform::RunnerOptions& options)
        : shown(Adapter::instance(), options), name(QString::fromStdString(ifname))
    {
        selectInterface();
    }
    void selectInterface()
    {
        int r = adapterRow(shown.view(), name);
        ASSERT_GE(r, 0) << "no tree row for " << name.toStdString();
        shown.click(shown.row(r, 0));
    }
    // "刷新" from the interface row's context menu, then the interface again.
    void refresh()
    {
        int r = adapterRow(shown.view(), name);
        QMenu* menu = shown.dlg.contextMenu(shown.view()->visualRect(shown.row(r)).center());
        ASSERT_NE(menu, nullptr);
        menu->actions().front()->trigger();
        delete menu;
        selectInterface();
    }
    Shown shown;
    QString name;
};

} // namespace

TEST(NetConfigLab, AddressesAndRoutesChangeThroughTheDialog)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_EQ(::geteuid(), 0u);
        platform::RunnerOptions direct; // as root: ip itself, no sudo
        LabDialog d(info.emuIf, direct);
        const std::string own = info.emuIp + "/" + std::to_string(info.prefix);
        ASSERT_EQ(addressesOf(info.emuIf), std::set<std::string>{own});

        // Bind: the kernel holds it and the tab lists it.
        auto* ipTab = d.shown.tab<IpBindWidget>(0);
        type(ipTab, "addressEdit", "203.0.113.9");
        type(ipTab, "maskEdit", "255.255.255.0");
        press(ipTab, "bindButton");
        EXPECT_EQ(resultOf(ipTab)->text(), "绑定成功!") << resultOf(ipTab)->toolTip().toStdString();
        EXPECT_EQ(resultOf(ipTab)->styleSheet(), "color:blue;");
        EXPECT_EQ(addressesOf(info.emuIf), (std::set<std::string>{own, "203.0.113.9/24"}));
        EXPECT_GE(rowWith(ipTab->model(), {"203.0.113.9", "255.255.255.0"}), 0);

        // Binding it again is the kernel's refusal, in red; the list stays.
        press(ipTab, "bindButton");
        EXPECT_EQ(resultOf(ipTab)->text(), "绑定失败,Error: ipv4: Address already assigned.！");
        EXPECT_EQ(resultOf(ipTab)->styleSheet(), "color:red;");
        EXPECT_TRUE(resultOf(ipTab)->toolTip().contains("Address already assigned"))
            << resultOf(ipTab)->toolTip().toStdString();
        EXPECT_EQ(ipTab->model().rowCount(), 2);
        EXPECT_EQ(addressesOf(info.emuIf).size(), 2u);

        // Unbind after a click on its row: exactly that address goes.
        int row = rowWith(ipTab->model(), {"203.0.113.9", "255.255.255.0"});
        ASSERT_GE(row, 0);
        ipTab->findChild<QLineEdit*>("addressEdit")->clear();
        clickTableRow(ipTab, "bindTable", row);
        EXPECT_EQ(text<QLineEdit>(ipTab, "addressEdit"), "203.0.113.9");
        press(ipTab, "unbindButton");
        EXPECT_EQ(resultOf(ipTab)->text(), "删除成功!") << resultOf(ipTab)->toolTip().toStdString();
        EXPECT_EQ(addressesOf(info.emuIf), std::set<std::string>{own});
        EXPECT_EQ(column(ipTab->model(), 1), QStringList{QString::fromStdString(info.emuIp)});

        // A route through the peer.
        auto* routeTab = d.shown.tab<RouterSetWidget>(1);
        const std::string peerVia = "192.0.2.0/24 via " + info.peerIp;
        type(routeTab, "destinationEdit", "192.0.2.0");
        type(routeTab, "maskEdit", "255.255.255.0");
        type(routeTab, "gatewayEdit", QString::fromStdString(info.peerIp));
        press(routeTab, "addButton");
        EXPECT_EQ(resultOf(routeTab)->text(), "添加路由成功!") << resultOf(routeTab)->toolTip().toStdString();
        EXPECT_EQ(routesOf(info.emuIf).count(peerVia), 1u);
        EXPECT_GE(rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", QString::fromStdString(info.peerIp)}), 0);

        // A second route to the same place through another gateway: deleting
        // its row removes that one only (without the gateway the kernel would
        // take the first).
        const std::string other = "198.51.100.3";
        platform::CommandResult append = platform::CommandRunner::run(
            {"/usr/sbin/ip", "-4", "route", "append", "192.0.2.0/24", "via", other, "dev", info.emuIf});
        ASSERT_TRUE(append.ok()) << append.output;
        d.refresh();
        routeTab = d.shown.tab<RouterSetWidget>(1);
        row = rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", QString::fromStdString(other)});
        ASSERT_GE(row, 0) << "both routes listed";
        ASSERT_GE(rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", QString::fromStdString(info.peerIp)}), 0);
        clickTableRow(routeTab, "routeTable", row);
        press(routeTab, "deleteButton");
        EXPECT_EQ(resultOf(routeTab)->text(), "删除路由成功!") << resultOf(routeTab)->toolTip().toStdString();
        std::multiset<std::string> left = routesOf(info.emuIf);
        EXPECT_EQ(left.count("192.0.2.0/24 via " + other), 0u);
        EXPECT_EQ(left.count(peerVia), 1u);
        EXPECT_LT(rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", QString::fromStdString(other)}), 0);

        // And the remaining one through the route tab's row.
        row = rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", QString::fromStdString(info.peerIp)});
        ASSERT_GE(row, 0);
        clickTableRow(routeTab, "routeTable", row);
        press(routeTab, "deleteButton");
        EXPECT_EQ(resultOf(routeTab)->text(), "删除路由成功!");
        EXPECT_EQ(routesOf(info.emuIf).count(peerVia), 0u);

        // Two routes through the same gateway that differ only in their metric:
        // the clicked row's route goes, not the first one the kernel finds.
        for (const char* metric : {"0", "200"}) {
            platform::CommandResult r = platform::CommandRunner::run({"/usr/sbin/ip", "-4", "route", "append",
                                                                      "192.0.2.0/24", "via", info.peerIp, "metric",
                                                                      metric, "dev", info.emuIf});
            ASSERT_TRUE(r.ok()) << r.output;
        }
        d.refresh();
        routeTab = d.shown.tab<RouterSetWidget>(1);
        const QString peer = QString::fromStdString(info.peerIp);
        row = rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", peer, "200"});
        ASSERT_GE(row, 0) << "the metric 200 route listed";
        clickTableRow(routeTab, "routeTable", row);
        press(routeTab, "deleteButton");
        EXPECT_EQ(resultOf(routeTab)->text(), "删除路由成功!") << resultOf(routeTab)->toolTip().toStdString();
        left = routesOf(info.emuIf);
        EXPECT_EQ(left.count(peerVia + " metric 200"), 0u);
        EXPECT_EQ(left.count(peerVia), 1u) << "the metric 0 route stays";
        EXPECT_LT(rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", peer, "200"}), 0);
        EXPECT_GE(rowWith(routeTab->model(), {"192.0.2.0", "255.255.255.0", peer, "0"}), 0);

        // A second address in the interface's own subnet, then the first one
        // unbound: the kernel takes the second with it, the dialog keeps it.
        ipTab = d.shown.tab<IpBindWidget>(0);
        type(ipTab, "addressEdit", "198.51.100.7");
        type(ipTab, "maskEdit", "24");
        press(ipTab, "bindButton");
        ASSERT_EQ(resultOf(ipTab)->text(), "绑定成功!") << resultOf(ipTab)->toolTip().toStdString();
        row = rowWith(ipTab->model(), {QString::fromStdString(info.emuIp), "255.255.255.0"});
        ASSERT_GE(row, 0);
        clickTableRow(ipTab, "bindTable", row);
        press(ipTab, "unbindButton");
        EXPECT_EQ(resultOf(ipTab)->text(), "删除成功!") << resultOf(ipTab)->toolTip().toStdString();
        EXPECT_EQ(addressesOf(info.emuIf), std::set<std::string>{"198.51.100.7/24"});
        EXPECT_EQ(column(ipTab->model(), 1), QStringList{"198.51.100.7"});
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("netcfg");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::RunResult r = pair.runInnerTest();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
}


TEST(NetConfigLab, SudoAsksThroughThePasswordPromptAndRefusalsChangeNothing)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        ASSERT_NE(::geteuid(), 0u) << "this run is the unprivileged operator";
        platform::RunnerOptions o;
        o.askpassProgram = lab::env("ZT_NC_ASKPASS");
        LabDialog d(info.emuIf, o);
        auto* ipTab = d.shown.tab<IpBindWidget>(0);
        type(ipTab, "addressEdit", "203.0.113.9");
        type(ipTab, "maskEdit", "24");
        press(ipTab, "bindButton");
        if (lab::env("ZT_NC_EXPECT") == "allowed") {
            EXPECT_EQ(resultOf(ipTab)->text(), "绑定成功!") << resultOf(ipTab)->toolTip().toStdString();
            EXPECT_EQ(addressesOf(info.emuIf).count("203.0.113.9/24"), 1u);
            EXPECT_GE(rowWith(ipTab->model(), {"203.0.113.9", "255.255.255.0"}), 0);
            return;
        }
        EXPECT_EQ(resultOf(ipTab)->text(), "绑定失败,无访问权限！") << resultOf(ipTab)->toolTip().toStdString();
        EXPECT_EQ(ipTab->model().rowCount(), 1);
        auto* routeTab = d.shown.tab<RouterSetWidget>(1);
        const int routes = routeTab->model().rowCount();
        type(routeTab, "destinationEdit", "192.0.2.0");
        type(routeTab, "maskEdit", "24");
        type(routeTab, "gatewayEdit", QString::fromStdString(info.peerIp));
        press(routeTab, "addButton");
        EXPECT_EQ(resultOf(routeTab)->text(), "添加路由失败,无访问权限!")
            << resultOf(routeTab)->toolTip().toStdString();
        EXPECT_EQ(resultOf(routeTab)->styleSheet(), "color:red;");
        EXPECT_EQ(routeTab->model().rowCount(), routes);
        return;
    }
    ZORTA_LAB_REQUIRE();
    if (::access("/usr/bin/sudo", X_OK) != 0) {
        if (lab::ciMode())
            FAIL() << "sudo is required under CI=true (scripts/packages.txt)";
        GTEST_SKIP() << "sudo is not installed";
    }
    lab::SudoUsers users("ztnc");
    ASSERT_TRUE(users.ok()) << users.error();
    lab::LabPair pair("ncsudo");
    ASSERT_TRUE(pair.ok()) << pair.error();
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string filter =
        std::string("--gtest_filter=") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
        "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();

    auto state = [&] {
        lab::RunResult a = pair.emu().exec({"ip", "-4", "-o", "addr", "show", "dev", pair.info().emuIf});
        lab::RunResult r = pair.emu().exec({"ip", "-4", "route", "show", "dev", pair.info().emuIf});
        return a.output + "|" + r.output;
    };
    struct Case {
        const char* what;
        const char* who;
        std::string answer;
        bool allowed;
        int asked; // prompts over the refused run's two commands; 0: at least once
    } cases[] = {
        {"wrong password", "a", "not-the-password", false, 2 * 3},
        {"prompt cancelled", "a", "cancel", false, 2 * 1},
        {"not in the sudoers file", "b", lab::SudoUsers::password(), false, 0},
        {"not allowed to run ip", "c", lab::SudoUsers::password(), false, 0},
        {"right password", "a", lab::SudoUsers::password(), true, 0},
    };
    for (const Case& c : cases) {
        users.answer(c.answer);
        const std::string before = state();
        struct passwd* pw = ::getpwnam(users.user(c.who).c_str());
        ASSERT_NE(pw, nullptr) << c.what;
        std::vector<std::string> env = pair.info().environment();
        env.push_back("ZT_NC_ASKPASS=" + users.askpass());
        env.push_back(std::string("ZT_NC_EXPECT=") + (c.allowed ? "allowed" : "refused"));
        env.push_back("HOME=" + users.dir().string());
        lab::RunResult r = pair.emu().exec({"/usr/bin/setpriv", "--reuid", std::to_string(pw->pw_uid), "--regid",
                                            std::to_string(pw->pw_gid), "--clear-groups", "/usr/bin/env", "-C",
                                            users.dir().string(), self, filter, "--gtest_color=no"},
                                           lab::kInnerRunLimit, env);
        EXPECT_TRUE(lab::innerPassed(r)) << c.what << ": " << r.describe();
        if (c.asked)
            EXPECT_EQ(users.timesAsked(), c.asked) << c.what;
        else
            EXPECT_GE(users.timesAsked(), 1) << c.what;
        const std::string after = state();
        if (c.allowed)
            EXPECT_NE(after.find("203.0.113.9/24"), std::string::npos) << after;
        else
            EXPECT_EQ(after, before) << c.what << ": nothing changed";
    }
}
