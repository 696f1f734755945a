// The DHCP layer page: every record comes back as it went in (and loads back from its
// stored image), the header, address and option edits store what the operator typed,
// and what does not fit the record or the wire is refused with the field named.
#include "ui/config/dhcppage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/tablebox.h"
#include "ui/kit/tablewidget.h"
#include "ui/pagedriver.h"
#include "ui/tablecells.h"

namespace {

tMagicOpt bytesOpt(unsigned short code, const std::vector<unsigned char>& bytes)
{
    tMagicOpt o(code, bytes.data(), int(bytes.size()));
    o.hex = 1;
    return o;
}

tMagicOpt textOpt(unsigned short code, const char* text)
{
    tMagicOpt o;
    o.code = code;
    o.setText(text, false);
    return o;
}

tDHCPSet roundTrip(const tDHCPSet& in)
{
    DhcpDev page;
    page.setData(layerVariant(&in));
    QString err;
    EXPECT_TRUE(page.checkInput(err)) << err.toStdString();
    return recordFromVariant<tDHCPSet>(page.resultData());
}

// The page's edits in creation order with their field names.
template <class T>
T* child(QWidget& page, const QString& field)
{
    for (T* e : page.findChildren<T*>())
        if (e->fieldName() == field)
            return e;
    return nullptr;
}

QString refusal(DevSetWidget& page)
{
    QString err;
    return page.checkInput(err) ? QString() : err;
}

}  // namespace

TEST(DhcpPage, EveryRecordComesBackAsItWentInAndLoadsFromItsImage)
{
    struct Case {
        const char* what;
        std::function<void(tDHCPSet&)> make;
    };
    const std::vector<Case> cases = {
        {"default", [](tDHCPSet&) {}},
        {"adapter addresses", [](tDHCPSet& d) { d = tDHCPSet("eth-none"); }},
        {"host name and client id",
         [](tDHCPSet& d) {
             d.addOption(textOpt(12, "zorta-e2e"));
             d.addOption(bytesOpt(61, {1, 0x02, 0, 0, 0, 0, 0x25}));
         }},
        {"unnamed codes",
         [](tDHCPSet& d) {
             d.addOption(textOpt(60, "vendor"));
             d.addOption(bytesOpt(81, {0, 0, 0, 'h'}));
             d.addOption(bytesOpt(200, {0xAB}));
         }},
        {"a 255-byte value", [](tDHCPSet& d) { d.addOption(bytesOpt(43, std::vector<unsigned char>(255, 0x5A))); }},
        {"16 options",
         [](tDHCPSet& d) {
             for (int k = 0; k < 16; ++k)
                 d.addOption(bytesOpt(static_cast<unsigned short>(100 + k), {static_cast<unsigned char>(k)}));
         }},
        {"a stepping option",
         [](tDHCPSet& d) {
             tMagicOpt o = bytesOpt(50, {198, 51, 100, 10});
             o.step = 1;
             o.count = 20;
             d.addOption(o);
         }},
        {"every header field",
         [](tDHCPSet& d) {
             d.op = 2;
             d.htype = 6;  // not in the list
             d.hlen = 255;
             d.hops = 7;
             d.xid = 0x89ABCDEF;
             d.secs = 65535;
             d.flags = 0x8001;
             d.giaddr = tIpAddr("198.51.100.1", -1, 5);
             d.chaddr = tMacAddr("02:00:00:00:00:01", 3, 100);
             const unsigned char pad[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF};
             std::memcpy(d.chaddr_pad, pad, 10);
             std::strcpy(d.sname, "boot.example");
             std::strcpy(d.file, "/srv/pxelinux.0");
         }},
        {"op 0 and htype 0", [](tDHCPSet& d) { d.op = 0; d.htype = 0; }},
    };
    for (const Case& c : cases) {
        tDHCPSet in;
        c.make(in);
        const tDHCPSet out = roundTrip(in);
        EXPECT_TRUE(out == in) << c.what;
        EXPECT_EQ(out.storeImage(), in.storeImage()) << c.what;
        const std::vector<uint8_t> image = out.storeImage();
        tDHCPSet loaded;
        std::string why;
        ASSERT_TRUE(loaded.loadImage(image.data(), image.size(), &why)) << c.what << ": " << why;
        EXPECT_TRUE(loaded == out) << c.what;
    }
}

