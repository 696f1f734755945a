// The network tool's dialog, tabs and models over a fake inventory, with a stub
// ip that writes down its arguments and a fake kernel that the inventory reads.
#include "engine/adapter.h"
#include "platform/ipv4.h"
#include "ui/netconfig/cardnode.h"
#include "ui/netconfig/ipbindwidget.h"
#include "ui/netconfig/netconfigdlg.h"
#include "ui/netconfig/routersetwidget.h"
#include "ui/netconfigdriver.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace netconfigtest;

namespace {

uint64_t netOrder(const char* dotted)
{
    uint32_t v = 0;
    EXPECT_TRUE(platform::parseIpv4(dotted, v)) << dotted;
    return v;
}

tRouter route(const char* dest, const char* mask, const char* via, uint64_t metric)
{
    tRouter r;
    r.destination = netOrder(dest);
    r.mask = netOrder(mask);
    r.nextHop = netOrder(via);
    r.metric1 = metric;
    return r;
}

tAdapter card(uint64_t index, const std::string& name, std::vector<tIpCard> addresses,
              std::vector<tRouter> routes = {})
{
    tAdapter a;
    a.index = index;
    a.name = a.description = a.friendlyName = name;
    a.connected = true;
    a.macLength = 6;
    a.mac[5] = static_cast<unsigned char>(index);
    a.addresses = std::move(addresses);
    a.routes = std::move(routes);
    return a;
}

// A stub ip that appends its arguments (one per line, then "--") to a log and
// exits with FAKE_IP_EXIT; the inventory's reader applies the logged address
// and route changes to its starting adapters, as the kernel would.
class NetConfigFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zorta-netconfig-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        log_ = dir_ / "calls";
        ip_ = script("ip", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log_.string() +
                               "'\necho -- >> '" + log_.string() + "'\n"
                               "if [ -n \"$FAKE_IP_SAY\" ]; then echo \"$FAKE_IP_SAY\" >&2; fi\n"
                               "exit ${FAKE_IP_EXIT:-0}\n");
        start_ = {card(1, "lo", {{"127.0.0.1", "255.0.0.0"}}),
                  card(7, "zte0", {{"192.0.2.10", "255.255.255.0"}, {"192.0.2.11", "255.255.255.128"}},
                       {route("192.0.2.0", "255.255.255.0", "0.0.0.0", 0),
                        route("198.51.100.0", "255.255.255.0", "192.0.2.1", 20)})};
        inventory_ = std::make_unique<Adapter>([this] {
            ++reads_;
            return kernel();
        });
        inventory_->init();
        reads_ = 0;
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_IP_EXIT");
        ::unsetenv("FAKE_IP_SAY");
        fs::remove_all(dir_);
    }

    std::string script(const std::string& name, const std::string& body)
    {
        fs::path p = dir_ / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        ::chmod(p.c_str(), 0755);
        return p.string();
    }
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> out(1);
        std::ifstream in(log_);
        for (std::string l; std::getline(in, l);) {
            if (l == "--")
                out.emplace_back();
            else
                out.back().push_back(l);
        }
        out.pop_back();
        return out;
    }
    // The starting adapters with every logged change applied.
    std::vector<tAdapter> kernel() const
    {
        std::vector<tAdapter> list = start_;
        for (const auto& c : calls()) {
            if (c.size() < 6 || c.end()[-2] != "dev")
                continue;
            for (tAdapter& a : list) {
                if (a.name != c.back())
                    continue;
                std::string target = c[3];
                auto slash = target.find('/');
                std::string addr = target.substr(0, slash);
                int prefix = slash == std::string::npos ? 32 : std::stoi(target.substr(slash + 1));
                std::string mask = platform::ipv4ToText(platform::prefixToMask(prefix));
                if (c[1] == "addr" && c[2] == "add")
                    a.addresses.push_back({addr, mask});
                if (c[1] == "addr" && c[2] == "del") {
                    // The first address of a subnet takes the others of that
                    // subnet and mask with it.
                    const uint32_t m = platform::prefixToMask(prefix);
                    auto sameNet = [&](const tIpCard& x) {
                        return x.mask == mask && (netOrder(x.address.c_str()) & m) == (netOrder(addr.c_str()) & m);
                    };
                    auto first = std::find_if(a.addresses.begin(), a.addresses.end(), sameNet);
                    const bool primary = first != a.addresses.end() && first->address == addr;
                    a.addresses.erase(std::remove_if(a.addresses.begin(), a.addresses.end(),
                                                     [&](const tIpCard& x) {
                                                         return primary ? sameNet(x) : x.address == addr;
                                                     }),
                                      a.addresses.end());
                }
                if (c[1] == "route" && c[2] == "add")
                    a.routes.push_back(
                        route(addr.c_str(), mask.c_str(), c.size() == 8 ? c[5].c_str() : "0.0.0.0", 0));
            }
        }
        return list;
    }
    platform::RunnerOptions options() const
    {
        platform::RunnerOptions o;
        o.ipProgram = ip_;
        o.elevation = platform::RunnerOptions::Elevation::Direct;
        o.plainEnvironment = false;  // the stub ip reads FAKE_IP_* from the environment
        return o;
    }

    fs::path dir_, log_;
    std::string ip_;
    std::vector<tAdapter> start_;
    std::unique_ptr<Adapter> inventory_;
    int reads_ = 0;
};

} // namespace

