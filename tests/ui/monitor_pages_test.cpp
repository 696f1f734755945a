// The monitor pages as an operator uses them: bound to a running packer, a row click
// shows that user's packets, the context menus act on the clicked user, and a page
// that goes away or moves on leaves its packer.
#include "ui/monitor/generatorpages.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "monitordriver.h"
#include "monitorfixture.h"
#include "programlook.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/igmppktlayer.h"
#include "protocols/igmpset.h"
#include "protocols/pppoepktlayer.h"
#include "support/operatortext.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/monitorpages.h"
#include "ui/monitor/msgnode.h"
#include "ui/monitor/pingdlg.h"
#include "wire/ethlayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"

#include <QLineEdit>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

using namespace monitortest;

namespace {

struct Harness {
    explicit Harness(int proto, int users = 5, int timeoutMs = 30)
    {
        packer = makePacker(proto, strategy(users, 2, timeoutMs), &port);
    }
    enginetest::FakePort port;
    std::shared_ptr<PacketLayer> packer;
};

TEST(MonitorPages, DhcpPageShowsTheRunAndTheClickedUsersPackets)
{
    Harness h(10);
    DhcpGeneratorWgt page;
    page.resize(900, 400);
    page.show();
    QSignalSpy trees(&page, &ProtoGenerator::showTree);
    h.packer->setUser(&page);
    page.Bind(h.packer);
    ASSERT_EQ(trees.count(), 1);
    EXPECT_EQ(page.treeModel()->rowCount(), 0);
    ASSERT_TRUE(h.packer->Start());
    ASSERT_TRUE(waitUntil([&] {
        if (h.packer->IsStart()) return false;
        for (int r = 0; r < 5; ++r)
            if (cellText(page, r, 2) != "TIME OUT") return false;
        return true;
    })) << cellText(page, 0, 2).toStdString();
    EXPECT_EQ(page.table()->model()->rowCount(), 5);
    EXPECT_EQ(cellText(page, 3, 0), "3");
    EXPECT_EQ(cellText(page, 3, 3), "1(0/1)");
    EXPECT_EQ(cellText(page, 3, 4), "--");

    // A click on row 2 shows user 2's packets: its DISCOVER, decoded layer by layer.
    size_t records = 0;
    {
        AutoLock g(h.packer->userLock());
        const PktUser* u = h.packer->getUser(2);
        records = u->history().size() + u->pending().size();
    }
    ASSERT_GE(records, 1u);
    clickRow(page, 2);
    ASSERT_EQ(trees.count(), 2);
    EXPECT_EQ(trees.last().at(0).value<QAbstractItemModel*>(), page.treeModel());
    NavModel* tree = page.treeModel();
    ASSERT_EQ(size_t(tree->rowCount()), records);
    const QModelIndex first = tree->index(0, 0);
    EXPECT_EQ(tree->rowCount(first), 4) << "Ethernet, IPv4, UDP, DHCP";
    QStringList layerTexts;
    for (int i = 0; i < tree->rowCount(first); ++i) layerTexts << tree->data(tree->index(i, 0, first)).toString();
    EXPECT_TRUE(layerTexts.join('|').contains("DHCP", Qt::CaseInsensitive)) << layerTexts.join('|').toStdString();

    // A right-click below the last row opens nothing; on a row, the DHCP commands.
    const QPoint below(20, page.table()->viewport()->height() - 5);
    ASSERT_FALSE(page.table()->indexAt(below).isValid());
    EXPECT_TRUE(rightClick(page, below).isEmpty());
    const size_t sentBefore = h.port.sentCount();
    EXPECT_EQ(sentBefore, 5u);
    page.table()->setCurrentIndex(page.table()->model()->index(1, 0));
    const QStringList entries = rightClick(page, rowPoint(page, 1), "立即上线");
    EXPECT_EQ(entries, (QStringList{"立即下线", "立即上线", "", "发送PING报文"}));
    // Starting over sends user 1 a fresh DISCOVER on the packer that had drained.
    // The row follows the packer on the page's next coalesced flush, not at once.
    ASSERT_TRUE(waitUntil([&] {
        return h.port.sentCount() == sentBefore + 1 && !h.packer->IsStart() && cellText(page, 1, 2) == "TIME OUT";
    })) << cellText(page, 1, 2).toStdString();
    {
        AutoLock g(h.packer->userLock());
        EXPECT_EQ(h.packer->getUser(1)->step, DHCP_User::Discover);
        EXPECT_EQ(h.packer->getUser(1)->history().size() + h.packer->getUser(1)->pending().size(), 2 * records);
    }
    // Without a lease the release is refused: nothing more goes out for it.
    page.table()->setCurrentIndex(page.table()->model()->index(4, 0));
    page.onRelease();
    QTest::qWait(50);
    EXPECT_EQ(h.port.sentCount(), sentBefore + 1);
    h.packer->Stop();
}

TEST(MonitorPages, EveryHeaderAndEveryCellInViewShowsWhole)
{
    Harness h(10, 8);
    DhcpGeneratorWgt page;
    page.resize(700, 300);
    page.show();
    TableWidget* t = page.table();
    QHeaderView* header = t->horizontalHeader();
    const int columns = t->model()->columnCount();
    // Before any row: the headers, the stretched last one too (the others overflow: the table scrolls).
    for (int c = 0; c < columns; ++c)
        EXPECT_GE(t->columnWidth(c), header->sectionSizeHint(c)) << c;

    h.packer->setUser(&page);
    page.Bind(h.packer);
    ASSERT_TRUE(h.packer->Start());
    ASSERT_TRUE(waitUntil([&] { return !h.packer->IsStart() && cellText(page, 7, 2) == "TIME OUT"; }));
    // The cells read the users at once; the columns follow the next coalesced repaint.
    QTest::qWait(300);
    const QFontMetrics metrics(t->font());
    int lastInView = t->rowAt(t->viewport()->height() - 1);
    if (lastInView < 0) lastInView = t->model()->rowCount() - 1;  // every row is in view
    ASSERT_GT(lastInView, 0);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r <= lastInView; ++r)
            EXPECT_GT(t->columnWidth(c), metrics.horizontalAdvance(cellText(page, r, c)))
                << "row " << r << " column " << c << ": " << cellText(page, r, c).toStdString();
    EXPECT_GT(metrics.horizontalAdvance(cellText(page, 0, 1)), 100) << "a MAC is wider than a default column";
    h.packer->Stop();
}

