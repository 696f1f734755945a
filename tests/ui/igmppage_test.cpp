// The IGMP layer page: every record comes back as it went in (the stored image
// carries neither query sources nor group records), the two faces follow the type
// and are both filled, typed records and sources are checked, and values the record
// or the wire cannot hold are refused with the field named.
#include "ui/config/igmppage.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "ui/config/addressedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/config/tablebox.h"
#include "ui/kit/tablewidget.h"
#include "ui/pagedriver.h"
#include "ui/tablecells.h"

namespace {

QString refusal(DevSetWidget& page)
{
    QString err;
    return page.checkInput(err) ? QString() : err;
}

NumberEdit* numberEdit(QWidget& page, const QString& field)
{
    for (NumberEdit* e : page.findChildren<NumberEdit*>())
        if (e->fieldName() == field)
            return e;
    return nullptr;
}

QCheckBox* box(QWidget& page, const QString& text)
{
    for (QCheckBox* b : page.findChildren<QCheckBox*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

tGroupRecord groupRecord(unsigned char type, const char* group, std::initializer_list<const char*> sources = {})
{
    tGroupRecord r(type, tIpAddr(group, 0, 1));
    for (const char* s : sources)
        r.AddSource(s);
    return r;
}

tIGMPSet v3Report()
{
    tIGMPSet s;
    s.type = tIGMPSet::V3Report;
    s.group.version = 3;
    s.group.group = tIpAddr("239.1.2.3", 0, 1);
    s.records = {groupRecord(4, "239.1.2.3"), groupRecord(1, "239.1.2.4", {"198.51.100.7", "198.51.100.8"}),
                 groupRecord(6, "0.0.0.0", {"198.51.100.9"})};
    s.records[2].aux = "aux";
    return s;
}

}  // namespace

TEST(IgmpPage, EveryRecordComesBackAsItWentInAndLoadsFromItsImage)
{
    struct Case {
        const char* what;
        std::function<void(tIGMPSet&)> make;
    };
    const std::vector<Case> cases = {
        {"default general query", [](tIGMPSet&) {}},
        {"v3 report for 239.1.2.3 with 3 records", [](tIGMPSet& s) { s = v3Report(); }},
        {"version-1 query", [](tIGMPSet& s) { s.group.version = 1; s.max_resp = 0; }},
        {"v2 report stepping down",
         [](tIGMPSet& s) {
             s.type = tIGMPSet::V2Report;
             s.group.group = tIpAddr("239.1.2.200", -2, 7);
         }},
        {"v3 query with sources",
         [](tIGMPSet& s) {
             s.group.version = 3;
             s.group.s_flag = 1;
             s.group.qrv = 7;
             s.group.qqic = 255;
             s.group.sources = {tIpAddr("198.51.100.1", 0, 1), tIpAddr("198.51.100.2", 0, 1)};
         }},
        {"a type not listed", [](tIGMPSet& s) { s.type = 0x30; s.group.group = tIpAddr("239.0.0.1", 0, 1); }},
        {"the notification flag and a checksum", [](tIGMPSet& s) { s.reserved = 1; s.checksum = 0x1234; }},
        {"leave", [](tIGMPSet& s) { s.type = tIGMPSet::LeaveGroup; s.group.group = tIpAddr("239.1.2.3", 0, 1); }},
    };
    for (const Case& c : cases) {
        tIGMPSet in;
        c.make(in);
        IgmpSet page;
        page.setData(layerVariant(&in));
        EXPECT_EQ(refusal(page), QString()) << c.what;
        const tIGMPSet out = recordFromVariant<tIGMPSet>(page.resultData());
        EXPECT_TRUE(out == in) << c.what;
        EXPECT_EQ(out.storeImage(), in.storeImage()) << c.what;
        std::string why;
        EXPECT_TRUE(out.checkSet(why)) << c.what << ": " << why;
        // The image keeps neither the query's sources nor the records.
        const std::vector<uint8_t> image = out.storeImage();
        tIGMPSet loaded;
        ASSERT_TRUE(loaded.loadImage(image.data(), image.size(), &why)) << c.what << ": " << why;
        tIGMPSet expected = out;
        expected.group.sources.clear();
        expected.records.clear();
        EXPECT_TRUE(loaded == expected) << c.what;
    }
}

TEST(IgmpPage, ANewTemplateAndTheFacesFollowingTheType)
{
    IgmpSet page;
    page.show();
    auto* type = page.findChild<CodeCombo*>();
    EXPECT_EQ(type->currentText(), "0x11 (IGMP Membership Query)");
    EXPECT_EQ(numberEdit(page, QString::fromUtf8("最大查询时间"))->text(), "10");
    EXPECT_EQ(page.faces()->currentIndex(), 0);
    auto* step = page.findChild<StepRow*>();
    EXPECT_EQ(step->modeCombo()->currentText(), QString::fromUtf8("固定"));
    EXPECT_FALSE(step->stepEdit()->isEnabled());
    EXPECT_FALSE(step->countEdit()->isEnabled());
    EXPECT_FALSE(box(page, "Supress")->isEnabled());
    EXPECT_FALSE(numberEdit(page, "QRV")->isEnabled());
    EXPECT_FALSE(page.findChild<QPlainTextEdit*>()->isEnabled());

    typeInto(step->addressEdit(), "239.1.2.3");
    chooseItem(type, 4);  // 0x22
    EXPECT_EQ(page.faces()->currentIndex(), 1);
    clickOn(page.recordBox()->addButton());
    EXPECT_EQ(page.recordModel()->rowCount(), 1);
    chooseItem(type, 2);  // 0x16
    EXPECT_EQ(page.faces()->currentIndex(), 0);
    EXPECT_EQ(step->addressEdit()->text(), "239.1.2.3");
    EXPECT_EQ(page.recordModel()->rowCount(), 1);
}

TEST(IgmpPage, AV3ReportFillsBothFacesSoItsGroupStays)
{
    const tIGMPSet in = v3Report();
    IgmpSet page;
    page.show();
    page.setData(layerVariant(&in));
    EXPECT_EQ(page.faces()->currentIndex(), 1);
    EXPECT_EQ(page.recordModel()->rowCount(), 3);
    EXPECT_EQ(page.findChild<StepRow*>()->addressEdit()->text(), "239.1.2.3");
    // Removing the middle record keeps the other two in order.
    page.recordBox()->table()->setCurrentIndex(page.recordModel()->index(1, 1));
    clickOn(page.recordBox()->delButton());
    const tIGMPSet out = recordFromVariant<tIGMPSet>(page.resultData());
    ASSERT_EQ(out.records.size(), 2u);
    EXPECT_TRUE(out.records[0] == in.records[0]);
    EXPECT_TRUE(out.records[1] == in.records[2]);
    EXPECT_EQ(out.group.group.text(), "239.1.2.3");
}

TEST(IgmpPage, RecordsTypedIntoTheTable)
{
    IgmpSet page;
    page.resize(900, 600);
    page.show();
    chooseItem(page.findChild<CodeCombo*>(), 4);
    clickOn(page.recordBox()->addButton());
    clickOn(page.recordBox()->addButton());
    TableCells cells(page.recordBox()->table());
    for (int row : {0, 1}) {
        cells.choose(row, 1, 3);  // Change to Exclude
        EXPECT_TRUE(cells.type(row, 2, row == 0 ? "239.1.2.3" : " 239.1.2.4 "));
    }
    EXPECT_TRUE(cells.type(0, 3, "10.0.0.1; 10.0.0.2"));
    QSignalSpy refused(&page, &IgmpSet::refused);
    EXPECT_TRUE(cells.type(1, 3, "10.0.0"));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.at(0).at(0).toString().contains("10.0.0"));
    ASSERT_EQ(refusal(page), QString());
    const tIGMPSet out = recordFromVariant<tIGMPSet>(page.resultData());
    ASSERT_EQ(out.records.size(), 2u);
    EXPECT_EQ(out.records[0].type, tIGMPSet::CHANGE_TO_EXCLUDE_MODE);
    EXPECT_EQ(out.records[1].group.text(), "239.1.2.4");
    ASSERT_EQ(out.records[0].sources.size(), 2u);
    EXPECT_EQ(out.records[0].sources[1].text(), "10.0.0.2");
    EXPECT_TRUE(out.records[1].sources.empty());
}

TEST(IgmpPage, QueryFieldsAndSources)
{
    struct Case {
        const char* what;
        std::function<void(IgmpSet&)> act;
        const char* refusedWith;  // empty: stored
        std::function<void(const tIGMPSet&)> expect;
    };
    const std::vector<Case> cases = {
        {"stepping down by 2",
         [](IgmpSet& p) {
             auto* row = p.findChild<StepRow*>();
             typeInto(row->addressEdit(), "239.1.2.100");
             chooseItem(row->modeCombo(), 2);
             typeInto(row->stepEdit(), "2");
             typeInto(row->countEdit(), "5");
         },
         "", [](const tIGMPSet& s) { EXPECT_EQ(s.group.group.step, -2); EXPECT_EQ(s.group.group.count, 5); }},
        {"sources with empty parts",
         [](IgmpSet& p) {
             clickOn(box(p, QString::fromUtf8("支持版本3")));
             QTest::keyClicks(p.findChild<QPlainTextEdit*>(), "10.0.0.1;;10.0.0.2;");
         },
         "", [](const tIGMPSet& s) {
             ASSERT_EQ(s.group.sources.size(), 2u);
             EXPECT_EQ(s.group.version, 3);
         }},
        {"a source with a blank is trimmed",
         [](IgmpSet& p) {
             clickOn(box(p, QString::fromUtf8("支持版本3")));
             QTest::keyClicks(p.findChild<QPlainTextEdit*>(), "10.0.0.1; 10.0.0.2");
         },
         "", [](const tIGMPSet& s) {
             ASSERT_EQ(s.group.sources.size(), 2u);
             EXPECT_EQ(s.group.sources[1].text(), "10.0.0.2");
         }},
        {"a short source",
         [](IgmpSet& p) {
             clickOn(box(p, QString::fromUtf8("支持版本3")));
             QTest::keyClicks(p.findChild<QPlainTextEdit*>(), "10.0.0.1;10.0.0");
         },
         "10.0.0", nullptr},
        {"QRV 8",
         [](IgmpSet& p) {
             clickOn(box(p, QString::fromUtf8("支持版本3")));
             typeInto(numberEdit(p, "QRV"), "8");
         },
         "QRV", nullptr},
        {"QQIC 256",
         [](IgmpSet& p) {
             clickOn(box(p, QString::fromUtf8("支持版本3")));
             typeInto(numberEdit(p, "QQIC"), "256");
         },
         "QQIC", nullptr},
        {"a v3 report without records or a group to join",
         [](IgmpSet& p) { chooseItem(p.findChild<CodeCombo*>(), 4); }, "组记录", nullptr},
        {"a v3 report without records joins the typed group",
         [](IgmpSet& p) {
             typeInto(p.findChild<StepRow*>()->addressEdit(), "239.1.2.3");
             chooseItem(p.findChild<CodeCombo*>(), 4);
         },
         "", [](const tIGMPSet& s) {
             EXPECT_EQ(s.type, tIGMPSet::V3Report);
             EXPECT_TRUE(s.records.empty());
             EXPECT_EQ(s.group.group.text(), "239.1.2.3");
         }},
        {"a group that is no address",
         [](IgmpSet& p) { typeInto(p.findChild<StepRow*>()->addressEdit(), "239.1.2"); }, "多播地址", nullptr},
    };
    for (const Case& c : cases) {
        IgmpSet page;
        page.show();
        c.act(page);
        const QString why = refusal(page);
        if (*c.refusedWith) {
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.refusedWith))) << c.what << ": " << why.toStdString();
        } else {
            EXPECT_EQ(why, QString()) << c.what;
            c.expect(recordFromVariant<tIGMPSet>(page.resultData()));
        }
    }
}

