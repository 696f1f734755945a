// Column shares of the ratio table: applied on resize, last column stretched.
#include "ui/kit/tablewidget.h"

#include <QHeaderView>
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
            EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(last), QHeaderView::Stretch);
        }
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