// A page painted and fitted while an engine thread holds the user list waits for
// neither: the rows it could not read come, with the columns widened to them, once the
// list is free.
TEST(MonitorPages, APagePaintsAndFitsItsColumnsWithoutWaitingForTheUserList)
{
    Harness h(10, 8);
    DhcpGeneratorWgt page;
    page.resize(700, 300);
    page.show();
    QTest::qWait(50);  // painted once unbound: its fonts are loaded
    TableWidget* t = page.table();
    QString mac;
    {
        AutoLock g(h.packer->userLock());
        mac = ProtoOutputModel::macText(h.packer->getUser(0)->own_mac);
    }
    const QFontMetrics metrics(t->font());
    ASSERT_LT(t->columnWidth(1), metrics.horizontalAdvance(mac)) << "the MAC column starts narrower than a MAC";

    h.packer->setUser(&page);
    page.Bind(h.packer);
    {
        ListHolder engine(*h.packer);
        EXPECT_TRUE(engine.watch([&] {
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
        })) << (engine.guiWaited() ? "the GUI thread waited for the user list" : "the list was let go");
    }
    EXPECT_TRUE(waitUntil([&] { return t->columnWidth(1) > metrics.horizontalAdvance(mac); }))
        << t->columnWidth(1) << " for " << mac.toStdString();
    EXPECT_EQ(cellText(page, 0, 1), mac);
    EXPECT_EQ(cellText(page, 7, 2), "INIT");
}

// The last column stretches over what the others leave; where they leave less than its
// header needs, it keeps its header's width and the table scrolls, and where there is room
// again it fills the table.
TEST(MonitorPages, TheLastColumnKeepsRoomForItsHeader)
{
    PingGeneratorWgt page;
    TableWidget* t = page.table();
    QHeaderView* header = t->horizontalHeader();
    const int last = t->model()->columnCount() - 1;
    ASSERT_EQ(t->model()->headerData(last, Qt::Horizontal).toString(), "时间(毫秒)");
    int others = 0;
    for (int c = 0; c < last; ++c) others += header->sectionSizeHint(c);
    page.resize(others + header->sectionSizeHint(last) / 2, 300);
    page.show();
    QTest::qWait(50);
    EXPECT_GE(t->columnWidth(last), header->sectionSizeHint(last));
    EXPECT_GT(header->length(), t->viewport()->width()) << "the table does not scroll";

    page.resize(others + 3 * header->sectionSizeHint(last), 300);
    QTest::qWait(50);
    EXPECT_GE(t->columnWidth(last), header->sectionSizeHint(last));
    EXPECT_EQ(header->length(), t->viewport()->width()) << "the last column does not fill the table";
}

