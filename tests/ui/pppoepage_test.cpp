// The PPPoE layer page: every record comes back as it went in and loads from its
// stored image, the authentication, header and tag edits store what was typed, and a
// name, password or tag the record cannot hold is refused with the field named.
#include "ui/config/pppoepage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ui/config/autofield.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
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

QLineEdit* nameEdit(PppoeSet& page, bool password)
{
    for (QLineEdit* e : page.findChildren<QLineEdit*>())
        if (!qobject_cast<NumberEdit*>(e) && (e->echoMode() == QLineEdit::Password) == password &&
            e->parentWidget() == page.innerPanel())
            return e;
    return nullptr;
}

// 21 three-byte characters: 63 bytes.
const QString kName63 = QString::fromUtf8("用户名称测试用户名称测试用户名称测试用户名");

}  // namespace

TEST(PppoePage, EveryRecordComesBackAsItWentInAndLoadsFromItsImage)
{
    struct Case {
        const char* what;
        std::function<void(tPPPoESet&)> make;
    };
    const std::vector<Case> cases = {
        {"default", [](tPPPoESet&) {}},
        {"code 0x65", [](tPPPoESet& p) { p.code = 0x65; }},
        {"code 0x00", [](tPPPoESet& p) { p.code = 0x00; }},
        {"code not listed", [](tPPPoESet& p) { p.code = 0x42; }},
        {"no authentication", [](tPPPoESet& p) { p.auth = 0; }},
        {"PAP", [](tPPPoESet& p) { p.auth = 1; }},
        {"CHAP", [](tPPPoESet& p) { p.auth = 2; }},
        {"an unknown kind", [](tPPPoESet& p) { p.auth = 7; }},
        {"a 63-byte name", [](tPPPoESet& p) { p.setName(kName63.toUtf8().constData()); }},
        {"an empty password", [](tPPPoESet& p) { p.setPassword(""); }},
        {"tag 0x0101 as text",
         [](tPPPoESet& p) {
             tMagicOpt t;
             t.code = 0x0101;
             t.setText("isp", false);
             p.addTag(t);
         }},
        {"16 tags",
         [](tPPPoESet& p) {
             for (int k = 0; k < 16; ++k) {
                 const unsigned char b = static_cast<unsigned char>(k);
                 p.addTag(tMagicOpt(static_cast<unsigned short>(0x0103), &b, 1));
             }
         }},
        {"a stepping session id", [](tPPPoESet& p) { p.session_id.value = 9; p.session_id.step = 1; p.session_id.count = 4; }},
        {"version and type 2", [](tPPPoESet& p) { p.version = 2; p.type = 2; }},
    };
    for (const Case& c : cases) {
        tPPPoESet in;
        c.make(in);
        PppoeSet page;
        page.setData(layerVariant(&in));
        const tPPPoESet out = recordFromVariant<tPPPoESet>(page.resultData());
        EXPECT_TRUE(out == in) << c.what;
        EXPECT_EQ(out.storeImage(), in.storeImage()) << c.what;
        const std::vector<uint8_t> image = out.storeImage();
        tPPPoESet loaded;
        std::string why;
        ASSERT_TRUE(loaded.loadImage(image.data(), image.size(), &why)) << c.what << ": " << why;
        EXPECT_TRUE(loaded == out) << c.what;
    }
}

TEST(PppoePage, ANewTemplateAndTheTagTableFollowingTheCode)
{
    PppoeSet page;
    page.show();
    EXPECT_EQ(page.authGroup()->checkedId(), 1);
    EXPECT_EQ(nameEdit(page, false)->text(), QString::fromUtf8(tPPPoESet().name));
    QLineEdit* password = nameEdit(page, true);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(numberEdit(page, QString::fromUtf8("版本"))->text(), "1");
    EXPECT_EQ(numberEdit(page, QString::fromUtf8("类型"))->text(), "1");
    EXPECT_EQ(numberEdit(page, QString::fromUtf8("会话ID"))->text(), "0");
    auto* code = page.findChild<CodeCombo*>();
    EXPECT_EQ(code->currentText(), "0x09 (PADI)");
    EXPECT_EQ(numberEdit(page, QString::fromUtf8("长度"))->text(), "0");
    EXPECT_FALSE(numberEdit(page, QString::fromUtf8("长度"))->isEnabled());
    auto* automatic = page.findChild<QCheckBox*>();
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_TRUE(page.tagBox()->table()->isEnabled());
    EXPECT_EQ(page.tagModel()->rowCount(), 0);

    clickOn(page.tagBox()->addButton());
    chooseItem(code, 0);  // 0x00, the session code
    EXPECT_FALSE(page.tagBox()->table()->isEnabled());
    chooseItem(code, 6);  // 0x19 PADR
    EXPECT_EQ(code->currentText(), "0x19 (PADR)");
    EXPECT_TRUE(page.tagBox()->table()->isEnabled());
    EXPECT_EQ(page.tagModel()->rowCount(), 1);
}