TEST(NetConfigModels, ShowAddressesAndRoutesAsTheirTablesSay)
{
    IpBindModel ips;
    QAbstractItemModelTester ipTester(&ips, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ips.setAdapter({{"192.0.2.10", "255.255.255.0"}, {"203.0.113.9", "255.255.255.252"}});
    RouterModel routes;
    QAbstractItemModelTester routeTester(&routes, QAbstractItemModelTester::FailureReportingMode::Fatal);
    routes.setAdapter({route("0.0.0.0", "0.0.0.0", "192.0.2.1", 100),
                       route("198.51.100.128", "255.255.255.128", "192.0.2.254", 7)});

    struct Case {
        QAbstractItemModel* model;
        QStringList headers;
        std::vector<QStringList> rows;
    } cases[] = {
        {&ips, {"ID", "IP地址", "子网掩码"},
         {{"0", "192.0.2.10", "255.255.255.0"}, {"1", "203.0.113.9", "255.255.255.252"}}},
        {&routes, {"ID", "目的地址", "子网掩码", "网关", "跃点数"},
         {{"0", "0.0.0.0", "0.0.0.0", "192.0.2.1", "100"},
          {"1", "198.51.100.128", "255.255.255.128", "192.0.2.254", "7"}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.model->columnCount(), c.headers.size());
        ASSERT_EQ(c.model->rowCount(), static_cast<int>(c.rows.size()));
        for (int s = 0; s < c.headers.size(); ++s) {
            EXPECT_EQ(c.model->headerData(s, Qt::Horizontal).toString(), c.headers[s]);
            EXPECT_EQ(c.model->headerData(s, Qt::Horizontal, Qt::ToolTipRole).toString(), c.headers[s]);
            EXPECT_FALSE(c.model->headerData(s, Qt::Vertical).isValid());
        }
        EXPECT_FALSE(c.model->headerData(c.headers.size(), Qt::Horizontal).isValid());
        for (int r = 0; r < c.model->rowCount(); ++r)
            for (int col = 0; col < c.model->columnCount(); ++col) {
                QModelIndex i = c.model->index(r, col);
                EXPECT_EQ(i.data().toString(), c.rows[r][col]) << r << "," << col;
                EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), c.rows[r][col]);
                EXPECT_EQ(i.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
                EXPECT_FALSE(i.data(Qt::DecorationRole).isValid());
            }
    }
    // The user role hands a route row's own record.
    tRouter second = routes.index(1, 2).data(Qt::UserRole).value<tRouter>();
    EXPECT_TRUE(second == routes.rows()[1]);
    EXPECT_FALSE(ips.index(0, 1).data(Qt::UserRole).isValid());

    // Replacing the list resets the table.
    QSignalSpy reset(&ips, &QAbstractItemModel::modelReset);
    ips.setAdapter({});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(ips.rowCount(), 0);
}

TEST_F(NetConfigFixture, TreeListsEveryAdapterAndAClickedRowSelectsItsAdapter)
{
    Shown s(inventory_.get(), options());
    QAbstractItemModelTester tester(s.view()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModel* m = s.view()->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "网卡列表");
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(s.row(1).data().toString(), "zte0");
    ASSERT_EQ(m->rowCount(s.row(1)), 9);
    EXPECT_EQ(s.row(1, 0).data().toString(), "名称: zte0");
    EXPECT_EQ(s.row(1, 2).data().toString(), "索引号: 0x07");
    EXPECT_EQ(m->rowCount(s.row(1, 5)), 2);
    EXPECT_EQ(s.row(1, 5, 1).data().toString(), "192.0.2.11");
    EXPECT_EQ(m->rowCount(s.row(0)), 9);
    EXPECT_EQ(m->rowCount(s.row(0, 5)), 1);

    // Any row of an adapter's subtree hands that adapter to the tab.
    auto* ipTab = s.tab<IpBindWidget>(0);
    struct Click {
        int adapter, field, child;
        QStringList addresses;
    } clicks[] = {
        {1, 5, 1, {"192.0.2.10", "192.0.2.11"}},
        {0, 3, -1, {"127.0.0.1"}},
        {1, -1, -1, {"192.0.2.10", "192.0.2.11"}},
        {0, 5, 0, {"127.0.0.1"}},
    };
    for (const Click& c : clicks) {
        s.click(s.row(c.adapter, c.field, c.child));
        EXPECT_EQ(column(ipTab->model(), 1), c.addresses) << c.adapter << "/" << c.field << "/" << c.child;
    }

    // Switching tabs hands the new tab the same adapter.
    s.click(s.row(1, 8));
    auto* routeTab = s.tab<RouterSetWidget>(1);
    EXPECT_EQ(routeTab->adapter().index, 7u);
    EXPECT_EQ(column(routeTab->model(), 1), (QStringList{"192.0.2.0", "198.51.100.0"}));
    s.click(s.row(0, 1));
    EXPECT_EQ(routeTab->adapter().index, 1u);
    s.tab<IpBindWidget>(0);
    EXPECT_EQ(column(ipTab->model(), 1), (QStringList{"127.0.0.1"}));
    EXPECT_EQ(s.dlg.tabWidget()->count(), 4);
    EXPECT_EQ(s.dlg.tabWidget()->tabText(2), "终端工具");
    EXPECT_EQ(s.dlg.tabWidget()->tabText(3), "服务");
    EXPECT_EQ(reads_, 0) << "clicks read nothing from the host";
}

TEST_F(NetConfigFixture, RefreshIsOfferedOnAdapterRowsAndEmptySpaceAndRebuildsTheTree)
{
    Shown s(inventory_.get(), options());
    s.view()->expand(s.row(1));
    s.view()->expand(s.row(1, 5));
    // The host gained an adapter since the tree was built.
    start_.push_back(card(9, "zte1", {}));
    struct Where {
        const char* what;
        QPoint pos;
        bool offered;
    } where[] = {
        {"field row", s.view()->visualRect(s.row(1, 4)).center(), false},
        {"list entry", s.view()->visualRect(s.row(1, 5, 0)).center(), false},
        {"adapter row", s.view()->visualRect(s.row(0)).center(), true},
        {"empty space", QPoint(5, s.view()->viewport()->height() - 3), true},
    };
    for (const Where& w : where) {
        ASSERT_TRUE(s.view()->viewport()->rect().contains(w.pos)) << w.what;
        QMenu* menu = s.dlg.contextMenu(w.pos);
        ASSERT_EQ(menu != nullptr, w.offered) << w.what;
        if (!menu)
            continue;
        ASSERT_EQ(menu->actions().size(), 1) << w.what;
        EXPECT_EQ(menu->actions().front()->text(), "刷新");
        const int readsBefore = reads_;
        menu->actions().front()->trigger();
        delete menu;
        EXPECT_EQ(reads_, readsBefore + 1) << w.what;
        EXPECT_EQ(s.view()->model()->rowCount(), 3) << w.what;
        EXPECT_EQ(s.row(2).data().toString(), "zte1");
        EXPECT_FALSE(s.view()->isExpanded(s.row(1))) << "the rebuilt tree is collapsed";
        s.view()->expand(s.row(1));
        s.view()->expand(s.row(1, 5));
    }

    // Both tabs held zte0 before the host changed: after a refresh they list
    // what the host has now, although the rebuilt tree has no current row.
    s.click(s.row(1));
    auto* routeTab = s.tab<RouterSetWidget>(1);
    auto* ipTab = s.tab<IpBindWidget>(0);
    start_[1].addresses.push_back({"203.0.113.9", "255.255.255.0"});
    start_[1].routes.push_back(route("203.0.113.0", "255.255.255.0", "0.0.0.0", 0));
    QMenu* refresh = s.dlg.contextMenu(s.view()->visualRect(s.row(1)).center());
    ASSERT_NE(refresh, nullptr);
    refresh->actions().front()->trigger();
    delete refresh;
    EXPECT_FALSE(s.view()->currentIndex().isValid());
    EXPECT_EQ(column(ipTab->model(), 1), (QStringList{"192.0.2.10", "192.0.2.11", "203.0.113.9"}));
    EXPECT_EQ(column(routeTab->model(), 1), (QStringList{"192.0.2.0", "198.51.100.0", "203.0.113.0"}));

    // The operator's right click opens the menu at the cursor.
    QTest::mouseMove(s.view()->viewport(), s.view()->visualRect(s.row(0)).center());
    emit s.view()->customContextMenuRequested(s.view()->visualRect(s.row(0)).center());
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().front()->text(), "刷新");
    popup->close();
}

