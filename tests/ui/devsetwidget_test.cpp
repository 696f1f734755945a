// The shapes every wizard step and layer page share: the page base (hand-over on hide,
// heights, the input check), the number field, records out of variants and the table
// of layer pages.
#include "ui/config/devsetwidget.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "engine/projectset.h"
#include "protocols/icmpset.h"
#include "protocols/protonumbers.h"
#include "protocols/recordregistry.h"
#include "protocols/udpset.h"
#include "ui/config/protosetdlg.h"
#include "ui/kit/lockerbutton.h"
#include "ui/kit/lockerwidget.h"
#include "ui/main/registertype.h"

namespace {

// A page with two number fields and a record of its own.
class TwoFieldPage : public DevSetWidget {
public:
    explicit TwoFieldPage(QWidget* parent = nullptr, bool scroll = false)
        : DevSetWidget(3, parent, scroll)
    {
        auto* form = new QFormLayout;
        users = new NumberEdit("用户数", 1, 999);
        atOnce = new NumberEdit("并发用户数", 1, 30);
        form->addRow("用户数:", users);
        form->addRow("并发用户数:", atOnce);
        if (innerPanel())
            setScrollLayout(form, 12);
        else
            setLayout(form);
        users->setValue(1);
        atOnce->setValue(1);
    }
    QVariant resultData() override { return users->value() * 100 + atOnce->value(); }

    NumberEdit* users;
    NumberEdit* atOnce;
};

void typeInto(NumberEdit* e, const QString& keys)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    if (!keys.isEmpty())
        QTest::keyClicks(e, keys);
}

TEST(DevSetWidget, HandsItsRecordOverOnEveryHideAfterTheFirstShow)
{
    TwoFieldPage page;
    QSignalSpy out(&page, &DevSetWidget::outputData);
    page.hide();
    EXPECT_EQ(out.count(), 0) << "a page never shown hands nothing over";

    page.show();
    page.users->setValue(7);
    page.atOnce->setValue(2);
    page.hide();
    page.show();
    page.hide();
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out[0][0].toInt(), 3);
    EXPECT_EQ(out[0][1].toInt(), 702);
}

TEST(DevSetWidget, ScrollingFormOfTwelveRowsAsksFor360Pixels)
{
    TwoFieldPage page(nullptr, true);
    QSignalSpy height(&page, &DevSetWidget::heightChanged);
    page.resize(400, 200);
    page.show();
    ASSERT_GE(height.count(), 1);
    EXPECT_EQ(height.last()[0].toInt(), 3);
    EXPECT_EQ(height.last()[1].toInt(), 360);
    EXPECT_EQ(page.innerPanel()->height(), 360);

    page.setStbHeight(90);
    EXPECT_EQ(height.last()[1].toInt(), 90);
    EXPECT_EQ(page.suitableHeight(), 90);
}

TEST(DevSetWidget, WheelMovesATallFormBy50AndLeavesAFittingOneAlone)
{
    auto wheel = [](QWidget* w, int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    TwoFieldPage tall(nullptr, true);
    tall.resize(400, 120);
    tall.show();
    QApplication::processEvents();
    ASSERT_TRUE(tall.verticalScrollBar()->isVisible());
    wheel(&tall, -120);
    EXPECT_EQ(tall.verticalScrollBar()->value(), 50);
    wheel(&tall, 120);
    wheel(&tall, 120);
    EXPECT_EQ(tall.verticalScrollBar()->value(), 0) << "clamped at the top";

    TwoFieldPage fits(nullptr, true);
    fits.resize(400, 600);
    fits.show();
    QApplication::processEvents();
    ASSERT_FALSE(fits.verticalScrollBar()->isVisible());
    wheel(&fits, -120);
    EXPECT_EQ(fits.verticalScrollBar()->value(), 0);
}

TEST(DevSetWidget, NameIsTheProtocolOfItsId)
{
    EXPECT_EQ(DevSetWidget(5).getName(), "Ethernet");
    EXPECT_EQ(DevSetWidget(10).getName(), "DHCPv4");
}

TEST(DevSetWidget, CheckInputNamesAndFocusesTheFirstBadField)
{
    TwoFieldPage page;
    page.show();
    QApplication::setActiveWindow(&page);

    QString err;
    EXPECT_TRUE(page.checkInput(err)) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());

    typeInto(page.atOnce, "31");
    page.users->setFocus();
    EXPECT_FALSE(page.checkInput(err));
    EXPECT_TRUE(err.contains("并发用户数")) << err.toStdString();
    EXPECT_TRUE(err.contains("30")) << err.toStdString();
    EXPECT_TRUE(page.atOnce->hasFocus());

    typeInto(page.users, "");
    EXPECT_FALSE(page.checkInput(err));
    EXPECT_TRUE(err.startsWith("用户数")) << err.toStdString();
    EXPECT_TRUE(page.users->hasFocus());

    // A field the operator cannot reach is not held against the page.
    typeInto(page.users, "5");
    page.atOnce->setEnabled(false);
    EXPECT_TRUE(page.checkInput(err)) << err.toStdString();
}