TEST(PppoePage, TypedAuthenticationHeaderAndTagsAreStored)
{
    PppoeSet page;
    page.resize(800, 700);
    page.show();
    clickOn(page.findChildren<QRadioButton*>().at(2));  // CHAP
    typeInto(nameEdit(page, false), "alice");
    typeInto(nameEdit(page, true), kName63);
    typeInto(numberEdit(page, QString::fromUtf8("会话ID")), "5");
    clickOn(page.tagBox()->addButton());
    clickOn(page.tagBox()->addButton());
    TableCells cells(page.tagBox()->table());
    cells.choose(0, 0, 1);  // 0x0101 Service-Name
    cells.toggle(0, 1);     // hex off
    EXPECT_TRUE(cells.type(0, 3, "abc"));
    ASSERT_EQ(refusal(page), QString());
    const tPPPoESet out = recordFromVariant<tPPPoESet>(page.resultData());
    EXPECT_EQ(out.auth, 2);
    EXPECT_STREQ(out.name, "alice");
    EXPECT_EQ(QString::fromUtf8(out.password), kName63);
    EXPECT_EQ(out.session_id.value, 5u);
    EXPECT_EQ(out.session_id.step, 0);
    EXPECT_EQ(out.session_id.count, 1);
    ASSERT_EQ(out.tag_count, 2);
    EXPECT_EQ(out.tags[0].code, 0x0101);
    EXPECT_EQ(out.tags[0].length, 3);
    EXPECT_EQ(out.tags[0].hex, 0);
    EXPECT_EQ(std::memcmp(out.tags[0].data, "abc", 3), 0);
    EXPECT_TRUE(out.tags[1] == tMagicOpt());

    // Loaded again, the session id shows 5.
    PppoeSet again;
    again.setData(layerVariant(&out));
    EXPECT_EQ(numberEdit(again, QString::fromUtf8("会话ID"))->text(), "5");
}

TEST(PppoePage, NamesPasswordsAndTagsBeyondTheRecordAreRefused)
{
    PppoeSet page;
    page.show();
    QLineEdit* password = nameEdit(page, true);
    // 22 Chinese characters are 66 bytes: the 22nd is not taken while typing ...
    typeInto(password, kName63 + QString::fromUtf8("码"));
    EXPECT_EQ(password->text(), kName63);
    // ... and text set past the limit some other way is refused with the field named.
    password->setText(kName63 + QString::fromUtf8("码"));
    EXPECT_TRUE(refusal(page).contains(QString::fromUtf8("密码"))) << refusal(page).toStdString();
    const tPPPoESet kept = recordFromVariant<tPPPoESet>(page.resultData());
    EXPECT_STREQ(kept.password, tPPPoESet().password);

    PppoeSet tags;
    tags.show();
    for (int k = 0; k < 16; ++k)
        clickOn(tags.tagBox()->addButton());
    EXPECT_EQ(tags.tagModel()->rowCount(), 16);
    EXPECT_FALSE(tags.tagBox()->addButton()->isEnabled());
    tags.onAddOpt(true);
    EXPECT_EQ(tags.tagModel()->rowCount(), 16);
    EXPECT_EQ(recordFromVariant<tPPPoESet>(tags.resultData()).tag_count, 16);
}

// A second Service-Name, Host-Uniq, AC-Cookie or Relay-Session-Id would be dropped
// before the wire: the page refuses it with the tag and both rows named.
TEST(PppoePage, ASecondTagThatTravelsOnceIsRefused)
{
    tPPPoESet rec;
    rec.addTag(tMagicOpt(tPPPoESet::TAG_HOST_UNIQ, "0102", true));
    rec.addTag(tMagicOpt(tPPPoESet::TAG_SERVICE_NAME, "", false));
    PppoeSet page;
    page.setData(layerVariant(&rec));
    page.resize(800, 700);
    page.show();
    ASSERT_EQ(refusal(page), QString());
    CodeCombo* code = nullptr;
    for (CodeCombo* c : page.findChildren<CodeCombo*>())
        if (c->parentWidget() == page.innerPanel())
            code = c;
    ASSERT_TRUE(code);
    struct Case {
        int item;  // of the type combo
        const char* name;
        int first, second;  // the rows named
    } cases[] = {{1, "Service-Name", 2, 3}, {3, "Host-Uniq", 1, 3}, {4, "AC-Cookie", 3, 4}, {10, "Relay-Session-Id", 3, 4}};
    for (const Case& c : cases) {
        clickOn(page.tagBox()->addButton());
        clickOn(page.tagBox()->addButton());
        TableCells cells(page.tagBox()->table());
        cells.choose(2, 0, c.item);
        cells.choose(3, 0, c.item);
        ASSERT_EQ(page.tagModel()->index(3, 0).data().toString().section(' ', 1), QString("(%1)").arg(c.name));
        EXPECT_TRUE(cells.type(3, 3, "7a6f72"));
        const QString why = refusal(page);
        EXPECT_TRUE(why.contains(c.name)) << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8("第%1行和第%2行").arg(c.first).arg(c.second))) << why.toStdString();
        // In a session frame no tag travels, and one row of each is fine.
        chooseItem(code, 0);
        EXPECT_EQ(refusal(page), QString()) << c.name;
        chooseItem(code, 2);
        page.tagModel()->delOption(3);
        page.tagModel()->delOption(2);
        EXPECT_EQ(refusal(page), QString()) << c.name;
    }
}

TEST(PppoePage, RegisteredForPppoe)
{
    std::unique_ptr<DevSetWidget> page(createLayerPage(12, nullptr));
    ASSERT_NE(dynamic_cast<PppoeSet*>(page.get()), nullptr);
    EXPECT_EQ(page->getName(), "PPPoE");
}
