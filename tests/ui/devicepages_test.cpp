// The host, board and port pages, the traffic chart, and the results page with
// monitors of its own registered.
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "devicetreefixture.h"
#include "protocols/protonumbers.h"
#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "engine/useabstract.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"
#include "support/waitfor.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/separationline.h"
#include "ui/main/devicepages.h"
#include "ui/main/monitorpages.h"
#include "ui/main/trafficgeneratorwgt.h"
#include "ui/main/zortanavi.h"

using treetest::FakeRegistry;

namespace {

std::shared_ptr<NetUser> portUser(const std::string& name)
{
    return NetuserManager::instance()->AddUser(ZortaNavi::localHost(), name, name);
}

TEST(PortPage, ShowsTheAdapterAndClearsItForAPortWithoutDevice)
{
    FakeRegistry fake({"zt-a"});
    fake.registry->UpdatePorts();
    PortManagerWgt page;
    auto a = portUser("zt-a");
    QSignalSpy trees(&page, &DevCaptureDlg::showTree);
    page.setUser(a);
    page.showUser();
    ASSERT_EQ(trees.count(), 1);
    EXPECT_EQ(trees.at(0).at(0).value<QAbstractItemModel*>(), nullptr);
    using R = PortManagerWgt;
    const std::pair<R::Row, QString> expected[] = {
        {R::Desc, "zt-a"},         {R::Name, "zt-a"},
        {R::LinkType, "EN10MB (Ethernet)"},
        {R::Mtu, "1411"},          {R::Speed, "1000Mbps"},
        {R::Address, "192.0.2.11"}, {R::Gateway, "192.0.2.1"},
        {R::Dns1, "192.0.2.53"},   {R::Dns2, "198.51.100.53"},
    };
    for (const auto& e : expected) EXPECT_EQ(page.valueLabel(e.first)->text(), e.second) << e.first;
    EXPECT_TRUE(page.valueLabel(R::Version)->text().contains("libpcap"));
    EXPECT_FALSE(page.loopback()->isChecked());
    EXPECT_FALSE(page.loopback()->isEnabled());
    EXPECT_EQ(page.chart()->port(), "zt-a");

    // The same port after its device went: what was shown stays.
    fake.setPorts({});
    fake.registry->UpdatePorts();
    page.showUser();
    EXPECT_EQ(page.valueLabel(R::Mtu)->text(), "1411");
    page.timerUpdate();
    EXPECT_EQ(page.statistics()->toPlainText(), "");

    // Another port without a device: nothing of zt-a is left on screen.
    auto gone = portUser("zt-gone");
    page.setUser(gone);
    page.showUser();
    for (const auto& e : expected) EXPECT_EQ(page.valueLabel(e.first)->text(), "") << e.first;
    EXPECT_EQ(page.valueLabel(R::Version)->text(), "");
}

TEST(PortPage, TheOneSecondRefreshRunsOnlyWhileShown)
{
    FakeRegistry fake({"zt-a"});
    fake.registry->UpdatePorts();
    QWidget window;
    QStackedWidget stack(&window);
    auto* other = new QWidget;
    auto* page = new PortManagerWgt;
    stack.addWidget(other);
    stack.addWidget(page);
    window.show();
    EXPECT_FALSE(page->timer()->isActive());
    stack.setCurrentWidget(page);
    EXPECT_TRUE(page->timer()->isActive());
    EXPECT_EQ(page->timer()->interval(), 1000);
    stack.setCurrentWidget(other);
    EXPECT_FALSE(page->timer()->isActive());
    stack.setCurrentWidget(page);
    auto a = portUser("zt-a");
    page->setUser(a);
    page->showUser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->statistics()->toPlainText().isEmpty(); }, testsupport::kEventLimitMs));
    EXPECT_TRUE(page->statistics()->toPlainText().contains("接收单播包个数:"));
}

