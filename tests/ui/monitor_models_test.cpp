// The user tables over real packers of every protocol: binding, notices from engine
// threads, sorting, clearing, rebinding, and the cell texts of each table.
#include "ui/monitor/usertablemodels.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/fakeport.h"
#include "monitorfixture.h"
#include "protocols/arppktlayer.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/igmppktlayer.h"
#include "protocols/pingpktlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/udppktlayer.h"
#include "support/alloccount.h"

using namespace monitortest;

namespace {

// Hands the engine's notices to a model, as a monitor page does, and counts them.
class ModelObserver : public UserAbstract {
public:
    explicit ModelObserver(ProtoOutputModel& m) : model(m) {}
    void Notify(int act, int index, void* data) override
    {
        ++notices;
        model.Notify(act, index, data);
    }
    void Clear() override { model.Clear(); }
    void Bind(const std::shared_ptr<ProtoAbstract>& p) override { model.Bind(p); }
    ProtoOutputModel& model;
    std::atomic<int> notices{0};
};

struct Table {
    int proto;
    std::function<ProtoOutputModel*()> make;
    int columns;
    int stateColumn;
    QStringList headers;
    QString finalState;  // of a default user that got no answer
};

std::vector<Table> tables()
{
    return {
        {11, [] { return new ArpTableModel; }, 6, 2,
         {"用户\n编号", "IP地址", "状态", "重发次数\n(成功/失败)", "对端IP", "对端MAC地址"}, "TIME OUT"},
        {7, [] { return new PingTableModel; }, 8, 2,
         {"用户\n编号", "IP地址", "状态", "重发次数\n(成功/失败)", "目的IP", "发送字节", "接收字节", "时间(毫秒)"}, "TIME OUT"},
        {8, [] { return new UdpTableModel; }, 7, 3,
         {"用户\n编号", "IP地址", "源端口", "状态", "重发次数\n(成功/失败)", "目的IP", "目的端口"}, "SUCCESS"},
        {13, [] { return new IgmpTableModel; }, 6, 2,
         {"用户\n编号", "IP地址", "状态", "重发次数\n(成功/失败)", "多播地址", "最大回应时间"}, "TIME OUT"},
        {10, [] { return new DhcpTableModel; }, 10, 2,
         {"用户\n编号", "MAC地址", "状态", "重发次数\n(成功/失败)", "分配地址", "续租(天)", "DHCP服务", "子网掩码",
          "路由地址", "DNS"}, "TIME OUT"},
        {12, [] { return new PppoeTableModel; }, 9, 2,
         {"用户\n编号", "MAC地址", "状态", "重发次数\n(成功/失败)", "分配的IP", "AC-Name", "服务端MAC地址", "加密协议",
          "MRU"}, "TIME OUT"},
    };
}

QString text(const QAbstractItemModel& m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}

// Rows covered by dataChanged or rowsInserted since the watch began.
class RepaintWatch {
public:
    explicit RepaintWatch(QAbstractItemModel& m)
    {
        QObject::connect(&m, &QAbstractItemModel::dataChanged, &ctx,
                         [this](const QModelIndex& a, const QModelIndex& b) { mark(a.row(), b.row()); });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, &ctx,
                         [this](const QModelIndex&, int a, int b) { mark(a, b); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, &ctx, [this, &m] { mark(0, m.rowCount() - 1); });
    }
    void mark(int a, int b)
    {
        if (b >= int(rows.size())) rows.resize(size_t(b) + 1, 0);
        for (int r = a; r <= b; ++r) ++rows[size_t(r)];
    }
    bool covered(int row) const { return row < int(rows.size()) && rows[size_t(row)] > 0; }
    std::vector<int> rows;
    QObject ctx;
};

void setStates(ProtoAbstract& p, const std::vector<uint16_t>& states)
{
    AutoLock g(p.userLock());
    for (size_t i = 0; i < states.size(); ++i) p.getUser(int(i))->state = states[i];
}

TEST(MonitorModels, EveryTableFollowsItsPackerUnderTheModelTester)
{
    for (const Table& t : tables()) {
        SCOPED_TRACE(t.proto);
        TesterWatch watch;
        enginetest::FakePort port;
        std::unique_ptr<ProtoOutputModel> model(t.make());
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        ModelObserver observer(*model);

        // Unbound: no rows, a header click changes nothing.
        EXPECT_EQ(model->rowCount(), 0);
        model->sort(0, Qt::DescendingOrder);
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_EQ(model->columnCount(), t.columns);
        for (int c = 0; c < t.columns; ++c)
            EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), t.headers[c]);
        EXPECT_FALSE(model->headerData(t.columns, Qt::Horizontal).isValid());

