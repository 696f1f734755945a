// Tree view settings, refresh, and the item painter that reads them.
#include "ui/kit/navdelegate.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/navmodel.h"

#include <QImage>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

class Node : public TreeNode
{
public:
    Node(const QString& text, TreeNode* parent = nullptr) : TreeNode(parent, true), text(text)
    {
        if (parent)
            parent->children.push_back(this);
    }
    QString label(int) override { return text; }
    QString text;
};

class HostModel : public NavModel
{
public:
    using NavModel::NavModel;
    void updateData(void*) override
    {
        auto* host = new Node("host");
        new Node("board", host);
        pushBack(host);
    }
};

} // namespace

TEST(NavListViewTest, StartsWithTheDocumentedLook)
{
    NavListView v;
    EXPECT_TRUE(v.getInfoVisible());
    EXPECT_TRUE(v.getLineVisible());
    EXPECT_FALSE(v.getIcoColorBg());
    EXPECT_EQ(v.getIcoStyle(), NavListView::IcoStyle_Cross);
    EXPECT_EQ(v.getColorLine(), QColor(214, 216, 224));
    EXPECT_EQ(v.getColorBgNormal(), QColor(239, 241, 250));
    EXPECT_EQ(v.getColorBgSelected(), QColor(133, 153, 216));
    EXPECT_EQ(v.getColorBgHover(), QColor(209, 216, 240));
    EXPECT_EQ(v.getColorTextNormal(), QColor(58, 58, 58));
    EXPECT_EQ(v.getColorTextSelected(), QColor(255, 255, 255));
    EXPECT_EQ(v.getColorTextHover(), QColor(59, 59, 59));
    EXPECT_EQ(v.autoExpandDelay(), 10);
    EXPECT_EQ(v.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(v.testAttribute(Qt::WA_MouseTracking));
}

TEST(NavListViewTest, SettersStoreTheirArguments)
{
    NavListView v;
    v.setInfoVisible(false);
    v.setLineVisible(false);
    v.setIcoColorBg(true);
    v.setIcoStyle(NavListView::IcoStyle_Triangle);
    v.setColorLine(Qt::red);
    v.setColorBg(Qt::white, Qt::blue, Qt::gray);
    v.setColorText(Qt::black, Qt::yellow, Qt::green);
    EXPECT_FALSE(v.getInfoVisible());
    EXPECT_FALSE(v.getLineVisible());
    EXPECT_TRUE(v.getIcoColorBg());
    EXPECT_EQ(v.getIcoStyle(), NavListView::IcoStyle_Triangle);
    EXPECT_EQ(v.getColorLine(), QColor(Qt::red));
    EXPECT_EQ(v.getColorBgNormal(), QColor(Qt::white));
    EXPECT_EQ(v.getColorBgSelected(), QColor(Qt::blue));
    EXPECT_EQ(v.getColorBgHover(), QColor(Qt::gray));
    EXPECT_EQ(v.getColorTextNormal(), QColor(Qt::black));
    EXPECT_EQ(v.getColorTextSelected(), QColor(Qt::yellow));
    EXPECT_EQ(v.getColorTextHover(), QColor(Qt::green));
}

TEST(NavListViewTest, RefreshRebuildsTheModel)
{
    NavListView v;
    v.refresh(); // no model: nothing to do

    HostModel hosts;
    hosts.pushBack(new Node("stale1"));
    hosts.pushBack(new Node("stale2"));
    v.setModel(&hosts);
    v.refresh();
    ASSERT_EQ(hosts.rowCount(), 1);
    EXPECT_EQ(hosts.data(hosts.index(0, 0)).toString(), "host");
    EXPECT_EQ(hosts.rowCount(hosts.index(0, 0)), 1);

    NavModel plain;
    plain.pushBack(new Node("x"));
    v.setModel(&plain);
    v.refresh();
    EXPECT_EQ(plain.rowCount(), 0);

    QStandardItemModel other(2, 1);
    v.setModel(&other);
    v.refresh();
    EXPECT_EQ(other.rowCount(), 2);
}

TEST(NavDelegateTest, RowHeightsByLevel)
{
    NavListView v;
    NavDelegate d(&v);
    NavModel m;
    auto* host = new Node("host");
    auto* board = new Node("board", host);
    new Node("port", board);
    m.pushBack(host);
    const QModelIndex h = m.index(0, 0);
    const QModelIndex b = m.index(0, 0, h);
    const QModelIndex p = m.index(0, 0, b);
    const QStyleOptionViewItem opt;
    EXPECT_EQ(d.sizeHint(opt, h), QSize(50, 28));
    EXPECT_EQ(d.sizeHint(opt, b), QSize(50, 35));
    EXPECT_EQ(d.sizeHint(opt, p), QSize(50, 28));
}

TEST(NavDelegateTest, BadgeTexts)
{
    const struct {
        const char* label;
        const char* shown;
    } cases[] = {
        {"7", "7"},         {"999", "999"},       {"1000", "999+"}, {"123456", "999+"},
        {"abcd", "abcd"},   {"abcde", "abcd.."}, {"-5000", "-500.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NavDelegate::badgeText(c.label), QString(c.shown)) << c.label;
}

TEST(NavDelegateTest, PaintsRowsInTheViewColours)
{
    NavListView v;
    v.setInfoVisible(false);
    v.setLineVisible(false);
    v.setItemDelegate(new NavDelegate(&v));
    NavModel m;
    m.pushBack(new Node("first"));
    m.pushBack(new Node("second"));
    v.setModel(&m);
    v.resize(200, 120);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    v.setCurrentIndex(m.index(1, 0));

    const QRect r0 = v.visualRect(m.index(0, 0));
    const QRect r1 = v.visualRect(m.index(1, 0));
    ASSERT_TRUE(r0.isValid());
    const QImage img = v.viewport()->grab().toImage();
    // Sample the right end of each row, away from the text.
    const QPoint p0(r0.right() - 2, r0.center().y());
    const QPoint p1(r1.right() - 2, r1.center().y());
    EXPECT_EQ(QColor(img.pixel(p0)), v.getColorBgNormal());
    EXPECT_EQ(QColor(img.pixel(p1)), v.getColorBgSelected());
}