TEST(PortPage, EveryCounterLineShowsWithoutAScrollBar)
{
    FakeRegistry fake({"zt-a"});
    fake.registry->UpdatePorts();
    initKitResources();
    PortManagerWgt page;
    auto a = portUser("zt-a");
    page.setUser(a);
    page.showUser();
    // The smallest the page can be laid out, and the main window's first page size.
    for (const QSize size : {page.minimumSizeHint(), QSize(1100, 700)}) {
        SCOPED_TRACE(size.height());
        page.resize(size);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.timerUpdate();
        QPlainTextEdit* box = page.statistics();
        ASSERT_EQ(box->document()->blockCount(), 16);
        EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "nothing below the last line";
        const QRect shown = box->viewport()->rect();
        for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
            QTextCursor at(b);
            at.movePosition(QTextCursor::EndOfBlock);
            const QRect line = box->cursorRect(at);
            EXPECT_TRUE(shown.contains(line)) << b.text().toStdString() << " at y " << line.y() << ".."
                                              << line.bottom() << " of " << shown.height();
        }
        EXPECT_GE(page.chart()->height(), 90) << "the chart keeps its room";
        page.hide();
    }
}

// On a 1024 × 768 desktop the main window gives the port page about 600 × 450: less than
// its rows need. They keep their room (nothing drawn over another) and the operator scrolls
// to the counters, every one of them whole.
TEST(PortPage, OnASmallScreenNothingOverlapsAndEveryCounterCanBeScrolledTo)
{
    FakeRegistry fake({"zt-a"});
    fake.registry->UpdatePorts();
    initKitResources();
    // As in the window: a page of the stack, which the main view lets be smaller than its rows.
    QWidget window;
    auto* stack = new QStackedWidget(&window);
    auto* port = new PortManagerWgt;
    stack->addWidget(port);
    stack->setGeometry(0, 0, 600, 450);
    window.resize(600, 450);
    PortManagerWgt& page = *port;
    auto a = portUser("zt-a");
    page.setUser(a);
    page.showUser();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(page.size(), QSize(600, 450));
    page.timerUpdate();

    using R = PortManagerWgt;
    std::vector<std::pair<QString, QWidget*>> parts;
    for (R::Row r : {R::Desc, R::Name, R::Version, R::LinkType, R::Mtu, R::Speed, R::Address, R::Gateway,
                     R::Dns1, R::Dns2})
        parts.emplace_back(QString("row %1").arg(int(r)), page.valueLabel(r));
    parts.emplace_back("loopback", page.loopback());
    for (QWidget* line : page.findChildren<SeparationLine*>()) parts.emplace_back("divider", line);
    parts.emplace_back("chart", page.chart());
    parts.emplace_back("counters", page.statistics());
    auto placed = [&page](QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); };
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(placed(parts[i].second).intersects(placed(parts[j].second)))
                << parts[i].first.toStdString() << " and " << parts[j].first.toStdString() << " overlap";
    EXPECT_GE(page.chart()->height(), 90) << "the chart keeps its room";

    QPlainTextEdit* box = page.statistics();
    // The counters are the page's last rows: the operator scrolls to the bottom.
    QApplication::processEvents();
    if (auto* area = page.findChild<QScrollArea*>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(box->visibleRegion().boundingRect(), box->rect()) << "the counters are cut off";
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "nothing below the last line";
}

