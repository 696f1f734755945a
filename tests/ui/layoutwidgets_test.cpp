// Separation rules, the left-tab widget and the status message area.
#include "ui/kit/iconhelper.h"
#include "ui/kit/separationline.h"
#include "ui/kit/tablistwidget.h"
#include "ui/kit/xstatuswidget.h"

#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

TEST(SeparationLineTest, TitledRuleStretches)
{
    const struct {
        float ratio;
        int first, last;
    } cases[] = {{0.1f, 10, 80}, {0.3f, 30, 60}, {0.0f, 0, 90}, {0.95f, 90, 0}, {-1.0f, 0, 90}};
    for (const auto& c : cases) {
        SeparationLine line("MAC", c.ratio, QFrame::HLine);
        auto* box = qobject_cast<QHBoxLayout*>(line.layout());
        ASSERT_NE(box, nullptr) << c.ratio;
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->stretch(0), c.first) << c.ratio;
        EXPECT_EQ(box->stretch(1), 10) << c.ratio;
        EXPECT_EQ(box->stretch(2), c.last) << c.ratio;
        auto* label = qobject_cast<QLabel*>(box->itemAt(1)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "MAC");
        EXPECT_EQ(line.title(), "MAC");
        EXPECT_EQ(box->itemAt(0)->widget()->objectName(), "HLine");
    }
}

TEST(SeparationLineTest, ShapesGiveTheirLayouts)
{
    SeparationLine v("Title", 0.2f, QFrame::VLine);
    auto* vbox = qobject_cast<QVBoxLayout*>(v.layout());
    ASSERT_NE(vbox, nullptr);
    auto* vline = qobject_cast<QFrame*>(vbox->itemAt(0)->widget());
    ASSERT_NE(vline, nullptr);
    EXPECT_EQ(vline->frameShape(), QFrame::VLine);
    EXPECT_EQ(vline->objectName(), "VLine");
    EXPECT_EQ(vline->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    SeparationLine plain(QFrame::HLine);
    ASSERT_NE(plain.layout(), nullptr);
    ASSERT_EQ(plain.layout()->count(), 1);
    auto* hline = qobject_cast<QFrame*>(plain.layout()->itemAt(0)->widget());
    ASSERT_NE(hline, nullptr);
    EXPECT_EQ(hline->frameShape(), QFrame::HLine);
    EXPECT_EQ(hline->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_TRUE(plain.title().isEmpty());

    SeparationLine box(QFrame::Box);
    EXPECT_EQ(box.layout(), nullptr);
    SeparationLine titledBox("x", 0.1f, QFrame::StyledPanel);
    EXPECT_EQ(titledBox.layout(), nullptr);
}

TEST(TabListWidgetTest, TabsOnTheLeftAndFixedSize)
{
    TabListWidget tabs;
    EXPECT_EQ(tabs.tabPosition(), QTabWidget::West);
    EXPECT_EQ(tabs.objectName(), "tabWidget");
    EXPECT_EQ(tabs.addPage("协议选择", new QWidget), 0);
    EXPECT_EQ(tabs.addPage("a much longer title than fits anywhere", new QWidget), 1);
    tabs.resize(500, 400);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    EXPECT_EQ(tabs.tabBar()->tabRect(0).size(), QSize(120, 44));
    EXPECT_EQ(tabs.tabBar()->tabRect(1).size(), QSize(120, 44));

    // The selected tab carries the filled marker, the other one does not.
    const QImage bar = tabs.tabBar()->grab().toImage();
    const QColor marker(0x89, 0xcf, 0xff);
    const QRect r0 = tabs.tabBar()->tabRect(0);
    const QRect r1 = tabs.tabBar()->tabRect(1);
    EXPECT_EQ(bar.pixelColor(r0.left() + 8, r0.top() + 8), marker);
    EXPECT_NE(bar.pixelColor(r1.left() + 8, r1.top() + 8), marker);
}

TEST(TabListWidgetTest, ReEmitsEveryTabChange)
{
    TabListWidget tabs;
    QSignalSpy active(&tabs, &TabListWidget::activeItem);
    tabs.addPage("one", new QWidget); // first tab becomes current: 0
    tabs.addPage("two", new QWidget);
    tabs.addPage("three", new QWidget);
    tabs.setCurrentPage(2);
    tabs.setCurrentIndex(1);
    tabs.setCurrentPage(1); // no change, no signal
    QList<int> seen;
    for (const QList<QVariant>& args : active)
        seen << args.at(0).toInt();
    EXPECT_EQ(seen, QList<int>({0, 2, 1}));
}

TEST(XStatusWidgetTest, ShowsTheLatestMessageAsTyped)
{
    XStatusWidget status;
    EXPECT_TRUE(status.message().isEmpty());
    status.showMessage("设备已加载");
    EXPECT_EQ(status.message(), "设备已加载");
    status.showMessage("filter <ip.len < 100> & more");
    EXPECT_EQ(status.message(), "filter <ip.len < 100> & more");
    // Shown as plain text: the message label lays out every character.
    auto labels = status.findChildren<QLabel*>();
    bool plain = false;
    for (QLabel* l : labels)
        plain |= l->text() == status.message() && l->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plain);
    status.showMessage("");
    EXPECT_TRUE(status.message().isEmpty());
}

TEST(XStatusWidgetTest, ArrowGlyphInTheIconFont)
{
    XStatusWidget status;
    QLabel* icon = nullptr;
    for (QLabel* l : status.findChildren<QLabel*>())
        if (l->text() == QString(QChar(0xf061)))
            icon = l;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->font().family(), IconHelper::Instance()->font().family());
    EXPECT_EQ(icon->width(), 10);
}
