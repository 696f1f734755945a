// Input and list kit widgets: address editor, group grid, owner-fed list, tab title model.
#include "ui/kit/groupitem.h"
#include "ui/kit/groupwidget.h"
#include "ui/kit/iplineedit.h"
#include "ui/kit/listmodel.h"
#include "ui/kit/listwidget.h"
#include "ui/kit/tablistmodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {


// Fills a grid through its own signals, as an owner does.
struct Grid {
    GroupWidget group{"Groups", 3, 2};
    Grid()
    {
        QObject::connect(&group, &GroupWidget::addItem,
                         [this](int i) { group.insertItem(i, new GroupItem); });
        QObject::connect(&group, &GroupWidget::delItem, [this](int i) { group.removeItem(i); });
    }
    QStringList titles() const
    {
        QStringList out;
        for (int i = 0; i < group.itemCount(); ++i)
            out << group.getItem(i)->title();
        return out;
    }
};

} // namespace

TEST(IPLineEditTest, DottedQuadsAreRecognised)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"192.0.2.1", true},     {"255.255.255.255", true}, {"0.0.0.0", true},
                 {"192.0.2.300", false},  {"192.0.2", false},        {"192.0.2.1.5", false},
                 {"a.b.c.d", false},      {"", false},               {" 192.0.2.1", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IPLineEdit::isTextValid(c.text), c.valid) << c.text;
}

TEST(IPLineEditTest, SetTextFillsOrWarns)
{
    IPLineEdit ip;
    EXPECT_TRUE(ip.isReadOnly());
    ip.setText("198.51.100.7");
    EXPECT_EQ(ip.text(), "198.51.100.7");
    EXPECT_EQ(ip.getIpAddress(), "198.51.100.7");
    EXPECT_EQ(ip.octet(2)->text(), "100");

    QString warned;
    QTimer::singleShot(0, [&warned] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warned = box->text();
            box->accept();
        }
    });
    ip.setText("198.51.100.300");
    EXPECT_EQ(warned, "IP地址无效: 198.51.100.300");
    EXPECT_EQ(ip.text(), "198.51.100.7");

    QLineEdit stranger;
    EXPECT_EQ(ip.getIndex(&stranger), -1);
    EXPECT_EQ(ip.getIndex(ip.octet(3)), 3);

    IPLineEdit empty;
    EXPECT_EQ(empty.text(), "...");
}

TEST(IPLineEditTest, TypingFlowsFromFieldToField)
{
    IPLineEdit ip;
    ip.resize(200, 30);
    ip.show();
    QApplication::setActiveWindow(&ip);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ip));
    ip.octet(0)->setFocus();
    for (QChar ch : QString("1921682551")) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, ch.toLatin1());
    }
    // Each full octet hands the next digit on: no dot needs typing and no digit is lost.
    EXPECT_EQ(ip.text(), "192.168.255.1") << ip.text().toStdString();

    // A digit that makes no octet (26 then 7) moves on instead of being dropped.
    IPLineEdit second;
    second.show();
    QApplication::setActiveWindow(&second);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    second.octet(0)->setFocus();
    for (char ch : {'2', '6', '7'})
        QTest::keyClick(QApplication::focusWidget(), ch);
    EXPECT_EQ(second.text(), "26.7..");

    // Backspace in an empty field goes back to the previous one.
    second.octet(2)->setFocus();
    QTest::keyClick(second.octet(2), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), second.octet(1));
}