TEST(PortPage, CountersAsColouredParagraphsUnknownOnesADash)
{
    tDevStat s;
    s.outUcastPkts = 80;
    s.inUcastPkts = 100;
    s.outNUcastPkts = 7;
    s.inNUcastPkts = 20;
    s.outErrors = 6;
    s.inErrors = 4;
    s.outDiscards = 5;
    s.inDiscards = 3;
    s.unknown = tDevStat::kOutNUcast;
    const QStringList lines = PortManagerWgt::counterLines(s);
    auto g = [](const char* t) { return PortManagerWgt::setStyle(t, "gray"); };
    auto blue = [](const char* t) { return PortManagerWgt::setStyle(t, "blue"); };
    auto green = [](const char* t) { return PortManagerWgt::setStyle(t, "green"); };
    EXPECT_EQ(lines, (QStringList{g("发送单播包个数:"), blue("80"), g("接收单播包个数:"), green("100"),
                                  g("发送广播包个数:"), blue("—"), g("接收广播包个数:"), green("20"),
                                  g("发送错误包个数:"), blue("6"), g("接收错误包个数:"), green("4"),
                                  g("发送丢失包个数:"), blue("5"), g("接收丢失包个数:"), green("3")}));
    EXPECT_EQ(PortManagerWgt::setStyle("x", "blue"), "<span style='color:blue'>x</span>");
    EXPECT_EQ(PortManagerWgt::setStyle("x", ""), "x");

}