        // Bound to a packer that runs on its own timer: every user times out and its
        // row shows it.
        std::shared_ptr<PacketLayer> packer = makePacker(t.proto, strategy(6, 2, 30), &port);
        ASSERT_TRUE(packer);
        ASSERT_EQ(packer->getUserCount(), 6);
        model->Bind(packer);
        EXPECT_EQ(model->rowCount(), 6);
        RepaintWatch repaint(*model);
        packer->setUser(&observer);
        ASSERT_TRUE(packer->Start());
        ASSERT_TRUE(waitUntil([&] { return !packer->IsStart(); }));
        ASSERT_TRUE(waitUntil([&] {
            for (int r = 0; r < 6; ++r)
                if (!repaint.covered(r) || text(*model, r, t.stateColumn) != t.finalState) return false;
            return true;
        })) << text(*model, 0, t.stateColumn).toStdString();
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(model->data(model->index(r, t.stateColumn), Qt::ForegroundRole).value<QColor>() == QColor(Qt::red),
                      t.finalState == "TIME OUT");
        // The engine thread may still mark users after the last state is shown: end it and
        // take those marks now, so that they cannot pass for the repaints looked at below.
        packer->Stop();
        model->flush();

        // Sorting by state, both ways, then by id, orders the rows; the packer's own
        // list keeps its order. A later notice repaints the user's new row.
        setStates(*packer, {PS_SUCCESS, PS_INIT, PS_FAILED, PS_SEND, PS_INIT, PS_TIMEOUT});
        const auto rowIds = [&] {
            std::vector<uint32_t> ids;
            for (int r = 0; r < 6; ++r) ids.push_back(text(*model, r, 0).toUInt());
            return ids;
        };
        model->sort(t.stateColumn, Qt::DescendingOrder);
        EXPECT_EQ(rowIds(), (std::vector<uint32_t>{2, 5, 0, 3, 1, 4}));
        model->sort(t.stateColumn, Qt::AscendingOrder);
        EXPECT_EQ(rowIds(), (std::vector<uint32_t>{1, 4, 3, 0, 5, 2}));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(packer->getUser(i)->id, uint32_t(i));
        model->sort(0, Qt::DescendingOrder);
        for (int r = 0; r < 6; ++r) EXPECT_EQ(text(*model, r, 0), QString::number(5 - r));
        // Another column leaves the order alone.
        model->sort(1, Qt::AscendingOrder);
        EXPECT_EQ(text(*model, 0, 0), QString("5"));
        repaint.rows.clear();
        packer->setUser(&observer);
        packer->Notify(2, 1, nullptr);
        ASSERT_TRUE(waitUntil([&] { return repaint.covered(4); }));
        EXPECT_FALSE(repaint.covered(1));
        model->sort(0, Qt::AscendingOrder);

        // New users are announced, fewer users reset the rows.
        packer->setDev(strategy(9), packer->getLayer());
        ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 9; })) << model->rowCount();
        EXPECT_EQ(text(*model, 8, 0), QString("8"));
        packer->setDev(strategy(2), packer->getLayer());
        ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 2; })) << model->rowCount();

        // Clear on a running packer keeps the users, on a stopped one deletes them.
        packer->setDev(strategy(3, 3600 * 1000, 60000), packer->getLayer());
        ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3; })) << model->rowCount();
        ASSERT_TRUE(packer->Start());
        model->Clear();
        EXPECT_EQ(model->rowCount(), 3);
        EXPECT_EQ(packer->getUserCount(), 3);
        packer->Stop();
        observer.Notify(0, 0, nullptr);  // from another thread it would be queued the same way
        ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 0; })) << model->rowCount();
        EXPECT_EQ(packer->getUserCount(), 0);

        // Rebinding and unbinding.
        std::shared_ptr<PacketLayer> other = makePacker(t.proto, strategy(4), &port);
        model->Bind(other);
        EXPECT_EQ(model->rowCount(), 4);
        packer->Notify(2, 0, nullptr);  // the old packer: nothing but a repaint
        QTest::qWait(150);
        EXPECT_EQ(model->rowCount(), 4);
        model->Bind(nullptr);
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_FALSE(model->data(model->index(0, 0)).isValid());
        EXPECT_TRUE(watch.complaints().isEmpty()) << watch.complaints().join('\n').toStdString();
    }
}