// Failed PPPoE users that say why at length, with the server's own words.
class ReasonTableModel : public PppoeTableModel
{
public:
    static QString reason(const PktUser& user)
    {
        if (user.id == 2)
            return QStringLiteral("FAILED: 服务器发送PADT结束了会话: Generic-Error: RP-PPPoE: Child pppd process terminated");
        return user.id % 2 ? QStringLiteral("FAILED: PAP认证失败: wrong password")
                           : QStringLiteral("FAILED: MS-CHAPv2认证失败: 服务器没有证明它知道密码");
    }

protected:
    QVariant cell(const PktUser& user, int column, int role) const override
    {
        if (role == Qt::DisplayRole && column == 2 && user.state == PS_FAILED)
            return reason(user);
        return PppoeTableModel::cell(user, column, role);
    }
};

// A state wider than what the other columns leave, or than any column may take, takes
// more lines in taller rows: at a 1024x768 screen's width and at a wide one, the table
// never scrolls sideways and every text in view shows whole.
TEST(MonitorPages, ALongStateTakesMoreLinesInsteadOfScrollingSideways)
{
    ProgramLook look;
    Harness h(12, 6);
    {
        AutoLock guard(h.packer->userLock());
        for (int i = 0; i < h.packer->getUserCount(); ++i) {
            auto* u = dynamic_cast<PppoE_User*>(h.packer->getUser(i));
            ASSERT_NE(u, nullptr);
            u->state = i < 4 ? PS_FAILED : PS_SUCCESS;
            u->ipv4 = htonl(0xCB0071D2);  // 203.0.113.210
            std::strcpy(u->ac_name, "ztlab-bras");
            u->auth_protocol = 0xC223;
            u->chap_algorithm = 5;
            u->attempt = 12;
            u->succ_count = 11;
            u->fail_count = 1;
        }
    }
    ReasonTableModel model;
    ProtoGenerator page(12);
    page.InitModel(model);
    page.Bind(h.packer);
    page.show();
    TableWidget* t = page.table();
    const QFontMetrics metrics(t->font());
    // What does not show whole: the table scrolling sideways, or a text cut.
    const auto faults = [&] {
        std::vector<std::string> found;
        if (t->horizontalHeader()->length() > t->viewport()->width()) found.push_back("the table scrolls sideways");
        for (int row = 0; row < t->model()->rowCount(); ++row) {
            for (int col = 0; col < t->model()->columnCount(); ++col) {
                const QString text = cellText(page, row, col);
                // The text's room: the column less the painter's margins (3 a side) and the grid line.
                const QRect room(0, 0, t->columnWidth(col) - 7, 1000);
                const QRect used = metrics.boundingRect(room, Qt::AlignLeft | Qt::TextWordWrap, text);
                if (used.width() > room.width() || used.height() > t->rowHeight(row))
                    found.push_back("row " + std::to_string(row) + ": " + text.toStdString() + " is cut");
            }
        }
        return found;
    };
    for (const int width : {872, 1450}) {
        SCOPED_TRACE(width);
        page.resize(width, 400);
        // The columns are fitted after the resize settles and the rows in view were read:
        // a slow build takes longer.
        QTest::qWait(100);
        for (int i = 0; i < 50 && !faults().empty(); ++i) QTest::qWait(100);
        for (const std::string& fault : faults()) ADD_FAILURE() << fault;
        EXPECT_EQ(cellText(page, 0, 2), ReasonTableModel::reason(*h.packer->getUser(0)));
    }
    // Room for the longest reason on one line in the wide window (the last column
    // stretching over what is left): it takes it rather than two lines.
    EXPECT_GE(t->columnWidth(2), metrics.horizontalAdvance(ReasonTableModel::reason(*h.packer->getUser(2))) + 7);
}