// The page shows a figure for a kind of frame only where the port's driver
// counts that kind: 120 received and 80 sent frames of every kind on each port.
TEST(PortPage, FramesByKindOnlyWhereTheDriverCountsThem)
{
    FakeRegistry fake({"zt-a", "zt-b"});
    fake.driverCounters["zt-b"] = {{"rx_broadcast", 30}, {"rx_multicast", 20}, {"tx_broadcast", 9},
                                   {"tx_multicast", 1}};
    fake.registry->UpdatePorts();
    PortManagerWgt page;
    const struct {
        const char* port;
        QStringList lines;
    } cases[] = {
        {"zt-a", {"发送单播包个数:", "—", "接收单播包个数:", "—", "发送广播包个数:", "—", "接收广播包个数:", "—",
                  "发送错误包个数:", "6", "接收错误包个数:", "4", "发送丢失包个数:", "5", "接收丢失包个数:", "3"}},
        {"zt-b", {"发送单播包个数:", "70", "接收单播包个数:", "70", "发送广播包个数:", "10", "接收广播包个数:", "50",
                  "发送错误包个数:", "6", "接收错误包个数:", "4", "发送丢失包个数:", "5", "接收丢失包个数:", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        auto user = portUser(c.port);
        page.setUser(user);
        page.showUser();
        page.timerUpdate();
        EXPECT_EQ(page.statistics()->toPlainText().split('\n'), c.lines);
    }
}

std::vector<PcapStats> samples(std::initializer_list<std::pair<uint64_t, uint64_t>> inOut, uint64_t t0 = 1000)
{
    std::vector<PcapStats> out;
    for (const auto& v : inOut) {
        PcapStats s;
        s.inOctets = v.first;
        s.outOctets = v.second;
        s.time = t0 + out.size();
        out.push_back(s);
    }
    return out;
}

TEST(TrafficChart, PointsStayInsideWithTheLargestValueOnTop)
{
    std::vector<PcapStats> full;
    for (uint64_t i = 0; i < 64; ++i) {
        PcapStats s;
        s.inOctets = 5000 + 100 * i;
        s.outOctets = 9000 - 50 * i;
        s.time = 2000 + i;
        full.push_back(s);
    }
    struct Case {
        const char* how;
        std::vector<PcapStats> samples;
        QSize size;
        size_t points;
        double topY;     // the smallest y over all points
        double bottomY;  // the largest
    } const cases[] = {
        {"min above zero", samples({{1000, 1500}, {2000, 1200}, {1800, 3000}}), QSize(640, 101), 3, 0, 100},
        {"flat: the bottom edge", samples({{700, 700}, {700, 700}, {700, 700}}), QSize(320, 80), 3, 79, 79},
        {"one sample: grid only", samples({{10, 20}}), QSize(320, 80), 0, 0, 0},
        {"64 samples", full, QSize(256, 120), 64, 0, 119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const NetStatPlat::Curves k = NetStatPlat::curves(c.samples, c.size);
        ASSERT_EQ(k.sent.size(), c.points);
        ASSERT_EQ(k.received.size(), c.points);
        if (!c.points) continue;
        double top = 1e9, bottom = -1e9;
        for (const auto* curve : {&k.sent, &k.received})
            for (const QPointF& p : *curve) {
                EXPECT_GE(p.x(), 0);
                EXPECT_LT(p.x(), c.size.width());
                EXPECT_GE(p.y(), 0);
                EXPECT_LT(p.y(), c.size.height());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
        EXPECT_DOUBLE_EQ(top, c.topY);
        EXPECT_DOUBLE_EQ(bottom, c.bottomY);
        EXPECT_EQ(k.sent.front().x(), 0);
        EXPECT_DOUBLE_EQ(k.sent[1].x(), c.size.width() / 64.0) << "one second is a 64th of the width";
    }
    // The largest value is the one at the top.
    const auto k = NetStatPlat::curves(samples({{1000, 1500}, {2000, 1200}, {1800, 3000}}), QSize(640, 101));
    EXPECT_DOUBLE_EQ(k.sent[2].y(), 0);
    EXPECT_DOUBLE_EQ(k.received[0].y(), 100);
}

TEST(HostAndBoardPages, ShowTheirTitleAndLogoAndHideTheDocks)
{
    initKitResources();
    HostManagerWgt host;
    ModuleManagerWgt board;
    const std::pair<DevCaptureDlg*, QString> pages[] = {{&host, "主机配置"}, {&board, "模块配置"}};
    for (const auto& p : pages) {
        auto* button = p.first->findChild<QCommandLinkButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), p.second);
        EXPECT_EQ(p.first->hmiName(), p.second);
        auto* logo = p.first->findChild<QLabel*>("pageLogo");
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(logo->pixmap()->isNull());
        QSignalSpy trees(p.first, &DevCaptureDlg::showTree);
        std::shared_ptr<NetUser> none;
        p.first->setUser(none);
        p.first->showUser();
        ASSERT_EQ(trees.count(), 1);
        EXPECT_EQ(trees.at(0).at(0).value<QAbstractItemModel*>(), nullptr);
    }
}

// A monitor of our own: records its binding and can hand a tree on.
class TestMonitor : public QWidget, public UserAbstract {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void Notify(int, int, void*) override { ++notified; }
    void Clear() override {}
    void Bind(const std::shared_ptr<ProtoAbstract>& handle) override
    {
        if (bound && bound != handle) bound->dropObserver(this);
        bound = handle;
    }
    std::shared_ptr<ProtoAbstract> bound;
    std::atomic<int> notified{0};
signals:
    void showTree(QAbstractItemModel* model);
};

class ResultsPage : public ::testing::Test {
protected:
    ResultsPage() : fake({"zt-a", "zt-b"})
    {
        initKitResources();
        protocols::registerRecords();
        protocols::registerPackers();
        fake.registry->UpdatePorts();
        clearMonitorPages();
        for (int id : {10, 11}) {
            registerMonitorPage(id, [](QWidget* parent) {
                auto* m = new TestMonitor(parent);
                return MonitorPage{m, m};
            });
        }
        page = std::make_unique<TrafficGeneratorWgt>();
    }
    ~ResultsPage() override
    {
        QUIMessageBox::Instance()->hide();
        for (auto* u : {&a, &b})
            if (*u)
                for (int i = 0; i < (*u)->count(); ++i) (*u)->Stop(i);
        page.reset();
        clearMonitorPages();
    }
    TestMonitor* monitor(int index) const { return static_cast<TestMonitor*>(page->page(index).widget); }
    std::shared_ptr<NetUser> withProject(const std::string& port, unsigned short proto)
    {
        auto u = portUser(port);
        while (u->count()) u->remove(0);
        auto p = u->allocSet();
        p->setProto(tProtoSet(proto));
        tDevSet d = p->getDev();
        d.send_inval = 50;
        p->setDev(d);
        u->append(p);
        u->setCurrentIndex(0);
        return u;
    }

    FakeRegistry fake;
    std::unique_ptr<TrafficGeneratorWgt> page;
    std::shared_ptr<NetUser> a, b;
};

TEST_F(ResultsPage, BindsTheMonitorOfTheRunningProtocolAndLetsGoOfTheOneLeft)
{
    ASSERT_EQ(page->pageCount(), 2);
    EXPECT_EQ(page->titleButton()->text(), "仿真结果");

    a = withProject("zt-a", PROTO_ARP);
    page->setUser(a);
    page->showUser();
    EXPECT_EQ(page->titleButton()->text(), "仿真结果") << "never started: the button stays";
    EXPECT_FALSE(monitor(page->stack()->currentIndex())->bound);

    ASSERT_TRUE(a->Start(-1));
    page->showUser();
    EXPECT_EQ(page->stack()->currentIndex(), 1);
    EXPECT_EQ(page->titleButton()->text(), "ARP");
    EXPECT_EQ(a->ProtoHandle()->getObserver(), static_cast<UserAbstract*>(monitor(1)));
    EXPECT_EQ(monitor(1)->bound, a->ProtoHandle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor(1)->notified > 0; }, testsupport::kEventLimitMs)) << "the engine reaches it";

    b = withProject("zt-b", PROTO_DHCPV4);
    ASSERT_TRUE(b->Start(-1));
    page->setUser(b);
    page->showUser();
    EXPECT_EQ(page->stack()->currentIndex(), 0);
    EXPECT_EQ(page->titleButton()->text(), "DHCPv4");
    EXPECT_EQ(a->ProtoHandle()->getObserver(), nullptr) << "the packer left calls the page no more";
    EXPECT_FALSE(monitor(1)->bound);
    EXPECT_EQ(b->ProtoHandle()->getObserver(), static_cast<UserAbstract*>(monitor(0)));

    // Back to a port whose current project never ran: the visible page lets go.
    auto idle = withProject("zt-a", PROTO_ARP);
    a.reset();
    page->setUser(idle);
    page->showUser();
    EXPECT_FALSE(monitor(0)->bound);
    EXPECT_EQ(b->ProtoHandle()->getObserver(), nullptr);
}