// Enough users that an unstable sort would mix users of one state.
TEST(MonitorModels, SortingIsAStableViewThatLeavesThePackersListAlone)
{
    constexpr int kUsers = 300;
    const uint16_t kStates[] = {PS_SUCCESS, PS_TIMEOUT, PS_INIT, PS_SEND};
    for (const Table& t : tables()) {
        SCOPED_TRACE(t.proto);
        TesterWatch watch;
        enginetest::FakePort port;
        std::unique_ptr<ProtoOutputModel> model(t.make());
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        std::shared_ptr<PacketLayer> packer = makePacker(t.proto, strategy(kUsers), &port);
        ASSERT_TRUE(packer);
        std::vector<uint16_t> states;
        for (int i = 0; i < kUsers; ++i) states.push_back(kStates[(i * 7 + i / 5) % 4]);
        setStates(*packer, states);
        std::vector<PktUser*> engineOrder;
        for (int i = 0; i < kUsers; ++i) engineOrder.push_back(packer->getUser(i));
        model->Bind(packer);

        for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            model->sort(t.stateColumn, order);
            ASSERT_EQ(model->rowCount(), kUsers);
            AutoLock g(packer->userLock());
            for (int r = 0; r + 1 < kUsers; ++r) {
                const PktUser* a = model->GetUser(r);
                const PktUser* b = model->GetUser(r + 1);
                ASSERT_TRUE(a && b);
                if (a->state == b->state)
                    EXPECT_LT(a->id, b->id) << "rows " << r << " and " << r + 1 << " of one state";
                else
                    EXPECT_EQ(a->state > b->state, order == Qt::DescendingOrder) << r;
                EXPECT_EQ(model->userPosition(r), int(a->id));
                EXPECT_EQ(text(*model, r, 0), QString::number(a->id));
            }
            // The engine's list is as it was built, and a user is found by its id at its index.
            for (int i = 0; i < kUsers; ++i) {
                EXPECT_EQ(packer->getUser(i), engineOrder[size_t(i)]) << i;
                EXPECT_EQ(packer->idat(i), engineOrder[size_t(i)]) << i;
            }
        }
        // A column that does not sort keeps the rows where they are.
        const QString top = text(*model, 0, 0);
        for (int c = 0; c < t.columns; ++c) {
            if (c == 0 || c == t.stateColumn) continue;
            EXPECT_FALSE(model->sortsBy(c)) << c;
            model->sort(c, Qt::DescendingOrder);
            EXPECT_EQ(text(*model, 0, 0), top) << c;
        }
        EXPECT_TRUE(model->sortsBy(0));
        EXPECT_TRUE(model->sortsBy(t.stateColumn));
        EXPECT_TRUE(watch.complaints().isEmpty()) << watch.complaints().join('\n').toStdString();
    }
}

TEST(MonitorModels, NoticesAreCoalescedAndNoRowIsLeftBehind)
{
    TesterWatch watch;
    enginetest::FakePort port;
    UdpTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ModelObserver observer(model);
    const int kUsers = 20000;
    std::shared_ptr<PacketLayer> packer = makePacker(8, strategy(kUsers, 1, 1), &port);
    ASSERT_EQ(packer->getUserCount(), kUsers);
    model.Bind(packer);
    RepaintWatch repaint(model);
    packer->setUser(&observer);
    const quint64 flushesBefore = model.flushCount();
    ASSERT_TRUE(packer->Start());
    ASSERT_TRUE(waitUntil([&] { return !packer->IsStart(); }, 60000));
    QTest::qWait(300);  // the last flush
    const quint64 flushes = model.flushCount() - flushesBefore;
    EXPECT_GE(observer.notices.load(), kUsers);
    EXPECT_GT(flushes, 0u);
    EXPECT_LT(flushes * 20, quint64(observer.notices.load())) << flushes << " flushes";
    AutoLock g(packer->userLock());
    for (int r = 0; r < kUsers; ++r) {
        const PktUser* u = packer->getUser(r);
        ASSERT_TRUE(repaint.covered(r)) << r;
        // A UDP user expects no answer: done once sent.
        ASSERT_EQ(text(model, r, 3), QString("SUCCESS")) << r;
        ASSERT_EQ(text(model, r, 4), QString("1(1/0)")) << r;
        ASSERT_EQ(u->succ_count, 1u);
    }
    EXPECT_TRUE(watch.complaints().isEmpty()) << watch.complaints().join('\n').toStdString();
}

// An engine thread marks its users changed while it runs them: a mark allocates
// nothing. Marks that were nodes of the engine's allocation, freed by the GUI thread's
// flush, made that flush wait for the allocator's locks the engine threads held. Every
// user marked is still announced, and no other.
TEST(MonitorModels, AnEngineThreadsMarksAllocateNothingAndReachTheView)
{
    constexpr int kUsers = 3000;
    enginetest::FakePort port;
    std::shared_ptr<PacketLayer> packer = makePacker(10, strategy(kUsers), &port);
    DhcpTableModel model;
    model.Bind(packer);
    ASSERT_EQ(model.rowCount(), kUsers);
    RepaintWatch repaint(model);
    size_t allocations = 0;
    std::thread engine([&] {
        // The first notice of a round posts the flush (Qt's event); the rest only mark.
        model.Notify(2, 0, nullptr);
        alloccount::counting = true;
        for (int id = 1; id < kUsers; id += 2) model.Notify(2, id, nullptr);
        alloccount::counting = false;
        allocations = alloccount::mine;
    });
    engine.join();
    EXPECT_EQ(allocations, 0u) << "allocations for " << kUsers / 2 << " marks";
    EXPECT_TRUE(waitUntil([&] { return repaint.covered(0) && repaint.covered(kUsers - 1); }));
    for (int row = 0; row < kUsers; ++row)
        ASSERT_EQ(repaint.covered(row), row == 0 || row % 2 == 1) << "row " << row;
}

uint32_t ip(const char* text) { return inet_addr(text); }

void setMac(uint8_t* mac, const char* text)
{
    unsigned v[6] = {};
    sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(v[i]);
}

struct CellCase {
    const char* name;
    int proto;
    std::function<void(PktUser&)> set;
    int column;
    QVariant expected;  // invalid: an empty cell
    bool red = false;
};