TEST_F(NetConfigFixture, AChangeRefreshesTheTabAndTheAdaptersRowsInPlace)
{
    Shown s(inventory_.get(), options());
    auto* ipTab = s.tab<IpBindWidget>(0);
    s.click(s.row(1, 5, 0));
    auto* table = ipTab->findChild<QTableView*>("bindTable");
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_EQ(text<QLineEdit>(ipTab, "addressEdit"), "192.0.2.10");
    ASSERT_EQ(text<QLineEdit>(ipTab, "maskEdit"), "255.255.255.0");
    QModelIndex current = s.view()->currentIndex();
    QSignalSpy changed(s.view()->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(s.view()->model(), &QAbstractItemModel::modelReset);

    press(ipTab, "unbindButton");
    EXPECT_EQ(text<QLabel>(ipTab, "resultLabel"), "删除成功!");
    EXPECT_EQ(ipTab->findChild<QLabel*>("resultLabel")->styleSheet(), "color:blue;");
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(column(ipTab->model(), 1), (QStringList{"192.0.2.11"})) << "the tab shows the change at once";
    // The subtree keeps its rows; their texts are fresh, the view keeps its place.
    EXPECT_EQ(s.view()->model()->rowCount(s.row(1, 5)), 2);
    EXPECT_EQ(s.row(1, 5, 0).data().toString(), "192.0.2.11");
    EXPECT_EQ(s.row(1, 5, 1).data().toString(), "");
    EXPECT_EQ(reset.count(), 0);
    auto covered = [&](const QModelIndex& i) {
        for (const auto& args : changed) {
            QModelIndex tl = args[0].toModelIndex(), br = args[1].toModelIndex();
            if (tl.parent() == i.parent() && tl.row() <= i.row() && i.row() <= br.row())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(covered(s.row(1))) << "the adapter row repaints";
    EXPECT_TRUE(covered(s.row(1, 2))) << "its field rows repaint";
    EXPECT_TRUE(covered(s.row(1, 5, 1))) << "its list entries repaint";
    EXPECT_FALSE(covered(s.row(0))) << "another adapter is left alone";
    EXPECT_EQ(s.view()->currentIndex(), current);
    EXPECT_TRUE(s.view()->isExpanded(s.row(1, 5)));

    // A second change is refreshed the same way.
    changed.clear();
    type(ipTab, "addressEdit", "203.0.113.9");
    type(ipTab, "maskEdit", "30");
    press(ipTab, "bindButton");
    EXPECT_EQ(text<QLabel>(ipTab, "resultLabel"), "绑定成功!");
    EXPECT_EQ(column(ipTab->model(), 1), (QStringList{"192.0.2.11", "203.0.113.9"}));
    EXPECT_EQ(column(ipTab->model(), 2), (QStringList{"255.255.255.128", "255.255.255.252"}));
    EXPECT_EQ(s.row(1, 5, 1).data().toString(), "203.0.113.9");
    EXPECT_TRUE(covered(s.row(1, 5, 1)));
    EXPECT_EQ(s.view()->model()->rowCount(s.row(1, 5)), 2);

    // The commands were the ones the operator asked for: the unbind took its
    // prefix from the selected row's mask.
    EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                           {"-4", "addr", "del", "192.0.2.10/24", "dev", "zte0"},
                           {"-4", "addr", "add", "203.0.113.9/30", "dev", "zte0"}}));
}