TEST(MonitorPages, RowsThatVanishedAndUnboundPagesGiveNoTree)
{
    Harness h(11, 3);
    ArpGeneratorWgt page;
    page.resize(600, 300);
    page.show();
    QSignalSpy trees(&page, &ProtoGenerator::showTree);
    page.Bind(h.packer);
    h.packer->setUser(&page);
    clickRow(page, 0);
    ASSERT_EQ(trees.count(), 2);
    EXPECT_EQ(page.treeModel()->rowCount(), 0) << "a user with no packets yet: an empty tree, still shown";

    // The users go while the row is still on screen: the click shows nothing.
    ASSERT_TRUE(h.packer->clearUsers());
    page.showDevTree(page.table()->model()->index(0, 0));
    EXPECT_EQ(trees.count(), 2);
    EXPECT_EQ(page.treeModel()->rowCount(), 0);

    page.Bind(nullptr);
    EXPECT_EQ(trees.count(), 3);
    EXPECT_EQ(page.table()->model()->rowCount(), 0);
}

TEST(MonitorPages, PagesLeaveTheirPackerWhenReboundOrDestroyed)
{
    Harness a(8, 2), b(8, 2);
    auto page = std::make_unique<UdpGeneratorWgt>();
    a.packer->setUser(page.get());
    page->Bind(a.packer);
    EXPECT_EQ(a.packer->getObserver(), page.get());
    b.packer->setUser(page.get());
    page->Bind(b.packer);
    EXPECT_EQ(a.packer->getObserver(), nullptr);
    EXPECT_EQ(b.packer->getObserver(), page.get());
    // Another observer registered meanwhile is not the page's to drop.
    enginetest::Observer other;
    a.packer->setUser(&other);
    page->Bind(a.packer);
    EXPECT_EQ(b.packer->getObserver(), nullptr);
    EXPECT_EQ(a.packer->getObserver(), &other);
    // A page destroyed while its packer runs on is not called afterwards.
    a.packer->setUser(page.get());
    ASSERT_TRUE(a.packer->Start());
    page.reset();
    EXPECT_EQ(a.packer->getObserver(), nullptr);
    a.packer->Stop();
}

