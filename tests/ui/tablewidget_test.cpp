// Column shares of the ratio table: applied on resize, last column stretched.
#include "ui/kit/tablewidget.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

constexpr int kKeep = -1; // the column keeps the width it had

struct WidthCase {
    const char* name;
    int width;
    int columns;
    std::map<int, int> ratios;
    std::vector<int> expected; // for columns 0 .. n-2; kKeep where no share applies
};

} // namespace

TEST(TableWidgetTest, SetsUpAsTheTablePagesExpect)
{
    TableWidget t;
    EXPECT_TRUE(t.verticalHeader()->isHidden());
    EXPECT_FALSE(t.horizontalHeader()->isHidden());
    EXPECT_EQ(t.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(t.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(t.sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
}

TEST(TableWidgetTest, ColumnWidthsFollowTheirShares)
{
    const std::vector<WidthCase> cases = {
        {"one share", 1000, 4, {{0, 15}}, {150, kKeep, kKeep}},
        {"truncated", 1010, 2, {{0, 33}}, {333}},
        {"truncated, not rounded", 999, 2, {{0, 15}}, {149}},
        {"log table", 1000, 4, {{0, 15}, {1, 10}, {2, 10}, {3, 64}}, {150, 100, 100}},
        {"over 100 percent", 500, 3, {{0, 60}, {1, 60}}, {300, 300}},
        {"share replaced", 400, 2, {{0, 50}}, {200}},
        {"one column", 300, 1, {{0, 50}}, {}},
        {"no columns", 300, 0, {{0, 50}}, {}},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model(3, c.columns);
        TableWidget t;
        t.setModel(&model);
        for (int col = 0; col < c.columns; ++col)
            t.setColumnWidth(col, 77);
        if (std::string(c.name) == "share replaced")
            t.setRatorForColumn(0, 10);
        for (const auto& [col, ratio] : c.ratios)
            t.setRatorForColumn(col, ratio);
        t.show();
        t.resize(c.width, 200);
        QCoreApplication::processEvents();
        ASSERT_EQ(t.width(), c.width);

        for (size_t col = 0; col < c.expected.size(); ++col) {
            const int want = c.expected[col] == kKeep ? 77 : c.expected[col];
            EXPECT_EQ(t.columnWidth(static_cast<int>(col)), want) << "column " << col;
        }
        if (c.columns >= 1) {
            const int last = c.columns - 1;
            // No room left: the last column keeps its header's width and the table scrolls.
            const bool full = std::string(c.name) == "over 100 percent";
            EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(last),
                      full ? QHeaderView::Interactive : QHeaderView::Stretch);
            if (full) EXPECT_EQ(t.columnWidth(last), t.horizontalHeader()->sectionSizeHint(last));
        }
    }
}

// The device list's headers in a table narrower than their shares would give them.
TEST(TableWidgetTest, HeadersAreNeverCutTheTableScrollsInstead)
{
    const QStringList titles = {"设备名称", "仿真协议", "状态", "设备角色", "设备总数", "用户数",
                                "并发用户数", "发送间隔(ms)", "成功", "失败", "平均耗时(ms)"};
    QStandardItemModel model(2, titles.size());
    model.setHorizontalHeaderLabels(titles);
    TableWidget t;
    t.setModel(&model);
    const int shares[] = {11, 9, 8, 8, 8, 7, 9, 12, 8, 8};
    for (int c = 0; c < 10; ++c) t.setRatorForColumn(c, shares[c]);
    t.show();
    for (const int width : {560, 760, 1200}) {
        SCOPED_TRACE(width);
        t.resize(width, 200);
        QCoreApplication::processEvents();
        int total = 0;
        for (int c = 0; c < titles.size(); ++c) {
            EXPECT_GE(t.columnWidth(c), t.horizontalHeader()->sectionSizeHint(c)) << titles[c].toStdString();
            total += t.columnWidth(c);
        }
        // Whatever does not fit can be scrolled to.
        EXPECT_EQ(t.horizontalScrollBar()->maximum() > 0, total > t.viewport()->width()) << total;
    }
}

TEST(TableWidgetTest, SharesFollowEveryResize)
{
    QStandardItemModel model(2, 3);
    TableWidget t;
    t.setModel(&model);
    t.setRatorForColumn(0, 25);
    t.setRatorForColumn(1, 50);
    t.show();
    for (int w : {400, 800, 240}) {
        t.resize(w, 100);
        EXPECT_EQ(t.columnWidth(0), w / 4) << w;
        EXPECT_EQ(t.columnWidth(1), w / 2) << w;
    }
}

TEST(TableWidgetTest, WiderModelGivesTheFormerLastColumnItsShare)
{
    QStandardItemModel narrow(1, 2);
    QStandardItemModel wide(1, 4);
    TableWidget t;
    t.setRatorForColumn(0, 10);
    t.setRatorForColumn(1, 20);
    t.setRatorForColumn(2, 30);
    t.setModel(&narrow);
    t.show();
    t.resize(500, 100);
    EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);

    t.setModel(&wide);
    t.resize(1000, 100);
    EXPECT_EQ(t.columnWidth(0), 100);
    EXPECT_EQ(t.columnWidth(1), 200);
    EXPECT_EQ(t.columnWidth(2), 300);
    EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
}