TEST_F(NetConfigFixture, UnbindWithoutAMaskUsesTheHeldAddressesPrefix)
{
    Shown s(inventory_.get(), options());
    auto* ipTab = s.tab<IpBindWidget>(0);
    s.click(s.row(1));
    type(ipTab, "addressEdit", "192.0.2.11");
    ipTab->findChild<QLineEdit*>("maskEdit")->clear();
    press(ipTab, "unbindButton");
    EXPECT_EQ(text<QLabel>(ipTab, "resultLabel"), "删除成功!");
    EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{
                           {"-4", "addr", "del", "192.0.2.11/25", "dev", "zte0"}}));
}

TEST_F(NetConfigFixture, UnbindingOneAddressKeepsTheOthersOfItsSubnet)
{
    // 192.0.2.10/24 is the first of its subnet, 192.0.2.12/24 shares it, and
    // 192.0.2.11/25 has a mask of its own.
    start_[1].addresses.push_back({"192.0.2.12", "255.255.255.0"});
    inventory_->init();
    struct Case {
        const char* unbind;
        QStringList left;
        std::vector<std::vector<std::string>> calls;
    } cases[] = {
        {"192.0.2.12", {"192.0.2.10", "192.0.2.11"}, {{"-4", "addr", "del", "192.0.2.12/24", "dev", "zte0"}}},
        {"192.0.2.10", {"192.0.2.11", "192.0.2.12"},
         {{"-4", "addr", "del", "192.0.2.10/24", "dev", "zte0"},
          {"-4", "addr", "add", "192.0.2.12/24", "dev", "zte0"}}},
    };
    for (const Case& c : cases) {
        fs::remove(log_);
        inventory_->init();
        Shown s(inventory_.get(), options());
        auto* ipTab = s.tab<IpBindWidget>(0);
        s.click(s.row(1));
        auto* table = ipTab->findChild<QTableView*>("bindTable");
        const int row = column(ipTab->model(), 1).indexOf(c.unbind);
        ASSERT_GE(row, 0) << c.unbind;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 1)).center());
        press(ipTab, "unbindButton");
        EXPECT_EQ(text<QLabel>(ipTab, "resultLabel"), "删除成功!") << c.unbind;
        QStringList shown = column(ipTab->model(), 1);
        shown.sort();
        EXPECT_EQ(shown, c.left) << c.unbind;
        EXPECT_EQ(calls(), c.calls) << c.unbind;
    }
}