TEST(DhcpPage, HeaderFieldsAsTheOperatorTypesThem)
{
    DhcpDev page;
    page.show();
    tDHCPSet in;
    in.xid = 0x89ABCDEF;
    in.flags = 0x8000;
    in.giaddr = tIpAddr("198.51.100.1", -1, 5);
    page.setData(layerVariant(&in));
    auto combos = page.findChildren<CodeCombo*>();
    ASSERT_GE(combos.size(), 2);
    CodeCombo* op = combos.at(0);
    EXPECT_EQ(op->currentText(), QString::fromUtf8("请求"));
    NumberEdit* xid = child<NumberEdit>(page, "xid");
    ASSERT_NE(xid, nullptr);
    EXPECT_EQ(xid->text(), "89abcdef");
    auto* broadcast = page.findChild<QCheckBox*>();
    EXPECT_TRUE(broadcast->isChecked());
    NumberEdit* reserved = child<NumberEdit>(page, "Reserved(15bit)");
    EXPECT_EQ(reserved->text(), "0");
    // The relay agent row: falling by 1 over 5 users.
    QComboBox* relayMode = nullptr;
    for (QComboBox* c : page.findChildren<QComboBox*>())
        if (c->count() == 3 && c->itemText(2) == QString::fromUtf8("递减") && c->currentIndex() == 2)
            relayMode = c;
    ASSERT_NE(relayMode, nullptr);

    chooseItem(op, 1);
    typeInto(xid, "1234abcd");
    QTest::keyClick(broadcast, Qt::Key_Space);  // the box is wider than its click area
    typeInto(reserved, "7fff");
    chooseItem(relayMode, 0);
    EXPECT_EQ(refusal(page), QString());
    const tDHCPSet out = recordFromVariant<tDHCPSet>(page.resultData());
    EXPECT_EQ(out.op, 2);
    EXPECT_EQ(out.xid, 0x1234ABCDu);
    EXPECT_EQ(out.flags, 0x7FFF);
    EXPECT_EQ(out.giaddr.step, 0);
    EXPECT_EQ(out.giaddr.count, 5);
}

TEST(DhcpPage, WhatDoesNotFitIsRefusedWithTheFieldNamed)
{
    struct Case {
        const char* field;
        QString keys;
        const char* named;
    };
    const std::vector<Case> cases = {
        // The record holds 15 reserved bits: the broadcast bit is not typed here.
        {"Reserved(15bit)", "8001", "Reserved"},
        {"Hlen", "256", "Hlen"},
        {"Hops", "300", "Hops"},
        {"second", "65536", "second"},
        {"xid", "", "xid"},
    };
    for (const Case& c : cases) {
        DhcpDev page;
        page.show();
        NumberEdit* e = child<NumberEdit>(page, c.field);
        ASSERT_NE(e, nullptr) << c.field;
        typeInto(e, c.keys);
        EXPECT_TRUE(refusal(page).contains(c.named)) << c.field << ": " << refusal(page).toStdString();
    }
    // Padding: ten bytes fit, eleven do not.
    DhcpDev page;
    page.show();
    QLineEdit* pad = nullptr;
    for (QLineEdit* e : page.findChildren<QLineEdit*>())
        if (e->text() == "00000000000000000000")
            pad = e;
    ASSERT_NE(pad, nullptr);
    typeInto(pad, "01 02 03 04 05 06 07 08 09 0a");
    EXPECT_EQ(refusal(page), QString());
    const tDHCPSet ten = recordFromVariant<tDHCPSet>(page.resultData());
    EXPECT_EQ(ten.chaddr_pad[9], 0x0A);
    typeInto(pad, "0102030405060708090a0b");
    EXPECT_TRUE(refusal(page).contains("Pading")) << refusal(page).toStdString();
    // The refused text leaves the record's padding whole.
    const tDHCPSet eleven = recordFromVariant<tDHCPSet>(page.resultData());
    EXPECT_EQ(std::memcmp(eleven.chaddr_pad, tDHCPSet().chaddr_pad, 10), 0);
}