TEST(MonitorModels, CellTextsOfEveryTable)
{
    const CellCase cases[] = {
        // Shared columns.
        {"id", 11, [](PktUser&) {}, 0, 0u},
        {"own address", 11, [](PktUser& u) { u.own_ip = ip("192.0.2.10"); }, 1, "192.0.2.10"},
        {"counts", 8, [](PktUser& u) { u.attempt = 3; u.succ_count = 1; u.fail_count = 1; }, 4, "3(1/1)"},
        {"init", 10, [](PktUser& u) { u.state = PS_INIT; }, 2, "INIT"},
        {"time-out is red", 13, [](PktUser& u) { u.state = PS_TIMEOUT; }, 2, "TIME OUT", true},
        {"failure is red", 12, [](PktUser& u) { u.state = PS_FAILED; }, 2, "FAILED", true},
        // ARP.
        {"arp sending", 11, [](PktUser& u) { u.state = PS_PROCESS; }, 2, "SEND ARP"},
        {"arp bridge state", 11, [](PktUser& u) { u.state = PS_BRIGE_FINISH; }, 2, QVariant()},
        {"arp peer", 11, [](PktUser& u) { u.peer_ip = ip("198.51.100.7"); }, 4, "198.51.100.7"},
        {"arp resolved", 11, [](PktUser& u) {
             u.state = PS_SUCCESS;
             setMac(static_cast<ARP_User&>(u).replied_mac, "0a:1b:2c:3d:4e:5f");
         }, 5, "0A:1B:2C:3D:4E:5F"},
        {"arp unresolved", 11, [](PktUser& u) {
             u.state = PS_SEND;
             setMac(static_cast<ARP_User&>(u).replied_mac, "0a:1b:2c:3d:4e:5f");
         }, 5, "--"},
        // Ping.
        {"ping lost data", 7, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<Ping_User&>(u).data_len = 64;
             static_cast<Ping_User&>(u).recv_len = 0;
         }, 2, "LOSE DATA"},
        {"ping whole", 7, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<Ping_User&>(u).data_len = 64;
             static_cast<Ping_User&>(u).recv_len = 64;
         }, 2, "SUCCESS"},
        {"ping sending", 7, [](PktUser& u) { u.state = PS_SEND; }, 2, "PING"},
        {"ping resolving", 7, [](PktUser& u) { u.state = PS_BRIGE_PROCESS; }, 2, "SEND ARP"},
        {"ping bytes sent", 7, [](PktUser& u) { static_cast<Ping_User&>(u).data_len = 56; }, 5, 56},
        {"ping no reply yet", 7, [](PktUser& u) { static_cast<Ping_User&>(u).recv_len = 56; }, 6, "--"},
        {"ping received", 7, [](PktUser& u) {
             u.succ_count = 1;
             static_cast<Ping_User&>(u).recv_len = 56;
         }, 6, 56u},
        {"ping time", 7, [](PktUser& u) {
             u.succ_count = 1;
             static_cast<Ping_User&>(u).rtt = 12.3456f;
         }, 7, "12.3"},
        {"ping no time", 7, [](PktUser& u) { static_cast<Ping_User&>(u).rtt = 5; }, 7, "--"},
        // UDP.
        {"udp source port", 8, [](PktUser& u) { static_cast<Udp_User&>(u).src_port = 5001; }, 2, 5001},
        {"udp sending", 8, [](PktUser& u) { u.state = PS_SEND; }, 3, "UDP"},
        {"udp resolving", 8, [](PktUser& u) { u.state = PS_BRIGE_INIT; }, 3, "SEND ARP"},
        {"udp destination port", 8, [](PktUser& u) { static_cast<Udp_User&>(u).dst_port = 7; }, 6, 7},
        // IGMP.
        {"igmp leave done", 13, [](PktUser& u) { u.state = PS_SUCCESS; u.step = 0x17; }, 2, "LeaveGroup"},
        {"igmp leave sending", 13, [](PktUser& u) { u.state = PS_SEND; u.step = 0x17; }, 2, "Leave Group"},
        {"igmp v3 report", 13, [](PktUser& u) { u.state = PS_PROCESS; u.step = 0x22; }, 2, "Membership ReportV3"},
        {"igmp unknown type", 13, [](PktUser& u) { u.state = PS_SEND; u.step = 0x99; }, 2, "Unknown"},
        {"igmp report done", 13, [](PktUser& u) { u.state = PS_SUCCESS; u.step = 0x16; }, 2, "SUCCESS"},
        {"igmp v3 leave done", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             u.step = 0x22;
             static_cast<Igmp_User&>(u).igmp.records = {{tIGMPSet::CHANGE_TO_INCLUDE_MODE, tIpAddr("239.1.2.3", 0, 1)}};
         }, 2, "LeaveGroup"},
        {"igmp v3 join done", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             u.step = 0x22;
             static_cast<Igmp_User&>(u).igmp.records = {{tIGMPSet::CHANGE_TO_EXCLUDE_MODE, tIpAddr("239.1.2.3", 0, 1)}};
         }, 2, "SUCCESS"},
        {"igmp v3 include of a source", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             u.step = 0x22;
             tGroupRecord r(tIGMPSet::CHANGE_TO_INCLUDE_MODE, tIpAddr("239.1.2.3", 0, 1));
             r.AddSource("192.0.2.7");
             static_cast<Igmp_User&>(u).igmp.records = {r};
         }, 2, "SUCCESS"},
        {"igmp group", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<Igmp_User&>(u).setGroupAddress(0xEF010203);
         }, 4, "239.1.2.3"},
        {"igmp v3 report that its host receives nothing", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             u.step = 0x22;
             static_cast<Igmp_User&>(u).igmp.records = {{tIGMPSet::MODE_IS_INCLUDE, tIpAddr("239.1.2.3", 0, 1)}};
         }, 2, "LeaveGroup"},
        {"igmp v3 record of its own group", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             u.step = 0x22;
             static_cast<Igmp_User&>(u).setGroupAddress(0xEF010203);
             static_cast<Igmp_User&>(u).igmp.records = {{tIGMPSet::MODE_IS_EXCLUDE, tIpAddr("239.9.0.1", 0, 1)}};
         }, 4, "239.9.0.1"},
        {"igmp querier after leaving", 13, [](PktUser& u) {
             u.state = PS_SUCCESS;
             u.step = 0x11;
             static_cast<Igmp_User&>(u).setGroupAddress(0xEF010203);
             static_cast<Igmp_User&>(u).igmp.records = {{tIGMPSet::CHANGE_TO_INCLUDE_MODE, tIpAddr("239.1.2.3", 0, 1)}};
         }, 4, "--"},
        {"igmp group while sending", 13, [](PktUser& u) {
             u.state = PS_SEND;
             static_cast<Igmp_User&>(u).setGroupAddress(0xEF010203);
         }, 4, "--"},
        {"igmp response 100", 13, [](PktUser& u) { static_cast<Igmp_User&>(u).igmp.max_resp = 100; }, 5, "1e+01s"},
        {"igmp response 30", 13, [](PktUser& u) { static_cast<Igmp_User&>(u).igmp.max_resp = 30; }, 5, "3s"},
        // DHCP.
        {"dhcp own mac", 10, [](PktUser& u) { setMac(u.own_mac, "02:00:00:00:01:0a"); }, 1, "02:00:00:00:01:0A"},
        {"dhcp lease", 10, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<DHCP_User&>(u).offered_ip = ip("192.0.2.50");
         }, 4, "192.0.2.50"},
        {"dhcp hour", 10, [](PktUser& u) { u.state = PS_SUCCESS; static_cast<DHCP_User&>(u).lease_time = 3600; },
         5, "1时"},
        {"dhcp day hour minute", 10,
         [](PktUser& u) { u.state = PS_SUCCESS; static_cast<DHCP_User&>(u).lease_time = 90061; }, 5, "1天1时1分"},
        {"dhcp seconds only", 10,
         [](PktUser& u) { u.state = PS_SUCCESS; static_cast<DHCP_User&>(u).lease_time = 59; }, 5, ""},
        {"dhcp server", 10, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<DHCP_User&>(u).server_id = ip("192.0.2.1");
         }, 6, "192.0.2.1"},
        {"dhcp mask", 10, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<DHCP_User&>(u).subnet_mask = ip("255.255.255.0");
         }, 7, "255.255.255.0"},
        {"dhcp router", 10, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<DHCP_User&>(u).router = ip("192.0.2.254");
         }, 8, "192.0.2.254"},
        {"dhcp dns", 10, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<DHCP_User&>(u).dns = ip("192.0.2.53");
         }, 9, "192.0.2.53"},
        {"dhcp released", 10, [](PktUser& u) { u.state = PS_SUCCESS; u.step = 7; }, 2, "RELEASE"},
        {"dhcp releasing", 10, [](PktUser& u) { u.state = PS_PROCESS; u.step = 7; }, 2, "RELEASE"},
        {"dhcp discover", 10, [](PktUser& u) { u.state = PS_SEND; u.step = 1; }, 2, "DISCOVER"},
        {"dhcp request", 10, [](PktUser& u) { u.state = PS_SEND; u.step = 3; }, 2, "REQUEST"},
        {"dhcp ping", 10, [](PktUser& u) { u.state = PS_SEND; u.step = 12; }, 2, "PING"},
        {"dhcp other step", 10, [](PktUser& u) { u.state = PS_SEND; u.step = 5; }, 2, "SUCCESS"},
        {"dhcp nak", 10, [](PktUser& u) { u.state = PS_FAILED; u.step = 6; }, 2, "FAILED", true},
        // PPPoE.
        {"pppoe padi", 12, [](PktUser& u) { u.state = PS_SEND; u.step = 0x09; }, 2, "DISCOVER_PADI"},
        {"pppoe padr", 12, [](PktUser& u) { u.state = PS_SEND; u.step = 0x19; }, 2, "DISCOVER_PADR"},
        {"pppoe padt", 12, [](PktUser& u) { u.state = PS_PROCESS; u.step = 0xA7; }, 2, "DISCOVER_PADT"},
        {"pppoe chap response", 12, [](PktUser& u) {
             u.state = PS_SEND;
             u.step = 0;
             static_cast<PppoE_User&>(u).ppp_protocol = 0xC223;
             static_cast<PppoE_User&>(u).ppp_code = 2;
         }, 2, "CHAP_RESPONSE"},
        {"pppoe lcp unknown", 12, [](PktUser& u) {
             u.state = PS_SEND;
             u.step = 0;
             static_cast<PppoE_User&>(u).ppp_protocol = 0xC021;
             static_cast<PppoE_User&>(u).ppp_code = 11;
         }, 2, "LCP_UNKNOWN"},
        {"pppoe ipcp ack", 12, [](PktUser& u) {
             u.state = PS_SEND;
             u.step = 0;
             static_cast<PppoE_User&>(u).ppp_protocol = 0x8021;
             static_cast<PppoE_User&>(u).ppp_code = 2;
         }, 2, "IPCP_Configure_Ack"},
        {"pppoe other protocol", 12, [](PktUser& u) {
             u.state = PS_SEND;
             u.step = 0;
             static_cast<PppoE_User&>(u).ppp_protocol = 0x0021;
         }, 2, "--"},
        {"pppoe address", 12, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<PppoE_User&>(u).ipv4 = ip("203.0.113.9");
         }, 4, "203.0.113.9"},
        {"pppoe session the server closed since", 12, [](PktUser& u) {
             u.state = PS_SUCCESS;
             static_cast<PppoE_User&>(u).session_end = "会话已被服务器关闭";
         }, 2, "SUCCESS: 会话已被服务器关闭"},
        {"pppoe address while negotiating", 12, [](PktUser& u) {
             u.state = PS_SEND;
             static_cast<PppoE_User&>(u).ipv4 = ip("203.0.113.9");
         }, 4, "--"},
        {"pppoe full-length ac name", 12, [](PktUser& u) {
             u.state = PS_SUCCESS;
             std::memset(static_cast<PppoE_User&>(u).ac_name, 'a', 64);
         }, 5, QString(64, 'a')},
        {"pppoe ac name", 12, [](PktUser& u) {
             u.state = PS_SUCCESS;
             std::strcpy(static_cast<PppoE_User&>(u).ac_name, "访问集中器");
         }, 5, "访问集中器"},
        {"pppoe server mac", 12, [](PktUser& u) {
             u.state = PS_SEND;
             setMac(static_cast<PppoE_User&>(u).server_mac, "00:0c:29:aa:bb:cc");
         }, 6, "00:0C:29:AA:BB:CC"},
        {"pppoe pap", 12, [](PktUser& u) { static_cast<PppoE_User&>(u).auth_protocol = 0xC023; }, 7, "PAP"},
        {"pppoe ms-chap-2", 12, [](PktUser& u) {
             static_cast<PppoE_User&>(u).auth_protocol = 0xC223;
             static_cast<PppoE_User&>(u).chap_algorithm = 0x81;
         }, 7, "MS-CHAP-2"},
        {"pppoe ms-chap", 12, [](PktUser& u) {
             static_cast<PppoE_User&>(u).auth_protocol = 0xC223;
             static_cast<PppoE_User&>(u).chap_algorithm = 0x80;
         }, 7, "MS-CHAP"},
        {"pppoe chap md5", 12, [](PktUser& u) {
             static_cast<PppoE_User&>(u).auth_protocol = 0xC223;
             static_cast<PppoE_User&>(u).chap_algorithm = 5;
         }, 7, "CHAP with MD5"},
        {"pppoe mru", 12, [](PktUser& u) { static_cast<PppoE_User&>(u).mru = 1480; }, 8, 1480},
    };
    enginetest::FakePort port;
    std::map<int, std::shared_ptr<PacketLayer>> packers;
    std::map<int, std::unique_ptr<ProtoOutputModel>> models;
    for (const Table& t : tables()) {
        packers[t.proto] = makePacker(t.proto, strategy(1), &port);
        models[t.proto].reset(t.make());
        models[t.proto]->Bind(packers[t.proto]);
    }
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProtoAbstract& packer = *packers[c.proto];
        {
            AutoLock g(packer.userLock());
            PktUser* u = packer.getUser(0);
            ASSERT_NE(u, nullptr);
            u->state = PS_INIT;
            u->attempt = u->succ_count = u->fail_count = 0;
            c.set(*u);
        }
        ProtoOutputModel& m = *models[c.proto];
        // As the engine reports a change of user 0.
        m.Notify(2, 0, nullptr);
        m.flush();
        const QModelIndex index = m.index(0, c.column);
        const QVariant shown = m.data(index);
        if (!c.expected.isValid())
            EXPECT_FALSE(shown.isValid()) << shown.toString().toStdString();
        else
            EXPECT_EQ(shown.toString(), c.expected.toString());
        EXPECT_EQ(m.data(index, Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), c.red);
        EXPECT_EQ(m.data(index, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    // DHCP columns 4 to 9 show "--" while the user holds no lease (outside success, or
    // released), whatever values it keeps.
    ProtoOutputModel& dhcp = *models[10];
    const std::pair<uint16_t, uint16_t> noLease[] = {
        {PS_INIT, DHCP_User::Discover},   {PS_SEND, DHCP_User::Discover}, {PS_PROCESS, DHCP_User::Request},
        {PS_TIMEOUT, DHCP_User::Request}, {PS_FAILED, DHCP_User::NakReceived},
        {PS_PROCESS, DHCP_User::Release}, {PS_SUCCESS, DHCP_User::Release}};
    for (const auto& [state, step] : noLease) {
        {
            AutoLock g(packers[10]->userLock());
            auto* u = static_cast<DHCP_User*>(packers[10]->getUser(0));
            u->state = state;
            u->step = step;
            u->offered_ip = u->server_id = u->subnet_mask = u->router = u->dns = ip("192.0.2.9");
            u->lease_time = 7200;
        }
        dhcp.Notify(2, 0, nullptr);
        dhcp.flush();
        for (int c = 4; c <= 9; ++c)
            EXPECT_EQ(text(dhcp, 0, c), QString("--")) << state << " step " << step << " column " << c;
    }
    // A PPPoE failure's reason, longer than its column, shows whole under the pointer.
    {
        AutoLock g(packers[12]->userLock());
        auto* u = static_cast<PppoE_User*>(packers[12]->getUser(0));
        u->state = PS_FAILED;
        u->last_error = "PAP认证失败: Login incorrect";
    }
    ProtoOutputModel& pppoe = *models[12];
    pppoe.Notify(2, 0, nullptr);
    pppoe.flush();
    EXPECT_EQ(text(pppoe, 0, 2), QString::fromUtf8("FAILED: PAP认证失败: Login incorrect"));
    EXPECT_EQ(pppoe.data(pppoe.index(0, 2), Qt::ToolTipRole).toString(), text(pppoe, 0, 2));
    EXPECT_FALSE(pppoe.data(pppoe.index(0, 1), Qt::ToolTipRole).isValid());
    for (auto& p : packers) p.second->Stop();
}

// A user whose port's link is down says why where every table shows its state, as a
// PPPoE failure tells the server's words: one packer of each protocol, its send
// refused by a port whose interface was set down. A Ping user asks for the peer's MAC
// first (a lookup the port refuses too) and times out, on the port that is down.
TEST(MonitorModels, AUserFailedByItsPortsLinkSaysWhyInItsState)
{
    platform::ManualClock clock(std::chrono::seconds(50));
    enginetest::ClockScope scope(clock);
    Adapter inventory([] { return std::vector<tAdapter>{enginetest::fakeAdapter("zmon0", "zmon0", 7)}; });
    inventory.init();
    for (const Table& t : tables()) {
        SCOPED_TRACE(t.proto);
        auto device = std::make_shared<enginetest::FakeDevice>("zmon0");
        DevManager port(device, false);
        port.setAdapterSource(&inventory);
        enginetest::OnePortLink link(port);
        std::shared_ptr<PacketLayer> packer = makePacker(t.proto, strategy(1, 3600 * 1000, 3000, 5), &link);
        ASSERT_TRUE(packer);
        ASSERT_TRUE(device->isCapturing());
        device->setLinkDown("网卡zmon0已被关闭(down)", true);
        std::unique_ptr<ProtoOutputModel> model(t.make());
        model->Bind(packer);
        ASSERT_TRUE(packer->Start());
        packer->RunTimer();
        port.RunTimer();  // the port's period looks at the link
        QString want = QString::fromUtf8("FAILED: 网卡zmon0已被关闭(down)");
        if (t.proto == 7) {
            clock.advanceMs(3001);
            packer->RunTimer();
            want = QString::fromUtf8("TIME OUT: 网卡zmon0已被关闭(down)");
        }
        model->Notify(2, 0, nullptr);
        model->flush();
        EXPECT_EQ(text(*model, 0, t.stateColumn), want);
        EXPECT_EQ(model->data(model->index(0, t.stateColumn), Qt::ToolTipRole).toString(), want);
        EXPECT_EQ(model->data(model->index(0, t.stateColumn), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        // The next attempt, on a link that is up again, shows no reason.
        device->setLinkUp();
        port.RunTimer();
        ASSERT_FALSE(port.IsDown());
        packer->RunTimer();
        model->Notify(2, 0, nullptr);
        model->flush();
        EXPECT_FALSE(text(*model, 0, t.stateColumn).contains(QString::fromUtf8("网卡"))) << text(*model, 0, t.stateColumn).toStdString();
        packer->Stop();
        packer.reset();
    }
}

// The engine's threads hold the user list nearly all the time while many users run:
// nothing the table does on the GUI thread waits for it. A flush, a cell not read yet,
// a header click and a bind each return while an engine thread still holds the list,
// the rows show what they showed before, and once the list is free the table catches
// up on its own (nobody flushes again here) and announces what it changed.
TEST(MonitorModels, NothingWaitsForTheUserListAnEngineThreadHolds)
{
    constexpr int kUsers = 120;
    struct Case {
        const char* name;
        // Runs while the list is held (under watch); `bound` tells whether the model
        // was bound before the hold.
        bool bound;
        std::function<void(ProtoOutputModel&, const std::shared_ptr<PacketLayer>&)> act;
        // What the model shows while the list is still held, once act returned.
        std::function<void(ProtoOutputModel&)> meanwhile;
        // The true state, the rows whose change a view must have been told of, and
        // rows it must not be told of (nothing changed there).
        std::function<bool(ProtoOutputModel&)> caughtUp;
        std::vector<int> announced;
        std::vector<int> untouched;
    };
    const auto state = [](ProtoOutputModel& m, int row) { return text(m, row, 2); };
    const Case cases[] = {
        {"a flush of changed users", true,
         [](ProtoOutputModel& m, const std::shared_ptr<PacketLayer>&) { m.flush(); },
         [&](ProtoOutputModel& m) {
             EXPECT_EQ(state(m, 3), "INIT");
             EXPECT_NE(m.data(m.index(3, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
         },
         [&](ProtoOutputModel& m) {
             return state(m, 3) == "TIME OUT" && state(m, 7) == "TIME OUT" &&
                    m.data(m.index(3, 2), Qt::ForegroundRole).value<QColor>() == QColor(Qt::red);
         },
         {3, 7}, {5}},
        {"a cell never read", true,
         [](ProtoOutputModel& m, const std::shared_ptr<PacketLayer>&) { text(m, 100, 2); },
         [](ProtoOutputModel& m) { EXPECT_FALSE(m.data(m.index(100, 2)).isValid()); },
         [](ProtoOutputModel& m) { return text(m, 100, 0) == "100"; }, {100}, {5}},
        {"a header click", true,
         [](ProtoOutputModel& m, const std::shared_ptr<PacketLayer>& p) { m.QSort(p, 2, Qt::DescendingOrder); },
         [](ProtoOutputModel& m) { EXPECT_EQ(text(m, 0, 0), "0"); },
         [](ProtoOutputModel& m) { return text(m, 0, 0) == "3" && text(m, 1, 0) == "7" && text(m, 2, 0) == "0"; },
         {0, 1}, {}},
        {"a bind", false,
         [](ProtoOutputModel& m, const std::shared_ptr<PacketLayer>& p) { m.Bind(p); },
         [](ProtoOutputModel& m) { EXPECT_EQ(m.rowCount(), 0); },
         [](ProtoOutputModel& m) { return m.rowCount() == kUsers && text(m, kUsers - 1, 0) == QString::number(kUsers - 1); },
         {kUsers - 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TesterWatch watch;
        enginetest::FakePort port;
        std::shared_ptr<PacketLayer> packer = makePacker(10, strategy(kUsers), &port);
        DhcpTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        if (c.bound) {
            model.Bind(packer);
            // The rows in view, as a paint reads them.
            for (int r = 0; r < 10; ++r) ASSERT_EQ(state(model, r), "INIT");
            // A first read of a held list starts the model's reader thread: here, outside the
            // watch, as starting a thread may itself wait (a sanitizer's start-up handshake)
            // for something that is not the list.
            const quint64 flushes = model.flushCount();
            {
                ListHolder warm(*packer);
                model.flush();
            }
            ASSERT_TRUE(waitUntil([&] { return model.flushCount() > flushes; }));
        }
        RepaintWatch repaint(model);
        {
            AutoLock g(packer->userLock());
            packer->getUser(3)->state = PS_TIMEOUT;
            packer->getUser(7)->state = PS_TIMEOUT;
        }
        // As the engine reports the two changes.
        model.Notify(2, 3, nullptr);
        model.Notify(2, 7, nullptr);

        ListHolder engine(*packer);
        EXPECT_TRUE(engine.watch([&] { c.act(model, packer); }))
            << (engine.guiWaited() ? "the GUI thread waited for the user list" : "the list was let go");
        c.meanwhile(model);
        engine.letGo();

        EXPECT_TRUE(waitUntil([&] { return c.caughtUp(model); }));
        for (int row : c.announced) EXPECT_TRUE(repaint.covered(row)) << "row " << row;
        for (int row : c.untouched) EXPECT_FALSE(repaint.covered(row)) << "row " << row;
        EXPECT_TRUE(watch.complaints().isEmpty()) << watch.complaints().join('\n').toStdString();
    }
}

TEST(MonitorModels, LeaseTimesAndCodeNames)
{
    const std::pair<unsigned, const char*> spans[] = {
        {0, ""}, {59, ""}, {60, "1分"}, {3600, "1时"}, {7200, "2时"}, {86400, "1天"}, {90061, "1天1时1分"},
        {172800 + 59, "2天"}, {4294967295u, "49710天6时28分"},
    };
    for (const auto& s : spans) EXPECT_EQ(DhcpTableModel::timespan(s.first), QString::fromUtf8(s.second)) << s.first;
    EXPECT_EQ(PppoeTableModel::strCode(1), "Configure_Request");
    EXPECT_EQ(PppoeTableModel::strCode(10), "Echo_Reply");
    EXPECT_EQ(PppoeTableModel::strCode(0), "UNKNOWN");
    EXPECT_EQ(PppoeTableModel::strCode(11), "UNKNOWN");
    EXPECT_EQ(PppoeTableModel::strPAPCode(4), "FAILURE");
    EXPECT_EQ(PppoeTableModel::strPAPCode(5), "UNKNOWN");
}

}  // namespace