TEST(NumberEdit, TypedTextIsDigitsOnlyAndCheckedAgainstItsRange)
{
    struct Case {
        const char* keys;
        const char* shown;
        bool passes;
    };
    const Case cases[] = {
        {"0", "0", false},      {"1", "1", true},       {"30", "30", true},
        {"31", "31", false},    {"1000", "1000", false}, {"-", "", false},
        {"", "", false},        {"abc", "", false},     {"-5", "5", true},
        {" 1 2", "12", true},   {"99999999999999999999999", "99999999999999999999999", false},
    };
    NumberEdit edit("并发用户数", 1, 30);
    edit.show();
    for (const Case& c : cases) {
        typeInto(&edit, QString::fromUtf8(c.keys));
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown)) << c.keys;
        QString err;
        EXPECT_EQ(edit.check(err), c.passes) << c.keys;
        if (!c.passes) {
            EXPECT_EQ(err, edit.rangeMessage()) << c.keys;
        }
    }
    EXPECT_TRUE(edit.rangeMessage().contains("并发用户数"));
    EXPECT_TRUE(edit.rangeMessage().contains("1"));
    EXPECT_TRUE(edit.rangeMessage().contains("30"));
}

TEST(NumberEdit, KeepsAFileValueAboveTheRangeUntilTheOperatorChangesIt)
{
    NumberEdit edit("用户数", 1, 999);
    edit.show();
    QString err;
    edit.setValue(100000);
    EXPECT_EQ(edit.value(), 100000);
    EXPECT_TRUE(edit.check(err));

    typeInto(&edit, "100001");
    EXPECT_FALSE(edit.check(err));
    typeInto(&edit, "100000");
    EXPECT_TRUE(edit.check(err)) << "the value the file gave";

    // A value below the range is no file value to keep.
    edit.setValue(0);
    EXPECT_FALSE(edit.check(err));
    // A later value within range forgets the kept one.
    edit.setValue(5);
    typeInto(&edit, "100000");
    EXPECT_FALSE(edit.check(err));
}

TEST(RecordFromVariant, TakesTheRecordOrGivesADefault)
{
    tICMPSet icmp;
    icmp.data_len = 200;
    icmp.type = 0;
    tUdpSet udp;
    tDevSet dev;
    dev.user_count = 100000;
    dev.couser_count = 500;

    EXPECT_EQ(recordFromVariant<tICMPSet>(layerVariant(&icmp)).data_len, 200);
    EXPECT_EQ(recordFromVariant<tICMPSet>(layerVariant(&icmp)).type, 0);
    EXPECT_EQ(recordFromVariant<tICMPSet>(QVariant::fromValue(icmp)).data_len, 200);
    // Another kind of record, no pointer or nothing at all: the defaults.
    EXPECT_EQ(recordFromVariant<tICMPSet>(layerVariant(&udp)).data_len, 64);
    EXPECT_EQ(recordFromVariant<tICMPSet>(layerVariant(nullptr)).data_len, 64);
    EXPECT_EQ(recordFromVariant<tICMPSet>(QVariant()).data_len, 64);
    EXPECT_EQ(recordFromVariant<tICMPSet>(QVariant(5)).data_len, 64);

    const tDevSet back = recordFromVariant<tDevSet>(QVariant::fromValue(dev));
    EXPECT_EQ(back.user_count, 100000);
    EXPECT_EQ(back.couser_count, 500);
    EXPECT_EQ(recordFromVariant<tDevSet>(QVariant::fromValue(tProtoSet(7))).user_count, 1);
    EXPECT_EQ(recordFromVariant<tProtoSet>(QVariant::fromValue(tProtoSet(7))).proto, 7);
    EXPECT_EQ(recordFromVariant<tProtoSet>(QVariant()).proto, tProtoSet().proto);
}