TEST(DhcpPage, OptionsAreAddedEditedAndRemovedUpToSixteen)
{
    DhcpDev page;
    page.resize(900, 700);
    page.show();
    TableBox* box = page.optionBox();
    EXPECT_EQ(page.optionModel()->rowCount(), 0);
    EXPECT_FALSE(box->delButton()->isEnabled());
    clickOn(box->addButton());
    ASSERT_EQ(page.optionModel()->rowCount(), 1);
    EXPECT_EQ(page.optionModel()->index(0, 0).data().toString(), "0x0000 (Pad)");
    // Option 12 typed as text: the type from the combo, the hex box cleared, the value typed.
    TableCells cells(box->table());
    cells.choose(0, 0, 11);  // item 11 of the names is "Host Name"
    EXPECT_EQ(page.optionModel()->getOpts().at(0).code, 12);
    cells.toggle(0, 1);
    cells.type(0, 3, "zorta-e2e");
    const tDHCPSet one = recordFromVariant<tDHCPSet>(page.resultData());
    ASSERT_EQ(one.opt_count, 1);
    EXPECT_EQ(one.options[0].code, 12);
    EXPECT_EQ(one.options[0].hex, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(one.options[0].data), 9), "zorta-e2e");

    // The editor takes no 256th character.
    cells.type(0, 3, QString(256, 'x'));
    EXPECT_EQ(page.optionModel()->getOpts().at(0).length, 255);
    // Text that is no hexadecimal cannot become bytes: the box stays cleared, the row
    // unchanged, and the page names the column.
    QSignalSpy refused(&page, &DhcpDev::refused);
    cells.toggle(0, 1);
    EXPECT_FALSE(page.optionModel()->getOpts().at(0).hex);
    EXPECT_EQ(page.optionModel()->getOpts().at(0).length, 255);
    ASSERT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.at(0).at(0).toString().contains(QString::fromUtf8("十六进制")));
    bool shown = false;
    for (QLabel* l : page.findChildren<QLabel*>())
        shown = shown || l->text() == refused.at(0).at(0).toString();
    EXPECT_TRUE(shown) << "the refusal is shown on the page";

    for (int k = 1; k < 16; ++k)
        clickOn(box->addButton());
    EXPECT_EQ(page.optionModel()->rowCount(), 16);
    EXPECT_FALSE(box->addButton()->isEnabled());
    clickOn(box->addButton());
    EXPECT_EQ(page.optionModel()->rowCount(), 16);
    const tDHCPSet full = recordFromVariant<tDHCPSet>(page.resultData());
    EXPECT_EQ(full.opt_count, 16);

    // "-" removes the selected row.
    box->table()->setCurrentIndex(page.optionModel()->index(0, 0));
    EXPECT_TRUE(box->delButton()->isEnabled());
    clickOn(box->delButton());
    EXPECT_EQ(page.optionModel()->rowCount(), 15);
    EXPECT_TRUE(box->addButton()->isEnabled());
    EXPECT_EQ(page.optionModel()->getOpts().at(0).code, 0);
    const tDHCPSet fewer = recordFromVariant<tDHCPSet>(page.resultData());
    EXPECT_EQ(fewer.opt_count, 15);
    EXPECT_TRUE(fewer.options[15] == tMagicOpt());
}

TEST(DhcpPage, ServerNameAndBootFileAreShownAndReturned)
{
    tDHCPSet in;
    std::strcpy(in.sname, "srv");
    DhcpDev page;
    page.show();
    page.setData(layerVariant(&in));
    QLineEdit* sname = nullptr;
    for (QLineEdit* e : page.findChildren<QLineEdit*>())
        if (e->text() == "srv")
            sname = e;
    ASSERT_NE(sname, nullptr);
    typeInto(sname, QString::fromUtf8("服务器"));
    const tDHCPSet out = recordFromVariant<tDHCPSet>(page.resultData());
    EXPECT_STREQ(out.sname, "服务器");
    // 63 bytes fit; typing past them is not taken.
    typeInto(sname, QString(70, 'a'));
    EXPECT_EQ(sname->text().size(), 63);
}

TEST(DhcpPage, RegisteredForDhcpv4)
{
    std::unique_ptr<DevSetWidget> page(createLayerPage(10, nullptr));
    ASSERT_NE(dynamic_cast<DhcpDev*>(page.get()), nullptr);
    EXPECT_EQ(page->getName(), "DHCPv4");
}