TEST(MonitorPages, IgmpCommandsActOnTheClickedUser)
{
    Harness h(13, 3, 1000);  // a query waits long enough for the answer fed below
    auto* tpl = dynamic_cast<tIGMPSet*>(h.packer->getLayer()->getLayer(PROTO_IGMP));
    ASSERT_NE(tpl, nullptr);
    tpl->group.group = tIpAddr("239.1.1.1", 0, 1);
    IgmpGeneratorWgt page;
    page.resize(700, 300);
    page.show();
    h.packer->setUser(&page);
    page.Bind(h.packer);
    ASSERT_TRUE(h.packer->Start());
    ASSERT_TRUE(waitUntil([&] { return !h.packer->IsStart() && cellText(page, 2, 2) == "TIME OUT"; }));
    page.table()->setCurrentIndex(page.table()->model()->index(2, 0));
    const QStringList entries = rightClick(page, rowPoint(page, 2), "请求加入");
    EXPECT_EQ(entries, (QStringList{"再次查询", "请求加入", "请求离开"}));
    // The join report goes out and the user succeeds with the template's group.
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 2, 2) == "SUCCESS"; })) << cellText(page, 2, 2).toStdString();
    EXPECT_EQ(cellText(page, 2, 4), "239.1.1.1");
    EXPECT_EQ(cellText(page, 0, 2), "TIME OUT") << "only the clicked user";
    page.table()->setCurrentIndex(page.table()->model()->index(2, 0));
    const size_t beforeLeave = h.port.sentCount();
    rightClick(page, rowPoint(page, 2), "请求离开");
    // The leave goes out and its run ends (the count and the stopped packer held before it too).
    EXPECT_TRUE(waitUntil([&] {
        return h.port.sentCount() > beforeLeave && cellText(page, 2, 2) == "LeaveGroup" &&
               cellText(page, 2, 3) == "1(1/0)" && !h.packer->IsStart();
    })) << "a left group must not read as joined";
    EXPECT_EQ(cellText(page, 2, 2), "LeaveGroup") << "a left group must not read as joined";
    {
        AutoLock g(h.packer->userLock());
        auto* u = static_cast<Igmp_User*>(h.packer->getUser(2));
        ASSERT_EQ(u->igmp.records.size(), 1u);
        EXPECT_EQ(u->igmp.records[0].type, tIGMPSet::CHANGE_TO_INCLUDE_MODE);
    }
    // Row 1 joins, then 再次查询 on it: that user's general query goes out and waits for a report.
    page.table()->setCurrentIndex(page.table()->model()->index(1, 0));
    rightClick(page, rowPoint(page, 1), "请求加入");
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 1, 2) == "SUCCESS" && !h.packer->IsStart(); }));
    const size_t sent = h.port.sentCount();
    page.table()->setCurrentIndex(page.table()->model()->index(1, 0));
    rightClick(page, rowPoint(page, 1), "再次查询");
    ASSERT_TRUE(waitUntil([&] { return h.port.sentCount() > sent; }));
    {
        wire::Packet query(h.port.sent().back().data(), h.port.sent().back().size());
        auto* eth = query.getLayer<wire::EthLayer>();
        ASSERT_NE(eth, nullptr);
        AutoLock g(h.packer->userLock());
        EXPECT_EQ(wire::MacAddress(eth->data() + 6).toString(),
                  wire::MacAddress(h.packer->getUser(1)->own_mac).toString())
            << "sent by the clicked user";
        EXPECT_EQ(h.packer->getUser(1)->step, tIGMPSet::MembershipQuery);
    }
    EXPECT_EQ(cellText(page, 2, 2), "LeaveGroup") << "only the clicked user";
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 1, 2) == "Membership Query"; }))
        << cellText(page, 1, 2).toStdString();
    // Another host answers: the row keeps the group the clicked user joined.
    {
        wire::Packet built;
        built.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:77"), wire::MacAddress("01:00:5e:09:09:09"),
                                           0x0800);
        built.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("192.0.2.77"), wire::IPv4Address("239.9.9.9"));
        built.emplaceLayer<wire::IgmpV2Layer>(0x16, wire::IPv4Address("239.9.9.9"), 0);
        built.computeCalculateFields();
        wire::Packet answer(built.data(), built.size());
        h.packer->Parse(answer);
    }
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 1, 2) == "SUCCESS"; })) << cellText(page, 1, 2).toStdString();
    EXPECT_EQ(cellText(page, 1, 4), "239.1.1.1");
    // Commands on a stopped packer change nothing.
    h.packer->Stop();
    const QString before = cellText(page, 1, 2);
    page.table()->setCurrentIndex(page.table()->model()->index(1, 0));
    page.onReRequest();
    page.onQueryGroup();
    EXPECT_EQ(cellText(page, 1, 2), before);
    EXPECT_FALSE(h.packer->IsStart());
}

// What reaches the operator's log dock while a command runs: the engine's warnings and
// worse, under the engine module's name (the platform's own complaints are not it).
struct WarningWatch {
    WarningWatch() { previous = qInstallMessageHandler(&WarningWatch::handler); seen().clear(); }
    ~WarningWatch() { qInstallMessageHandler(previous); }
    static QStringList& seen()
    {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        const QByteArray category(context.category ? context.category : "default");
        if (type != QtInfoMsg && type != QtDebugMsg && category != "default" && !category.startsWith("qt."))
            seen() << text;
    }
    QtMessageHandler previous = nullptr;
};