TEST_F(NetConfigFixture, RouteRowsFillTheEditsAndTheDeleteNamesItsGatewayAndMetric)
{
    // A second route through the same gateway, differing only in its metric.
    start_[1].routes.push_back(route("198.51.100.0", "255.255.255.0", "192.0.2.1", 200));
    inventory_->init();
    Shown s(inventory_.get(), options());
    s.click(s.row(1, 0));
    auto* routeTab = s.tab<RouterSetWidget>(1);
    auto* table = routeTab->findChild<QTableView*>("routeTable");
    ASSERT_NE(table, nullptr);
    auto clickRow = [&](int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 3)).center());
    };
    clickRow(2);
    EXPECT_EQ(text<QLineEdit>(routeTab, "destinationEdit"), "198.51.100.0");
    EXPECT_EQ(text<QLineEdit>(routeTab, "maskEdit"), "255.255.255.0");
    EXPECT_EQ(text<QLineEdit>(routeTab, "gatewayEdit"), "192.0.2.1");
    press(routeTab, "deleteButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "删除路由成功!");
    // Edits changed by hand after a click no longer name that row's metric.
    clickRow(1);
    type(routeTab, "maskEdit", "24");
    press(routeTab, "deleteButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "删除路由成功!");
    clickRow(1);
    press(routeTab, "deleteButton");

    type(routeTab, "destinationEdit", "203.0.113.0");
    type(routeTab, "maskEdit", "255.255.255.0");
    type(routeTab, "gatewayEdit", "192.0.2.1");
    press(routeTab, "addButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "添加路由成功!");
    EXPECT_EQ(column(routeTab->model(), 1).last(), "203.0.113.0");
    EXPECT_EQ(calls(),
              (std::vector<std::vector<std::string>>{
                  {"-4", "route", "del", "198.51.100.0/24", "via", "192.0.2.1", "metric", "200", "dev", "zte0"},
                  {"-4", "route", "del", "198.51.100.0/24", "via", "192.0.2.1", "dev", "zte0"},
                  {"-4", "route", "del", "198.51.100.0/24", "via", "192.0.2.1", "metric", "20", "dev", "zte0"},
                  {"-4", "route", "add", "203.0.113.0/24", "via", "192.0.2.1", "dev", "zte0"}}));
}

TEST_F(NetConfigFixture, HostileOrMalformedEntriesRunNothing)
{
    Shown s(inventory_.get(), options());
    s.click(s.row(1));
    auto* ipTab = s.tab<IpBindWidget>(0);
    auto* routeTab = s.tab<RouterSetWidget>(1);
    const QString blanks("   ");
    const QString longText(300, QChar('1'));
    // A host address inside a shorter prefix is a good address but a bad route.
    struct Case {
        QString address, mask;
        bool badAddress;
    } cases[] = {
        {"1.2.3.4; reboot", "24", true},
        {"$(id)", "24", true},
        {"-batch -", "24", true},
        {"1.2.3.4 dev lo", "24", true},
        {"192.0.2.5", "255.255.0.255", true},
        {"10.0.0.1", "8", false},
        {blanks, blanks, true},
        {longText, "24", true},
        {"192.0.2.5", longText, true},
        {"１９２.0.2.5", "24", true},
        {"192.0.2.5", "二十四", true},
    };
    for (const Case& c : cases) {
        const std::string what = c.address.toStdString() + " / " + c.mask.toStdString();
        if (c.badAddress) {
            s.tab<IpBindWidget>(0);
            type(ipTab, "addressEdit", c.address);
            type(ipTab, "maskEdit", c.mask);
            press(ipTab, "bindButton");
            EXPECT_EQ(text<QLabel>(ipTab, "resultLabel"), "绑定失败,无效参数！") << what;
            EXPECT_EQ(ipTab->findChild<QLabel*>("resultLabel")->styleSheet(), "color:red;") << what;
            EXPECT_FALSE(ipTab->findChild<QLabel*>("resultLabel")->toolTip().isEmpty()) << what;
            press(ipTab, "unbindButton");
            EXPECT_EQ(text<QLabel>(ipTab, "resultLabel"), "删除失败,无效参数！") << what;
        }

        s.tab<RouterSetWidget>(1);
        type(routeTab, "destinationEdit", c.address);
        type(routeTab, "maskEdit", c.mask);
        type(routeTab, "gatewayEdit", c.address);
        press(routeTab, "addButton");
        EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "添加路由失败,无效参数!") << what;
        EXPECT_EQ(routeTab->findChild<QLabel*>("resultLabel")->styleSheet(), "color:red;") << what;
        press(routeTab, "deleteButton");
        EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "删除路由失败,无效参数!") << what;
    }
    // A good route with a hostile gateway is refused as well.
    type(routeTab, "destinationEdit", "203.0.113.0");
    type(routeTab, "maskEdit", "24");
    type(routeTab, "gatewayEdit", "192.0.2.1 dev lo");
    press(routeTab, "addButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "添加路由失败,无效参数!");

    EXPECT_TRUE(calls().empty()) << "the stub ip never ran";
    EXPECT_EQ(reads_, 0) << "nothing was re-read";
    EXPECT_EQ(column(ipTab->model(), 1), (QStringList{"192.0.2.10", "192.0.2.11"}));
    EXPECT_EQ(routeTab->model().rowCount(), 2);
}

TEST_F(NetConfigFixture, FailuresSayWhyInRedAndTheWholeOutputInTheToolTip)
{
    Shown s(inventory_.get(), options());
    s.click(s.row(1));
    auto* ipTab = s.tab<IpBindWidget>(0);

    // The kernel refuses: ip's own code and words.
    ::setenv("FAKE_IP_EXIT", "2", 1);
    ::setenv("FAKE_IP_SAY", "Error: ipv4: Address already assigned.", 1);
    type(ipTab, "addressEdit", "192.0.2.10");
    type(ipTab, "maskEdit", "24");
    press(ipTab, "bindButton");
    auto* label = ipTab->findChild<QLabel*>("resultLabel");
    EXPECT_EQ(label->text(), "绑定失败,Error: ipv4: Address already assigned.！");
    EXPECT_EQ(label->styleSheet(), "color:red;");
    EXPECT_EQ(label->toolTip(), "Error: ipv4: Address already assigned.");
    EXPECT_EQ(reads_, 0);

    // A route ip refuses: its last words, not its exit code.
    auto* routeTab = s.tab<RouterSetWidget>(1);
    ::setenv("FAKE_IP_SAY", "Warning: route of a test\nRTNETLINK answers: File exists\n", 1);
    type(routeTab, "destinationEdit", "203.0.113.0");
    type(routeTab, "maskEdit", "24");
    type(routeTab, "gatewayEdit", "192.0.2.1");
    press(routeTab, "addButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "添加路由失败,RTNETLINK answers: File exists!");
    EXPECT_EQ(routeTab->findChild<QLabel*>("resultLabel")->toolTip(),
              "Warning: route of a test\nRTNETLINK answers: File exists");
    ::setenv("FAKE_IP_SAY", "", 1);
    press(routeTab, "deleteButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "删除路由失败,退出码2!") << "nothing said: the code";
    s.tab<IpBindWidget>(0);

    // ip cannot be started: the launch error's code, and why in the tool tip.
    platform::RunnerOptions missing = options();
    missing.ipProgram = (dir_ / "no-ip-here").string();
    ipTab->setRunnerOptions(missing);
    press(ipTab, "unbindButton");
    EXPECT_TRUE(label->text().startsWith("删除失败,无法启动")) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith("no-ip-here: No such file or directory！")) << label->text().toStdString();
    EXPECT_TRUE(label->toolTip().contains("no-ip-here")) << label->toolTip().toStdString();

    // Elevation refused: the route tab names it.
    s.tab<RouterSetWidget>(1);
    platform::RunnerOptions refused = options();
    refused.elevation = platform::RunnerOptions::Elevation::Sudo;
    refused.askpassProgram = "/bin/false";
    refused.sudoProgram = script("sudo", "echo 'sudo: no password was provided' >&2\nexit 1\n");
    routeTab->setRunnerOptions(refused);
    type(routeTab, "destinationEdit", "203.0.113.0");
    type(routeTab, "maskEdit", "24");
    type(routeTab, "gatewayEdit", "");
    press(routeTab, "addButton");
    EXPECT_EQ(text<QLabel>(routeTab, "resultLabel"), "添加路由失败,无访问权限!");
    EXPECT_EQ(routeTab->model().rowCount(), 2);
    EXPECT_EQ(reads_, 0);
    EXPECT_EQ(calls().size(), 3u) << "only the first bind and the two routes reached ip";
}
