// The shared pieces of the layer pages: the stepping row, the code combo, the
// automatic field, the strict address edits, hexadecimal numbers and the text bounded
// in UTF-8 bytes, driven by typed keys and checked through a page's input check.
#include "ui/config/addressedit.h"
#include "ui/config/autofield.h"
#include "ui/config/bytesedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/devsetwidget.h"
#include "ui/config/numberedit.h"
#include "ui/config/steprow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>

#include "records/ipaddr.h"
#include "records/macaddr.h"
#include "records/stepvalue.h"
#include "ui/pagedriver.h"

namespace {

// A page holding one stepping row, checked the way the wizard checks a page.
struct RowPage {
    DevSetWidget page{5, nullptr, true};
    StepRow* row;
    RowPage(const QString& field, StepRow::Kind kind)
    {
        auto* grid = new QGridLayout;
        row = new StepRow(field, kind, page.innerPanel());
        row->place(grid, 0, 0, 2, 2);
        page.setScrollLayout(grid, 2);
        page.show();
    }
    QString refusal()
    {
        QString err;
        return page.checkInput(err) ? QString() : err;
    }
};

TEST(StepRow, ShowsTheStepsSignAsItsModeAndEnablesStepAndCountOnlyWhileStepping)
{
    struct Case {
        int step, count;
        int mode;
        const char* stepText;
    } cases[] = {
        {0, 1, 0, "0"},
        {2, 5, 1, "2"},
        {-1, 10, 2, "1"},
        {INT_MIN, 3, 2, "2147483648"},  // |INT_MIN| does not fit 32 bits
        {INT_MAX, 0, 1, "2147483647"},
    };
    for (const Case& c : cases) {
        RowPage p("ID", StepRow::Integer);
        p.row->setRange(0, 65535, true);
        tIntGroup g(7);
        g.step = c.step;
        g.count = c.count;
        p.row->setValue(g);
        EXPECT_EQ(p.row->modeCombo()->currentIndex(), c.mode) << c.step;
        EXPECT_EQ(p.row->stepEdit()->text(), c.stepText);
        EXPECT_EQ(p.row->countEdit()->text(), QString::number(c.count));
        EXPECT_EQ(p.row->stepEdit()->isEnabled(), c.mode != 0);
        EXPECT_EQ(p.row->countEdit()->isEnabled(), c.mode != 0);
        // Untouched, the row leaves the value as it was and passes the check.
        tIntGroup back(99);
        back.step = 12345;
        back.count = 54321;
        tIntGroup same = g;
        p.row->apply(same);
        EXPECT_EQ(same, g) << c.step;
        EXPECT_EQ(p.refusal(), QString()) << c.step;
    }
}

TEST(StepRow, StoresWhatTheOperatorTypedAndKeepsTheCountInEveryMode)
{
    RowPage p("TTL", StepRow::Integer);
    p.row->setRange(0, 255);
    tIntGroup g(64);
    p.row->setValue(g);

    typeInto(p.row->numberEdit(), "100");
    chooseItem(p.row->modeCombo(), 2);
    EXPECT_TRUE(p.row->stepEdit()->isEnabled());
    typeInto(p.row->stepEdit(), "3");
    typeInto(p.row->countEdit(), "20");
    tIntGroup out(64);
    p.row->apply(out);
    EXPECT_EQ(out.value, 100u);
    EXPECT_EQ(out.step, -3);
    EXPECT_EQ(out.count, 20);
    EXPECT_EQ(p.refusal(), QString());

    chooseItem(p.row->modeCombo(), 0);
    EXPECT_FALSE(p.row->stepEdit()->isEnabled());
    EXPECT_FALSE(p.row->countEdit()->isEnabled());
    tIntGroup fixed(64);
    p.row->apply(fixed);
    EXPECT_EQ(fixed.step, 0);
    EXPECT_EQ(fixed.count, 20) << "the typed count stays under 固定";
}

TEST(StepRow, KeepsAStoredINT_MINStepAndCountZeroUntilChanged)
{
    RowPage p("ID", StepRow::Integer);
    p.row->setRange(0, 65535, true);
    tIntGroup g(1);
    g.step = INT_MIN;
    g.count = 0;
    p.row->setValue(g);
    EXPECT_EQ(p.refusal(), QString());
    // Typing the same step again is a change: stepping with count 0 is refused.
    typeInto(p.row->stepEdit(), "2");
    EXPECT_TRUE(p.refusal().contains("循环数")) << p.refusal().toStdString();
    EXPECT_TRUE(p.refusal().contains("ID"));
    typeInto(p.row->countEdit(), "4");
    EXPECT_EQ(p.refusal(), QString());
    tIntGroup out = g;
    p.row->apply(out);
    EXPECT_EQ(out.step, -2);
    EXPECT_EQ(out.count, 4);
}

TEST(StepRow, RefusesAChangedRowWhoseUsersLeaveTheFieldsRange)
{
    struct Case {
        const char* what;
        StepRow::Kind kind;
        qint64 lo, hi;
        bool wraps;
        const char* value;
        int mode;
        const char* step;
        const char* count;
        bool refused;
    } cases[] = {
        {"VLAN id past 4095", StepRow::Integer, 0, 4095, false, "4000", 1, "100", "2", true},
        {"VLAN id to 4095 exactly", StepRow::Integer, 0, 4095, false, "4000", 1, "5", "20", false},
        {"port falling to 0", StepRow::Integer, 1, 65535, false, "10", 2, "5", "3", true},
        {"port falling to 1", StepRow::Integer, 1, 65535, false, "11", 2, "5", "3", false},
        {"identifier may wrap", StepRow::Integer, 0, 65535, true, "65535", 1, "1", "100", false},
        {"base above the range", StepRow::Integer, 0, 255, false, "300", 0, "0", "1", true},
        {"count 0 while stepping", StepRow::Integer, 0, 255, false, "1", 1, "1", "0", true},
        {"count 0 under 固定 is no stepping", StepRow::Integer, 0, 255, false, "1", 0, "1", "0", false},
        {"address past 255.255.255.255", StepRow::IPv4, 0, 0, false, "255.255.255.250", 1, "1", "10",
         true},
        {"address below 0.0.0.0", StepRow::IPv4, 0, 0, false, "0.0.0.3", 2, "1", "5", true},
        {"address fits", StepRow::IPv4, 0, 0, false, "198.51.100.20", 1, "1", "3", false},
        {"address typo", StepRow::IPv4, 0, 0, false, "198.51.100", 0, "0", "1", true},
        {"MAC past its last four bytes", StepRow::Mac, 0, 0, false, "00:11:ff:ff:ff:ff", 1, "1", "2",
         true},
        {"MAC fits", StepRow::Mac, 0, 0, false, "00-11-22-33-44-55", 2, "1", "10", false},
        {"MAC typo", StepRow::Mac, 0, 0, false, "1:2:3:4:5:6", 0, "0", "1", true},
    };
    for (const Case& c : cases) {
        RowPage p("字段", c.kind);
        if (c.kind == StepRow::Integer) {
            p.row->setRange(c.lo, c.hi, c.wraps);
            p.row->setValue(tIntGroup(1));
        } else if (c.kind == StepRow::IPv4) {
            p.row->setValue(tIpAddr("10.0.0.1", 0, 1));
        } else {
            p.row->setValue(tMacAddr("00:00:00:00:00:01", 0, 1));
        }
        typeInto(static_cast<QLineEdit*>(p.row->valueEdit()), c.value);
        chooseItem(p.row->modeCombo(), c.mode);
        if (c.mode != 0) {
            typeInto(p.row->stepEdit(), c.step);
            typeInto(p.row->countEdit(), c.count);
        }
        const QString err = p.refusal();
        EXPECT_EQ(!err.isEmpty(), c.refused) << c.what << ": " << err.toStdString();
        if (c.refused) {
            EXPECT_TRUE(err.contains("字段")) << c.what;
        }
    }
}

TEST(StepRow, StoresTypedAddressesNormalisedAndKeepsUntouchedOnesAsStored)
{
    RowPage ip("源地址", StepRow::IPv4);
    tIpAddr odd(" 10.0.0.2", 3, 4);  // a stored text the strict parser refuses
    ip.row->setValue(odd);
    EXPECT_EQ(ip.refusal(), QString());
    tIpAddr back = odd;
    ip.row->apply(back);
    EXPECT_EQ(back, odd);

    typeInto(ip.row->addressEdit(), " 198.51.100.7 ");
    tIpAddr typed = odd;
    ip.row->apply(typed);
    EXPECT_EQ(typed.text(), "198.51.100.7");
    EXPECT_EQ(typed.step, 3);
    EXPECT_EQ(typed.count, 4);

    RowPage mac("源MAC", StepRow::Mac);
    tMacAddr m("00:00:00:00:00:25", -1, 10);
    mac.row->setValue(m);
    EXPECT_EQ(mac.row->modeCombo()->currentIndex(), 2);
    typeInto(mac.row->addressEdit(), "02-00-5e-10-00-01");
    tMacAddr typedMac = m;
    mac.row->apply(typedMac);
    EXPECT_EQ(typedMac.addr(0), tMacAddr("02:00:5E:10:00:01", 0, 1).addr(0));
    EXPECT_EQ(typedMac.step, -1);
    EXPECT_EQ(typedMac.count, 10);
}

TEST(StepRow, ADisabledRowIsNotCheckedAndEnablesNoPart)
{
    RowPage p("Vlan", StepRow::Integer);
    p.row->setRange(0, 4095);
    tIntGroup g(1);
    g.step = 1;
    g.count = 2;
    p.row->setValue(g);
    typeInto(p.row->numberEdit(), "5000");
    p.row->setRowEnabled(false);
    EXPECT_FALSE(p.row->numberEdit()->isEnabled());
    EXPECT_FALSE(p.row->modeCombo()->isEnabled());
    EXPECT_FALSE(p.row->stepEdit()->isEnabled());
    EXPECT_EQ(p.refusal(), QString());
    p.row->setRowEnabled(true);
    EXPECT_TRUE(p.row->stepEdit()->isEnabled());
    EXPECT_TRUE(p.refusal().contains("Vlan"));
}

TEST(CodeCombo, SelectsByValueAndKeepsAValueTheListDoesNotHold)
{
    CodeCombo types(CodeCombo::Hex, 4, {{0x0800, "IPv4"}, {0x0806, "ARP"}});
    EXPECT_EQ(types.itemText(0), "0x0800 (IPv4)");
    types.setValue(0x0806);
    EXPECT_EQ(types.currentIndex(), 1);
    types.setValue(0x1234);
    EXPECT_EQ(types.count(), 3);
    EXPECT_EQ(types.currentText(), "0x1234");
    EXPECT_EQ(types.value(), 0x1234u);
    types.setValue(0x9999);  // one extra item, reused
    EXPECT_EQ(types.count(), 3);
    EXPECT_EQ(types.value(), 0x9999u);
    types.setValue(0x0800);
    EXPECT_EQ(types.value(), 0x0800u);

    CodeCombo pri(CodeCombo::Decimal, 0, {{0, "Best Effort"}, {7, "Network Control"}});
    EXPECT_EQ(pri.itemText(1), "7 (Network Control)");
    pri.setValue(9);
    EXPECT_EQ(pri.value(), 9u);
    EXPECT_EQ(pri.currentText(), "9");
    CodeCombo ports(CodeCombo::Decimal, 2, {{53, "Dns"}});
    ports.addSpecial("Custom (>1024)", 1024);
    EXPECT_EQ(ports.itemText(1), "Custom (>1024)");
    ports.setValue(1024);
    EXPECT_EQ(ports.currentIndex(), 1);
    EXPECT_EQ(ports.extraIndex(), -1);
    CodeCombo small(CodeCombo::Hex, 2, {{0x11, "Query"}});
    EXPECT_EQ(small.itemText(0), "0x11 (Query)");
    EXPECT_FALSE(small.isEditable());
}

TEST(AutoField, TheBoxDecidesTheEditAndUntouchedValuesComeBack)
{
    QWidget panel;
    AutoField f("校验和", 0, 0xffff, 16, &panel);
    EXPECT_FALSE(f.box()->isEnabled());
    f.setData(0x1a2b, false);
    EXPECT_EQ(f.edit()->text(), "1a2b");
    EXPECT_TRUE(f.edit()->isEnabled());
    EXPECT_EQ(f.value(), 0x1a2b);
    EXPECT_FALSE(f.isAuto());
    panel.show();
    typeInto(f.edit(), "ffff");
    EXPECT_EQ(f.value(), 0xffff);
    typeInto(f.edit(), "10000");
    QString err;
    EXPECT_FALSE(f.edit()->check(err));
    EXPECT_TRUE(err.contains("校验和")) << err.toStdString();
    // A stored value beyond the range stays while untouched, with the flag.
    AutoField total("总长度", 0, 65535, 10, &panel);
    total.setData(70000, true);
    EXPECT_FALSE(total.edit()->isEnabled());
    EXPECT_TRUE(total.edit()->check(err));
    EXPECT_EQ(total.value(), 70000);
    EXPECT_TRUE(total.isAuto());
}

TEST(NumberEdit, ReadsHexadecimalAndKeepsAnUntouchedValueBelowItsRangeWhenAsked)
{
    NumberEdit hex("TPID", 0, 0xffff, nullptr);
    hex.setBase(16);
    hex.show();
    typeInto(&hex, "88a8g");
    EXPECT_EQ(hex.text(), "88a8") << "no non-hex digit gets in";
    EXPECT_EQ(hex.value(), 0x88a8);
    QString err;
    typeInto(&hex, "12345");
    EXPECT_FALSE(hex.check(err));
    EXPECT_TRUE(err.contains("ffff"));

    NumberEdit port("源端口", 1024, 65535, nullptr);
    port.setKeepUntouched(true);
    port.setValue(123);
    EXPECT_TRUE(port.check(err)) << "a stored low port is kept";
    port.show();
    typeInto(&port, "123");
    EXPECT_TRUE(port.check(err)) << "the same text is the stored value";
    typeInto(&port, "124");
    EXPECT_FALSE(port.check(err));
    typeInto(&port, "65536");
    EXPECT_FALSE(port.check(err)) << "would put port 0 on the wire";
}

TEST(AddressEdit, TakesOnlyWhatTheStrictParsersTake)
{
    struct Case {
        AddressEdit::Kind kind;
        const char* typed;
        const char* normalized;  // empty: refused
    } cases[] = {
        {AddressEdit::IPv4, " 10.0.0.2 ", "10.0.0.2"},
        {AddressEdit::IPv4, "1.2.3", ""},
        {AddressEdit::IPv4, "256.1.1.1", ""},
        {AddressEdit::IPv4, "010.0.0.1", "10.0.0.1"},
        {AddressEdit::IPv4, "10", ""},
        {AddressEdit::IPv4, "", ""},
        {AddressEdit::Mac, "00-11-22-33-44-55", "00:11:22:33:44:55"},
        {AddressEdit::Mac, "aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF"},
        {AddressEdit::Mac, "1:2:3:4:5:6", ""},
        {AddressEdit::Mac, "00:11-22:33:44:55", ""},
    };
    for (const Case& c : cases) {
        AddressEdit e("目的地址", c.kind);
        e.setAddress("192.0.2.1");
        e.show();
        typeInto(&e, c.typed);
        QString err;
        QWidget* focus = nullptr;
        const bool ok = e.checkField(err, focus);
        EXPECT_EQ(ok, *c.normalized != 0) << c.typed;
        EXPECT_EQ(e.normalized(), QString(c.normalized)) << c.typed;
        if (!ok) {
            EXPECT_TRUE(err.contains("目的地址")) << c.typed;
            EXPECT_EQ(focus, &e);
        }
    }
    // Letters never get into an IPv4 edit: "0x0a.0.0.1" arrives as "00.0.0.1".
    AddressEdit ip("源地址", AddressEdit::IPv4);
    ip.show();
    typeInto(&ip, "0x0a.0.0.1");
    EXPECT_EQ(ip.text(), "00.0.0.1");
}

TEST(BytesTextEdit, RefusesInputPastItsByteLimitAndShowsTheCount)
{
    QWidget panel;
    BytesTextEdit e(10, &panel);
    panel.show();
    e.setFocus();
    QTest::keyClicks(&e, "abc");
    typeText(&e, "中文");  // 3 bytes each: 9 in all
    EXPECT_EQ(e.toPlainText(), "abc中文");
    typeText(&e, "字");  // would make 12
    EXPECT_EQ(e.toPlainText(), "abc中文");
    QTest::keyClicks(&e, "d");
    EXPECT_EQ(e.toPlainText(), "abc中文d");
    EXPECT_EQ(e.countLabel()->text(), "已用 10/10 字节");
    QTest::keyClicks(&e, "e");
    EXPECT_EQ(e.toPlainText(), "abc中文d");

    QString line("ab");
    int pos = 0;
    Utf8BytesValidator v(4);
    EXPECT_EQ(v.validate(line, pos), QValidator::Acceptable);
    QString tooLong("中文");
    EXPECT_EQ(v.validate(tooLong, pos), QValidator::Invalid);
}

}  // namespace