TEST(MonitorPages, ACommandTheEngineRefusesSaysSo)
{
    struct Case {
        const char* name;
        int proto;
        bool stop;  // the operator stopped the device first
        const char* entry;
        bool refused;
    };
    const Case cases[] = {
        {"release after stop", 10, true, "立即下线", true},
        {"renew after stop", 10, true, "立即上线", true},
        {"release without a lease", 10, false, "立即下线", true},
        {"renew of a drained run", 10, false, "立即上线", false},
        {"join after stop", 13, true, "请求加入", true},
        {"leave after stop", 13, true, "请求离开", true},
        {"query after stop", 13, true, "再次查询", true},
        {"join of a drained run", 13, false, "请求加入", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.proto, 3);
        if (c.proto == 13) {
            auto* tpl = dynamic_cast<tIGMPSet*>(h.packer->getLayer()->getLayer(PROTO_IGMP));
            ASSERT_NE(tpl, nullptr);
            tpl->group.group = tIpAddr("239.1.1.1", 0, 1);
        }
        std::unique_ptr<ProtoGenerator> page;
        if (c.proto == 10) page.reset(new DhcpGeneratorWgt);
        else page.reset(new IgmpGeneratorWgt);
        page->resize(900, 300);
        page->show();
        h.packer->setUser(page.get());
        page->Bind(h.packer);
        ASSERT_TRUE(h.packer->Start());
        ASSERT_TRUE(waitUntil([&] { return !h.packer->IsStart() && cellText(*page, 1, 2) == "TIME OUT"; }));
        if (c.stop) h.packer->Stop();
        const size_t sent = h.port.sentCount();
        WarningWatch watch;
        clickRow(*page, 1);
        rightClick(*page, rowPoint(*page, 1), c.entry);
        QTest::qWait(50);
        if (c.refused) {
            EXPECT_EQ(h.port.sentCount(), sent) << "a refused command sends nothing";
            ASSERT_EQ(WarningWatch::seen().size(), 1) << WarningWatch::seen().join('|').toStdString();
            std::string english;
            EXPECT_TRUE(testsupport::readsInChinese(WarningWatch::seen()[0].toStdString(), {}, &english))
                << WarningWatch::seen()[0].toStdString() << " (" << english << ")";
        } else {
            EXPECT_TRUE(waitUntil([&] { return h.port.sentCount() > sent; }));
            EXPECT_TRUE(WarningWatch::seen().isEmpty()) << WarningWatch::seen().join('|').toStdString();
        }
        h.packer->Stop();
        h.packer->dropObserver(page.get());
    }
}

TEST(MonitorPages, AReleasedUserIsNotReleasedAgain)
{
    Harness h(10, 3);
    DhcpGeneratorWgt page;
    page.resize(900, 300);
    page.show();
    h.packer->setUser(&page);
    page.Bind(h.packer);
    ASSERT_TRUE(h.packer->Start());
    ASSERT_TRUE(waitUntil([&] { return !h.packer->IsStart() && cellText(page, 1, 2) == "TIME OUT"; }));
    {
        // User 1 holds the lease its server acknowledged.
        AutoLock q(h.packer->queueLock());
        AutoLock g(h.packer->userLock());
        auto* u = static_cast<DHCP_User*>(h.packer->getUser(1));
        u->state = PS_SUCCESS;
        u->step = DHCP_User::AckReceived;
        u->offered_ip = u->client_ip = u->own_ip = inet_addr("192.0.2.77");
        u->server_id = u->peer_ip = inet_addr("192.0.2.1");
        u->lease_time = 3600;
    }
    h.packer->Notify(2, 1, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cellText(page, 1, 4) == "192.0.2.77"; }));
    const size_t sent = h.port.sentCount();
    WarningWatch watch;
    clickRow(page, 1);
    rightClick(page, rowPoint(page, 1), "立即下线");
    // The count follows the state on the page's next coalesced repaint.
    EXPECT_TRUE(waitUntil([&] {
        return cellText(page, 1, 2) == "RELEASE" && cellText(page, 1, 3) == "1(1/0)" && !h.packer->IsStart();
    })) << cellText(page, 1, 2).toStdString() << " " << cellText(page, 1, 3).toStdString();
    EXPECT_EQ(h.port.sentCount(), sent + 1);
    EXPECT_TRUE(WarningWatch::seen().isEmpty()) << WarningWatch::seen().join('|').toStdString();

    // Again on the released row: refused in the log dock, nothing sent, the row as it was.
    clickRow(page, 1);
    rightClick(page, rowPoint(page, 1), "立即下线");
    QTest::qWait(100);
    EXPECT_EQ(h.port.sentCount(), sent + 1);
    EXPECT_EQ(cellText(page, 1, 2), "RELEASE");
    EXPECT_EQ(cellText(page, 1, 3), "1(1/0)");
    ASSERT_EQ(WarningWatch::seen().size(), 1);
    std::string english;
    EXPECT_TRUE(testsupport::readsInChinese(WarningWatch::seen()[0].toStdString(), {}, &english))
        << WarningWatch::seen()[0].toStdString() << " (" << english << ")";
    EXPECT_TRUE(WarningWatch::seen()[0].contains("租约")) << WarningWatch::seen()[0].toStdString();
    h.packer->Stop();
    h.packer->dropObserver(&page);
}

