// Accordion: one open section at a time, the free height given to it, removal by position.
#include "ui/kit/kitresources.h"
#include "ui/kit/lockerbutton.h"
#include "ui/kit/lockerwidget.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Accordion {
    LockerWidget locker;
    QPointer<QWidget> pages[3];

    explicit Accordion(int height = 400)
    {
        const char* titles[] = {"Ethernet", "IPv4", "UDP"};
        for (int i = 0; i < 3; ++i) {
            pages[i] = new QWidget;
            pages[i]->setObjectName(titles[i]);
            locker.addItem(titles[i], pages[i]);
        }
        locker.addStrech(0);
        locker.resize(300, height);
    }
    bool open(int i) const { return pages[i]->isVisibleTo(&locker); }
};

int spacerCount(QLayout* layout)
{
    int n = 0;
    for (int i = 0; i < layout->count(); ++i)
        n += layout->itemAt(i)->spacerItem() != nullptr;
    return n;
}

} // namespace

TEST(LockerWidgetTest, SectionsStartClosedUnderTheirTitles)
{
    Accordion a;
    ASSERT_EQ(a.locker.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(a.open(i));
        EXPECT_EQ(a.locker.widget(i), a.pages[i]);
        EXPECT_EQ(a.locker.button(i)->height(), 35);
        EXPECT_EQ(a.locker.button(i)->objectName(), "LockerButton");
        EXPECT_FALSE(a.locker.button(i)->GetImageHandle()->pixmap(Qt::ReturnByValue).isNull());
    }
    EXPECT_EQ(a.locker.button(1)->GetTextHandle()->text(), "IPv4");
    EXPECT_EQ(a.locker.button(3), nullptr);
    EXPECT_EQ(a.locker.widget(-1), nullptr);
}

TEST(LockerWidgetTest, OpeningGivesTheFreeHeightAndClosesTheOthers)
{
    Accordion a;
    QSignalSpy active(&a.locker, &LockerWidget::activeItem);
    QSignalSpy height(&a.locker, &LockerWidget::changeHeight);

    a.locker.button(0)->click();
    EXPECT_TRUE(a.open(0));
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.takeFirst().at(0).value<QWidget*>(), a.pages[0]);
    ASSERT_EQ(height.count(), 1);
    EXPECT_EQ(height.first().at(0).value<QWidget*>(), a.pages[0]);
    EXPECT_EQ(height.takeFirst().at(1).toInt(), 400 - 3 * 35);
    EXPECT_EQ(a.pages[0]->minimumHeight(), 295);

    a.locker.button(2)->click();
    EXPECT_FALSE(a.open(0));
    EXPECT_TRUE(a.open(2));
    ASSERT_EQ(active.count(), 1); // closing the other section is silent
    EXPECT_EQ(active.takeFirst().at(0).value<QWidget*>(), a.pages[2]);

    // The open header again: all closed, and a null active widget.
    a.locker.button(2)->click();
    EXPECT_FALSE(a.open(2));
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.takeFirst().at(0).value<QWidget*>(), nullptr);
    EXPECT_EQ(height.count(), 1);
}

TEST(LockerWidgetTest, HeadersTallerThanTheAccordionGiveZero)
{
    Accordion a(60);
    QSignalSpy height(&a.locker, &LockerWidget::changeHeight);
    a.locker.button(1)->click();
    ASSERT_EQ(height.count(), 1);
    EXPECT_EQ(height.first().at(1).toInt(), 0);
}

TEST(LockerWidgetTest, ClicksFromOutsideAreIgnored)
{
    Accordion a;
    QSignalSpy active(&a.locker, &LockerWidget::activeItem);
    LockerButton stranger;
    QObject::connect(&stranger, SIGNAL(clicked(bool)), &a.locker, SLOT(onButtonClick(bool)));
    stranger.click();
    a.locker.onButtonClick(false); // no sender at all
    EXPECT_EQ(active.count(), 0);
    a.locker.setVisible(&stranger, true);
    a.locker.setHeight(&stranger, 10);
    EXPECT_EQ(active.count(), 0);
}

TEST(LockerWidgetTest, RemoveItemTakesThePositionGiven)
{
    // Position 1 is the second section added, whatever the order of the objects in memory.
    Accordion a;
    QPointer<LockerButton> header = a.locker.button(1);
    QWidget* removed = a.locker.removeItem(1);
    EXPECT_EQ(removed, a.pages[1]);
    ASSERT_EQ(a.locker.count(), 2);
    EXPECT_EQ(a.locker.widget(0), a.pages[0]);
    EXPECT_EQ(a.locker.widget(1), a.pages[2]);
    EXPECT_EQ(a.locker.layout()->indexOf(removed), -1);
    EXPECT_FALSE(removed->isVisibleTo(&a.locker));
    ASSERT_FALSE(a.pages[1].isNull()); // handed back alive

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(header.isNull());

    EXPECT_EQ(a.locker.removeItem(2), nullptr);
    EXPECT_EQ(a.locker.removeItem(-1), nullptr);
    EXPECT_EQ(a.locker.count(), 2);

    // The remaining headers still open their own sections.
    a.locker.button(1)->click();
    EXPECT_TRUE(a.open(2));
}

TEST(LockerWidgetTest, RemoveAllEmptiesAndBuildsAgain)
{
    Accordion a;
    a.locker.addStrech(2);
    a.locker.remeveAll();
    EXPECT_EQ(a.locker.count(), 0);
    EXPECT_TRUE(a.pages[0].isNull());
    EXPECT_TRUE(a.pages[2].isNull());
    EXPECT_EQ(spacerCount(a.locker.layout()), 0);
    EXPECT_EQ(a.locker.layout()->count(), 0);
    EXPECT_EQ(a.locker.layout()->spacing(), 0);

    auto* page = new QWidget;
    a.locker.addItem("DHCP", page);
    a.locker.addStrech(0);
    EXPECT_EQ(a.locker.count(), 1);
    EXPECT_EQ(spacerCount(a.locker.layout()), 1);
    QSignalSpy active(&a.locker, &LockerWidget::activeItem);
    a.locker.button(0)->click();
    EXPECT_EQ(active.count(), 1);
}

TEST(LockerWidgetTest, SectionWidgetDeletedByItsOwnerIsNotTouched)
{
    Accordion a;
    delete a.pages[1].data();
    QSignalSpy active(&a.locker, &LockerWidget::activeItem);
    a.locker.button(1)->click();
    ASSERT_EQ(active.count(), 1);
    EXPECT_EQ(active.first().at(0).value<QWidget*>(), nullptr);
    a.locker.button(0)->click();
    EXPECT_TRUE(a.open(0));
    a.locker.remeveAll();
    EXPECT_EQ(a.locker.count(), 0);
}

TEST(LockerWidgetTest, HeadersShowTheOpenAndClosedMarks)
{
    initKitResources();
    const QImage closed = QPixmap(":/jia.png").toImage();
    const QImage open = QPixmap(":/jian.png").toImage();
    ASSERT_FALSE(closed.isNull());
    ASSERT_FALSE(open.isNull());
    ASSERT_NE(closed, open);

    Accordion a;
    auto mark = [&](int i) {
        return a.locker.button(i)->GetImageHandle()->pixmap(Qt::ReturnByValue).toImage();
    };
    EXPECT_EQ(mark(0), closed);
    a.locker.button(0)->click();
    EXPECT_EQ(mark(0), open);
    a.locker.button(1)->click();
    EXPECT_EQ(mark(0), closed);
    EXPECT_EQ(mark(1), open);
}
