// The protocol tree of the wizard's first step and of the protocol overview: which
// rows it shows, which one is checked, and what a click on a check box changes.
#include "ui/config/protoselectmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// "group: child child ..." for each root, in order.
QStringList shape(const ProtoSelectModel& m)
{
    QStringList out;
    for (int g = 0; g < m.rowCount(); ++g) {
        const QModelIndex root = m.index(g, 0);
        QString line = root.data().toString() + ":";
        for (int r = 0; r < m.rowCount(root); ++r)
            line += " " + m.index(r, 0, root).data().toString();
        out << line;
    }
    return out;
}

QModelIndex checkCell(const ProtoSelectModel& m, const QString& name)
{
    for (int g = 0; g < m.rowCount(); ++g) {
        const QModelIndex root = m.index(g, 0);
        for (int r = 0; r < m.rowCount(root); ++r)
            if (m.index(r, 0, root).data().toString() == name)
                return m.index(r, 1, root);
    }
    return QModelIndex();
}

QStringList checkedNames(const ProtoSelectModel& m)
{
    QStringList out;
    for (const QString& n : {"IGMP", "ARP", "DHCP", "PPPoE", "ICMP", "UDP"}) {
        const QModelIndex cell = checkCell(m, n);
        if (cell.isValid() && cell.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            out << n;
    }
    return out;
}

void build(ProtoSelectModel& m, bool multicast, bool access, bool others)
{
    m.setChecked(ProtoSelectModel::Multicast, multicast);
    m.setChecked(ProtoSelectModel::Access, access);
    m.setChecked(ProtoSelectModel::Others, others);
    m.updateModel(true);
}

TEST(ProtoSelectModel, GroupsSwitchedOnAreListedInOrder)
{
    struct Case {
        bool m, a, o;
        QStringList rows;
    };
    const Case cases[] = {
        {true, true, true, {"Multicast: IGMP", "Access: ARP DHCP PPPoE", "Other: ICMP UDP"}},
        {false, true, false, {"Access: ARP DHCP PPPoE"}},
        {true, false, true, {"Multicast: IGMP", "Other: ICMP UDP"}},
        {false, false, false, {}},
    };
    for (const Case& c : cases) {
        ProtoSelectModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(m.columnCount(), 2);
        build(m, c.m, c.a, c.o);
        EXPECT_EQ(shape(m), c.rows);
        EXPECT_EQ(m.isChecked(0), c.m);
        EXPECT_EQ(m.isChecked(2), c.o);
    }
}

TEST(ProtoSelectModel, SingleChoiceMovesWithTheCheckAndRepaintsBothRows)
{
    ProtoSelectModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setProto(10);
    build(m, true, true, true);
    EXPECT_EQ(checkedNames(m), QStringList{"DHCP"});
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("启用"));
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("协议名称"));
    EXPECT_EQ(m.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(250, 30));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(50, 30));
    // Column 0 carries no check state; group rows none at all.
    EXPECT_FALSE(m.index(0, 0, m.index(1, 0)).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(m.index(1, 1).data(Qt::CheckStateRole).isValid());
    EXPECT_TRUE(m.flags(checkCell(m, "UDP")) & Qt::ItemIsSelectable);
    EXPECT_TRUE(m.flags(checkCell(m, "UDP")) & Qt::ItemIsUserCheckable);

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    const QModelIndex udp = checkCell(m, "UDP");
    const QModelIndex dhcp = checkCell(m, "DHCP");
    ASSERT_TRUE(m.setData(udp, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(checkedNames(m), QStringList{"UDP"});
    EXPECT_EQ(m.checkedProto(), 8);
    // Both the old choice (another group) and the new one are repainted.
    QSet<QModelIndex> repainted;
    for (const auto& args : changed) {
        const auto from = args[0].value<QModelIndex>();
        const auto to = args[1].value<QModelIndex>();
        ASSERT_TRUE(from.isValid());
        ASSERT_EQ(from, to);
        EXPECT_EQ(args[2].value<QVector<int>>(), QVector<int>{Qt::CheckStateRole});
        repainted.insert(from);
    }
    EXPECT_EQ(repainted, (QSet<QModelIndex>{udp, dhcp}));

    // Unchecking the choice keeps it.
    m.setData(udp, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(checkedNames(m), QStringList{"UDP"});

    // Hiding the chosen group gives no choice; showing it again brings it back.
    build(m, true, true, false);
    EXPECT_EQ(m.checkedProto(), 0);
    build(m, true, true, true);
    EXPECT_EQ(m.checkedProto(), 8);
}

TEST(ProtoSelectModel, OverviewShowsEveryProtocolCheckedAndCannotChange)
{
    ProtoSelectModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setMode(1);
    build(m, true, true, true);
    EXPECT_EQ(checkedNames(m), (QStringList{"IGMP", "ARP", "DHCP", "PPPoE", "ICMP", "UDP"}));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("支持"));
    const QModelIndex arp = checkCell(m, "ARP");
    EXPECT_FALSE(m.flags(arp) & Qt::ItemIsSelectable);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(m.setData(arp, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(m.proto(), 0);
    EXPECT_EQ(checkedNames(m).size(), 6);
}

TEST(ProtoSelectModel, SpaceOnACheckBoxInAViewChoosesThatProtocol)
{
    ProtoSelectModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setProto(10);
    build(m, true, true, true);
    QTreeView view;
    view.setModel(&m);
    view.expandAll();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(checkCell(m, "IGMP"));
    QTest::keyClick(view.viewport(), Qt::Key_Space);
    EXPECT_EQ(checkedNames(m), QStringList{"IGMP"});
    QTest::keyClick(view.viewport(), Qt::Key_Space);  // unchecking keeps it
    EXPECT_EQ(checkedNames(m), QStringList{"IGMP"});
}

}  // namespace