TEST(MonitorPages, ThePingDialogStartsFromALeaseOnly)
{
    struct Case {
        const char* name;
        uint16_t state, step;
        const char* shown;
    };
    // Every user keeps the address of an offer or an old lease in its fields.
    const Case cases[] = {
        {"leased", PS_SUCCESS, DHCP_User::AckReceived, "192.0.2.77"},
        {"offer never acknowledged", PS_TIMEOUT, DHCP_User::Request, "0.0.0.0"},
        {"requesting", PS_PROCESS, DHCP_User::Request, "0.0.0.0"},
        {"released", PS_SUCCESS, DHCP_User::Release, "0.0.0.0"},
    };
    Harness h(10, 2);
    DhcpGeneratorWgt page;
    page.resize(900, 300);
    page.show();
    h.packer->setUser(&page);
    page.Bind(h.packer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            AutoLock g(h.packer->userLock());
            auto* u = static_cast<DHCP_User*>(h.packer->getUser(1));
            u->state = c.state;
            u->step = c.step;
            u->offered_ip = u->client_ip = inet_addr("192.0.2.77");
            u->server_id = inet_addr("192.0.2.1");
        }
        QString destination;
        bool seen = false;
        QTimer::singleShot(200, [&] {
            auto* dlg = qobject_cast<PingDlg*>(QApplication::activeModalWidget());
            if (!dlg) return;
            seen = true;
            destination = dlg->findChild<QLineEdit*>("dstEdit")->text();
            dlg->reject();
        });
        clickRow(page, 1);
        rightClick(page, rowPoint(page, 1), "发送PING报文");
        ASSERT_TRUE(seen);
        EXPECT_EQ(destination.toStdString(), c.shown);
    }
    h.packer->dropObserver(&page);
}

// Binds the page to the packer and runs it until it drained with every row in TIME OUT.
bool runUntilEveryUserTimedOut(Harness& h, ProtoGenerator& page, int users)
{
    h.packer->setUser(&page);
    page.Bind(h.packer);
    return h.packer->Start() && waitUntil([&] {
        if (h.packer->IsStart()) return false;
        for (int r = 0; r < users; ++r)
            if (cellText(page, r, 2) != "TIME OUT") return false;
        return true;
    });
}