TEST(GroupWidgetTest, PlusAsksForPositionsUntilFull)
{
    Grid g;
    QSignalSpy asked(&g.group, &GroupWidget::addItem);
    for (int i = 0; i < 8; ++i)
        g.group.addButtonHandle()->click();
    EXPECT_EQ(g.group.itemCount(), 6);
    EXPECT_EQ(asked.count(), 6); // a full grid ignores "+"
    EXPECT_EQ(asked.first().at(0).toInt(), 0); // nothing selected: position 0
    EXPECT_EQ(g.titles(), QStringList({"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(g.group.itemStrech(), 5);
}

TEST(GroupWidgetTest, SelectionDrivesPlusAndMinus)
{
    Grid g;
    for (int i = 0; i < 3; ++i)
        g.group.addButtonHandle()->click();
    g.group.show();
    QTest::mousePress(g.group.getItem(0), Qt::LeftButton);
    QTest::mousePress(g.group.getItem(2), Qt::LeftButton);
    EXPECT_FALSE(g.group.getItem(0)->isSelect());
    EXPECT_EQ(g.group.indexOfSelected(), 2);
    EXPECT_EQ(g.group.itemSelected(), g.group.getItem(2));

    QSignalSpy asked(&g.group, &GroupWidget::addItem);
    g.group.addButtonHandle()->click(); // after the selected one
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().at(0).toInt(), 3);

    QSignalSpy del(&g.group, &GroupWidget::delItem);
    g.group.delButtonHandle()->click();
    ASSERT_EQ(del.count(), 1);
    EXPECT_EQ(del.first().at(0).toInt(), 2);
    EXPECT_EQ(g.group.itemCount(), 3);
    EXPECT_EQ(g.titles(), QStringList({"1", "2", "3"}));
    g.group.delButtonHandle()->click(); // nothing selected any more
    EXPECT_EQ(del.count(), 1);
}

TEST(GroupWidgetTest, RemoveStaysInsideTheList)
{
    Grid g;
    for (int i = 0; i < 4; ++i)
        g.group.addButtonHandle()->click();
    // Positions inside the grid but past the items, and outside it.
    for (int index : {4, 5, 6, -1, 100})
        g.group.removeItem(index);
    EXPECT_EQ(g.group.itemCount(), 4);

    QPointer<GroupItem> second = g.group.getItem(1);
    g.group.removeItem(1);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(g.titles(), QStringList({"1", "2", "3"}));

    g.group.clearItems();
    EXPECT_EQ(g.group.itemCount(), 0);
    EXPECT_EQ(g.group.getItem(0), nullptr);
    EXPECT_EQ(g.group.itemSelected(), nullptr);
}

TEST(GroupWidgetTest, RefusedItemsAreNotLeaked)
{
    Grid g;
    QPointer<GroupItem> negative = new GroupItem;
    EXPECT_FALSE(g.group.insertItem(-1, negative));
    EXPECT_TRUE(negative.isNull());
    QPointer<GroupItem> gap = new GroupItem;
    EXPECT_FALSE(g.group.insertItem(2, gap)); // past the end of an empty grid
    EXPECT_TRUE(gap.isNull());
    EXPECT_FALSE(g.group.insertItem(0, nullptr));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(g.group.insertItem(i, new GroupItem));
    QPointer<GroupItem> extra = new GroupItem;
    EXPECT_FALSE(g.group.insertItem(6, extra));
    EXPECT_TRUE(extra.isNull());
    EXPECT_EQ(g.group.itemCount(), 6);
}

TEST(GroupWidgetTest, ButtonsFollowTheLastOccupiedRow)
{
    Grid g;
    g.group.resize(400, 300);
    g.group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g.group));
    const struct {
        int items, row;
    } cases[] = {{0, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 1}, {3, 0}, {1, 0}};
    for (const auto& c : cases) {
        while (g.group.itemCount() < c.items)
            g.group.addButtonHandle()->click();
        while (g.group.itemCount() > c.items)
            g.group.removeItem(g.group.itemCount() - 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(g.group.buttonRow(), c.row) << c.items;
        // On screen: the "+" button sits level with the row's items.
        if (c.items > 0) {
            GroupItem* last = g.group.getItem(c.items - 1);
            const int y = g.group.addButtonHandle()->geometry().center().y();
            EXPECT_GE(y, last->geometry().top()) << c.items;
            EXPECT_LE(y, last->geometry().bottom()) << c.items;
        }
    }
}

TEST(ListWidgetTest, RowsAndDataComeFromTheOwner)
{
    ListWidget list;
    const QStringList rows = {"ARP", "DHCP", "IGMP"};
    QObject::connect(&list, &ListWidget::invokeRowCount,
                     [&](QModelIndex, int& count) { count = rows.size(); });
    QObject::connect(&list, &ListWidget::invokeData, [&](QModelIndex index, int role, QVariant& v) {
        if (role == Qt::DisplayRole && index.row() < rows.size())
            v = rows.at(index.row());
    });
    ListModel* m = list.listModelHandle();
    EXPECT_EQ(list.model(), m);
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->data(m->index(1, 0)).toString(), "DHCP");
    EXPECT_FALSE(m->data(m->index(1, 0), Qt::DecorationRole).isValid());
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 0); // no children in a list
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list.spacing(), 10);

    ListWidget silent;
    EXPECT_EQ(silent.listModelHandle()->rowCount(), 0);
    QObject::connect(&silent, &ListWidget::invokeRowCount, [](QModelIndex, int& count) { count = -2; });
    EXPECT_EQ(silent.listModelHandle()->rowCount(), 0);
}

TEST(TabListModelTest, AddAndRemoveKeepTheContract)
{
    TabListModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.addData("协议选择");
    m.addData("报文设置");
    m.addData("设备设置");
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.data(m.index(1, 0)).toString(), "报文设置");
    EXPECT_FALSE(m.data(m.index(1, 0), Qt::ToolTipRole).isValid());
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 0);

    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    m.removeData(-1);
    m.removeData(3);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(m.rowCount(), 3);
    m.removeData(0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "报文设置");
}