TEST(IgmpPage, VersionsComeBackUnlessTheBoxIsChanged)
{
    tIGMPSet v1;
    v1.group.version = 1;
    IgmpSet page;
    page.show();
    page.setData(layerVariant(&v1));
    EXPECT_EQ(recordFromVariant<tIGMPSet>(page.resultData()).group.version, 1);

    tIGMPSet v3;
    v3.group.version = 3;
    v3.group.s_flag = 1;
    v3.group.qrv = 5;
    v3.group.sources = {tIpAddr("198.51.100.1", 0, 1)};
    page.setData(layerVariant(&v3));
    clickOn(box(page, QString::fromUtf8("支持版本3")));
    const tIGMPSet out = recordFromVariant<tIGMPSet>(page.resultData());
    // Unchecked: version 2, the disabled fields still stored.
    EXPECT_EQ(out.group.version, 2);
    EXPECT_EQ(out.group.s_flag, 1);
    EXPECT_EQ(out.group.qrv, 5);
    EXPECT_EQ(out.group.sources.size(), 1u);
}

TEST(IgmpPage, RecordsStopAtWhatOneFrameHolds)
{
    IgmpSet page;
    page.show();
    chooseItem(page.findChild<CodeCombo*>(), 4);
    // 24 + 8 + 8 x n <= 1500: 183 records without sources.
    int added = 0;
    while (page.recordBox()->addButton()->isEnabled() && added < 400) {
        clickOn(page.recordBox()->addButton());
        ++added;
    }
    EXPECT_EQ(added, 183);
    page.onAddOpt(true);
    EXPECT_EQ(page.recordModel()->rowCount(), 183);
}

TEST(IgmpPage, RegisteredForIgmp)
{
    std::unique_ptr<DevSetWidget> page(createLayerPage(13, nullptr));
    ASSERT_NE(dynamic_cast<IgmpSet*>(page.get()), nullptr);
    EXPECT_EQ(page->getName(), "IGMP");
}