// Step 4 of the wizard as large as on a 1024x768 screen: each section, opened by a
// click on its header, shows every row of its form, without a bar, when the step has
// room for it (the rows of 30 pixels a page counted fell short of notes and margins,
// and its last rows hid under a bar above empty space).
TEST(LayerPages, EveryOpenedSectionShowsItsWholeForm)
{
    registerType();
    protocols::registerRecords();
    struct Case {
        unsigned short proto;
        int users;  // several users show the notes of what each one sends
    };
    const Case cases[] = {{PROTO_ARP, 1},  {PROTO_ARP, 3},  {PROTO_ICMP, 3},  {PROTO_UDP, 3},
                          {PROTO_DHCPV4, 1}, {PROTO_PPPOE, 1}, {PROTO_IGMP, 3}};
    int roomy = 0, custom = 0;
    for (const Case& c : cases) {
        auto project = std::make_shared<ProjectSet>(
            tPortSet(tHostSet("localhost", "", "", 0), 0, "veth-fit", "veth-fit"));
        project->setProto(tProtoSet(c.proto));
        tDevSet dev;
        dev.user_count = c.users;
        project->setDev(dev);
        ProtoSetDlg step;
        step.setData(QVariant::fromValue(project));
        step.resize(860, 690);
        step.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&step));
        auto* locker = step.findChild<LockerWidget*>();
        ASSERT_TRUE(locker);
        for (int k = 0; k < step.pageCount(); ++k) {
            DevSetWidget* page = step.indexWidget(k);
            const std::string where = std::to_string(c.proto) + "/" + std::to_string(c.users) + " users: " +
                                      page->getName().toStdString();
            if (!page->isVisible())
                QTest::mouseClick(locker->button(k), Qt::LeftButton);
            QApplication::processEvents();
            ASSERT_TRUE(page->isVisible()) << where;
            QWidget* form = page->innerPanel();
            ASSERT_TRUE(form) << where;
            ASSERT_GE(form->height(), form->layout()->totalMinimumSize().height()) << where;
            int room = locker->height();
            for (int b = 0; b < step.pageCount(); ++b)
                room -= locker->button(b)->height();
            if (page->wholeHeight() <= room) {
                ++roomy;
                EXPECT_FALSE(page->verticalScrollBar()->isVisible()) << where << ": a bar with room for the form";
                EXPECT_GE(page->viewport()->height(), form->height()) << where << ": the form's last rows out of view";
            }
            // A row shown while the section is open: UDP's payload editor for Custom
            // (it was squeezed into the rows the form had without it).
            for (QComboBox* kind : form->findChildren<QComboBox*>()) {
                if (kind->findText("Custom") < 0 || kind->findText("Dns") < 0)
                    continue;
                kind->setCurrentIndex(kind->findText("Custom"));
                QApplication::processEvents();
                EXPECT_GE(form->height(), form->layout()->totalSizeHint().height()) << where << " with Custom";
                EXPECT_FALSE(page->verticalScrollBar()->isVisible()) << where << " with Custom";
                ++custom;
            }
        }
    }
    EXPECT_GE(roomy, 12) << "the sections with room for their form";
    EXPECT_EQ(custom, 2) << "UDP's payload kinds, in the UDP and DHCP devices";
}

TEST(LayerPages, AFactoryRegisteredForANumberMakesItsPage)
{
    const unsigned short fake = 200;
    EXPECT_FALSE(hasLayerPage(fake));
    EXPECT_EQ(createLayerPage(fake, nullptr), nullptr);
    EXPECT_EQ(createLayerPage(PROTO_TCP, nullptr), nullptr);

    registerLayerPage(fake, [](QWidget* parent) { return new DevSetWidget(200, parent); });
    QWidget owner;
    DevSetWidget* page = createLayerPage(fake, &owner);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getDevID(), 200);
    EXPECT_EQ(page->parent(), &owner);
    EXPECT_TRUE(hasLayerPage(fake));
    const auto numbers = layerPageNumbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), fake), numbers.end());

    // A second registration replaces the first.
    registerLayerPage(fake, [](QWidget* parent) { return new DevSetWidget(201, parent); });
    std::unique_ptr<DevSetWidget> second(createLayerPage(fake, nullptr));
    EXPECT_EQ(second->getDevID(), 201);

    unregisterLayerPage(fake);
    EXPECT_EQ(createLayerPage(fake, nullptr), nullptr);
}

}  // namespace