TEST_F(ResultsPage, AnUnregisteredProtocolSaysSoAndUnbinds)
{
    a = withProject("zt-a", PROTO_DHCPV4);
    ASSERT_TRUE(a->Start(-1));
    page->setUser(a);
    page->showUser();
    ASSERT_EQ(monitor(0)->bound, a->ProtoHandle());

    b = withProject("zt-b", PROTO_IGMP);
    ASSERT_TRUE(b->Start(-1));
    page->setUser(b);
    page->showUser();
    QUIMessageBox* box = QUIMessageBox::Instance();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->infoLabel()->text(), "没有实现该协议!");
    EXPECT_EQ(box->titleLabel()->text(), "错误");
    EXPECT_FALSE(monitor(0)->bound);
    EXPECT_EQ(a->ProtoHandle()->getObserver(), nullptr);
    EXPECT_EQ(b->ProtoHandle()->getObserver(), nullptr);

    std::shared_ptr<NetUser> none;
    page->setUser(none);
    page->showUser();
    EXPECT_FALSE(monitor(0)->bound);
}

TEST_F(ResultsPage, AMonitorsTreeReachesTheWindow)
{
    QSignalSpy trees(page.get(), &DevCaptureDlg::showTree);
    QStandardItemModel packets;
    emit monitor(1)->showTree(&packets);
    ASSERT_EQ(trees.count(), 1);
    EXPECT_EQ(trees.at(0).at(0).value<QAbstractItemModel*>(), &packets);
}

}  // namespace

#include "devicepages_test.moc"