// A click on a header as the operator makes it.
void clickHeader(ProtoGenerator& page, int section)
{
    QHeaderView* header = page.table()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(MonitorPages, OnlyColumnsThatSortShowAnArrow)
{
    clearMonitorPages();
    registerMonitors();
    QWidget parent;
    for (const MonitorEntry& e : monitorPages()) {
        SCOPED_TRACE(e.protoId);
        Harness h(e.protoId, 4);
        MonitorPage made = e.make(&parent);
        auto* page = qobject_cast<ProtoGenerator*>(made.widget);
        ASSERT_NE(page, nullptr);
        page->setParent(nullptr);
        std::unique_ptr<ProtoGenerator> owned(page);
        page->resize(1400, 300);
        page->show();
        page->Bind(h.packer);
        QHeaderView* header = page->table()->horizontalHeader();
        EXPECT_EQ(header->sortIndicatorSection(), -1) << "no arrow before a click";
        int arrow = -1;
        for (int c = 0; c < page->model()->columnCount(); ++c) {
            clickHeader(*page, c);
            if (page->model()->sortsBy(c)) arrow = c;
            EXPECT_EQ(header->sortIndicatorSection(), arrow) << "after a click on column " << c;
        }
        EXPECT_GE(arrow, 2) << "the state column sorts";
    }
    clearMonitorPages();
}

TEST(MonitorPages, AHeaderClickSortsTheRowsAndTheCommandsFollowThem)
{
    Harness h(10, 6);
    DhcpGeneratorWgt page;
    page.resize(1200, 400);
    page.show();
    ASSERT_TRUE(runUntilEveryUserTimedOut(h, page, 6));
    // Users 1 and 4 succeeded: by state descending they come first, in id order.
    {
        AutoLock g(h.packer->userLock());
        h.packer->getUser(1)->state = PS_SUCCESS;
        h.packer->getUser(4)->state = PS_SUCCESS;
    }
    clickHeader(page, 2);
    QHeaderView* header = page.table()->horizontalHeader();
    if (header->sortIndicatorOrder() == Qt::AscendingOrder) clickHeader(page, 2);
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList ids;
    for (int r = 0; r < 6; ++r) ids << cellText(page, r, 0);
    EXPECT_EQ(ids, (QStringList{"0", "2", "3", "5", "1", "4"})) << "243 TIME OUT above 242 SUCCESS";
    clickHeader(page, 0);
    if (header->sortIndicatorOrder() == Qt::AscendingOrder) clickHeader(page, 0);
    ids.clear();
    for (int r = 0; r < 6; ++r) ids << cellText(page, r, 0);
    EXPECT_EQ(ids, (QStringList{"5", "4", "3", "2", "1", "0"}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h.packer->getUser(i)->id, uint32_t(i)) << "the packer's list is not sorted";

    // Row 1 is user 4: its packets, and 立即上线 starts user 4 over.
    const auto records = [&](int id) {
        AutoLock g(h.packer->userLock());
        const PktUser* u = h.packer->idat(id);
        return u->history().size() + u->pending().size();
    };
    const size_t before4 = records(4), before1 = records(1);
    clickRow(page, 1);
    ASSERT_EQ(size_t(page.treeModel()->rowCount()), before4);
    page.table()->setCurrentIndex(page.table()->model()->index(1, 0));
    const size_t sent = h.port.sentCount();
    rightClick(page, rowPoint(page, 1), "立即上线");
    ASSERT_TRUE(waitUntil([&] { return h.port.sentCount() == sent + 1 && !h.packer->IsStart(); }));
    EXPECT_EQ(records(4), before4 + 1);
    EXPECT_EQ(records(1), before1);
    h.packer->Stop();
}

TEST(MonitorPages, AUserThatDroppedRecordsSaysHowManyAboveItsPackets)
{
    Harness h(11, 3);
    ArpGeneratorWgt page;
    page.resize(900, 300);
    page.show();
    page.Bind(h.packer);
    const size_t limit = PktUser::kHistoryLimit;
    {
        AutoLock g(h.packer->userLock());
        PktUser* u = h.packer->getUser(1);
        for (uint32_t i = 1; i <= limit / 2 + 5; ++i) {
            u->attempt = i;
            u->state = PS_SEND;
            wire::Packet sent = enginetest::makeReply(u->own_mac, "request");
            u->addRecord(PktRecord::kSent, &sent);
            u->state = PS_SUCCESS;
            wire::Packet reply = enginetest::makeReply(u->own_mac, "reply");
            u->addRecord(PktRecord::kReceived, &reply);
        }
    }
    clickRow(page, 1);
    NavModel* tree = page.treeModel();
    ASSERT_EQ(size_t(tree->rowCount()), limit + 1);
    EXPECT_EQ(tree->data(tree->index(0, 0)).toString(),
              QString("已丢弃较早的 10 条报文记录, 仅保留最新的 %1 条").arg(limit));
    EXPECT_EQ(tree->rowCount(tree->index(0, 0)), 0);
    EXPECT_TRUE(tree->data(tree->index(1, 0)).toString().startsWith("[第6次]发送")) << tree->data(tree->index(1, 0)).toString().toStdString();
    // A user that dropped nothing shows only its packets.
    clickRow(page, 0);
    EXPECT_EQ(tree->rowCount(), 0);
}

TEST(MonitorPages, EveryProtocolRegistersItsPage)
{
    clearMonitorPages();
    registerMonitors();
    const std::vector<int> ids = {11, 10, 13, 7, 12, 8};
    ASSERT_EQ(monitorPages().size(), ids.size());
    QWidget parent;
    for (size_t i = 0; i < ids.size(); ++i) {
        const MonitorEntry& e = monitorPages()[i];
        EXPECT_EQ(e.protoId, ids[i]);
        MonitorPage page = e.make(&parent);
        auto* generator = qobject_cast<ProtoGenerator*>(page.widget);
        ASSERT_NE(generator, nullptr);
        EXPECT_EQ(generator->ID(), ids[i]);
        EXPECT_EQ(page.widget->parent(), &parent);
        EXPECT_EQ(page.observer, static_cast<UserAbstract*>(generator));
        EXPECT_TRUE(generator->table()->isSortingEnabled());
        EXPECT_EQ(generator->table()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }
    clearMonitorPages();
}

}  // namespace
