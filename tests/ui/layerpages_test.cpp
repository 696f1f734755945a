// The Ethernet, IPv4, ICMP, ARP and UDP layer pages: every record comes back exactly as
// it went in when nothing is touched, the operator's keys and clicks change what they
// should, and a value the wire cannot carry is refused with the field named, both on
// the page and in the wizard's step 4.
#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/adapterlookup.h"
#include "records/datasetlayer.h"
#include "ui/config/addressedit.h"
#include "ui/config/arppage.h"
#include "ui/config/autofield.h"
#include "ui/config/bytesedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/devadddlg.h"
#include "ui/config/devdevset.h"
#include "ui/config/devprotoset.h"
#include "ui/config/ethernetpage.h"
#include "ui/config/icmppage.h"
#include "ui/config/ipv4page.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/protoselectmodel.h"
#include "ui/config/protosetdlg.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/config/udppage.h"
#include "ui/kit/quimessagebox.h"
#include "ui/main/registertype.h"
#include "ui/pagedriver.h"
#include "utils/errcode.h"

namespace {

int fakeMac(const std::string&, unsigned char* out)
{
    const unsigned char mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    std::copy(mac, mac + 6, out);
    return 6;
}

std::string fakeIp(const std::string&) { return "198.51.100.40"; }

// Records made for an adapter take its addresses from this fake inventory.
struct AdapterScope {
    AdapterScope() { records::setAdapterLookup({fakeMac, fakeIp}); }
    ~AdapterScope() { records::useAdapterInventory(); }
};

class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerType(); }
};

// setData(record) -> resultData() gives the record back byte for byte, passes the
// page's own check untouched, and loads back from its own stored image.
template <class Page, class Rec>
void expectRoundTrip(const Rec& rec, const std::string& what)
{
    Page page;
    page.setData(layerVariant(&rec));
    page.show();
    QString err;
    EXPECT_TRUE(page.checkInput(err)) << what << ": " << err.toStdString();
    const QVariant out = page.resultData();
    ASSERT_EQ(out.userType(), qMetaTypeId<Rec>()) << what;
    const Rec back = out.value<Rec>();
    EXPECT_TRUE(back == rec) << what;
    EXPECT_EQ(back.storeImage(), rec.storeImage()) << what;
    Rec loaded;
    const std::vector<uint8_t> image = back.storeImage();
    ASSERT_TRUE(loaded.loadImage(image.data(), image.size())) << what;
    // Images carry no IPv4 options, so the image is what must come back whole.
    EXPECT_EQ(loaded.storeImage(), image) << what;
}

template <class T>
T stepped(T v, int step, int count)
{
    v.step = step;
    v.count = count;
    return v;
}

template <class Page, class Rec>
Rec result(Page& page)
{
    return page.resultData().template value<Rec>();
}

QString refusalOf(DevSetWidget& page)
{
    QString err;
    return page.checkInput(err) ? QString() : err;
}

int itemWithText(QComboBox* c, const QString& text)
{
    for (int i = 0; i < c->count(); ++i)
        if (c->itemText(i).contains(text))
            return i;
    return -1;
}

// ---- round trips --------------------------------------------------------------------

TEST_F(Pages, EthernetGivesBackEveryRecordItWasGiven)
{
    AdapterScope adapters;
    std::vector<std::pair<std::string, tEthernetSet>> rows;
    rows.push_back({"default", tEthernetSet()});
    rows.push_back({"adapter", tEthernetSet("veth-test")});
    tEthernetSet r;
    r.dst = stepped(r.dst, 1, 10);
    r.src = stepped(tMacAddr("00:11:22:33:44:55", 0, 1), -1, 10);
    rows.push_back({"MACs rising and falling", r});
    r = tEthernetSet();
    r.dst = stepped(r.dst, INT_MIN, 0);
    r.src = stepped(r.src, INT_MAX, 0);
    rows.push_back({"MAC step INT_MIN and count 0", r});
    r = tEthernetSet();
    r.setVlan(1);
    r.vlan[0].tpid = 0x88a8;
    r.vlan[0].priority = 7;
    r.vlan[0].dei = 1;
    r.vlan[0].id = stepped(tIntGroup(100), 2, 50);
    rows.push_back({"one tag rising", r});
    r.setVlan(2);
    r.vlan[1].tpid = 0x9999;
    r.vlan[1].priority = 9;
    r.vlan[1].dei = 3;
    r.vlan[1].id = stepped(tIntGroup(4095), -1, 4096);
    rows.push_back({"two tags, TPID 0x9999, priority 9, falling id", r});
    r.vlan[0].id = stepped(tIntGroup(5000), INT_MIN, 0);
    rows.push_back({"VLAN id beyond 4095 from a file, step INT_MIN, count 0", r});
    r = tEthernetSet();
    r.ether_type = 0x1234;
    r.vlan_extra = -1;
    r.fcs = 1;
    rows.push_back({"EtherType 0x1234, extra VLAN ffffffff, FCS", r});
    r = tEthernetSet();
    r.ether_type = 0x88f5;
    rows.push_back({"MACSEC,802.lah", r});
    for (const auto& row : rows)
        expectRoundTrip<EtherentSet>(row.second, row.first);
}

TEST_F(Pages, IPv4GivesBackEveryRecordItWasGiven)
{
    AdapterScope adapters;
    std::vector<std::pair<std::string, tIPv4Set>> rows;
    rows.push_back({"default", tIPv4Set()});
    rows.push_back({"adapter", tIPv4Set("veth-test")});
    tIPv4Set r;
    r.tos_mode = 1;
    r.tos = 0xb9;
    r.flags = 6;
    r.checksum = 0x1a2b;
    r.checksum_auto = 0;
    r.hdr_len_auto = 0;
    r.total_len = 1500;
    r.total_len_auto = 0;
    rows.push_back({"DSCP 0xb9, flags 6, checksum 0x1a2b, automatic flags off", r});
    r = tIPv4Set();
    r.tos_mode = 7;  // any non-zero mode is DSCP
    r.tos = 3;
    r.flags = 0xff;
    r.version = 6;
    r.auto_mac = 0;
    r.auto_ttl = 0;
    r.protocol = 1;
    rows.push_back({"odd mode, all flag bits, version 6, protocol 1", r});
    r = tIPv4Set();
    r.ident = stepped(tIntGroup(65535), 1, 1000);
    r.frag = stepped(tIntGroup(8191), -1, 5);
    r.ttl = stepped(tIntGroup(1), 1, 255);
    r.src = stepped(r.src, 2, 5);
    r.dst = stepped(r.dst, -2, 5);
    rows.push_back({"every stepped field rising or falling", r});
    r.ident = stepped(tIntGroup(0), INT_MIN, 0);
    r.frag = stepped(tIntGroup(0), 0, 0);
    r.ttl = stepped(tIntGroup(300), 0, 0);
    r.src = tIpAddr(" 10.0.0.2", INT_MIN, 0);
    r.dst = tIpAddr("010.0.0.1", INT_MAX, 7);
    rows.push_back({"step INT_MIN, count 0, texts the strict parser refuses", r});
    r = tIPv4Set();
    r.options.push_back(tMagicOpt(7, "0102", true));
    rows.push_back({"options are kept", r});
    for (const auto& row : rows)
        expectRoundTrip<IPv4Set>(row.second, row.first);
}

TEST_F(Pages, IcmpGivesBackEveryRecordItWasGiven)
{
    std::vector<std::pair<std::string, tICMPSet>> rows;
    rows.push_back({"default", tICMPSet()});
    tICMPSet r;
    r.type = 3;
    r.code = 20;
    r.checksum = 0x1a2b;
    rows.push_back({"type 3, code 20, checksum 0x1a2b", r});
    r = tICMPSet();
    r.type = 0;
    r.identifier = stepped(tShortGroup(65535), 1, 10);
    r.sequence = stepped(tShortGroup(1), -1, 100);
    r.data_len = 300;
    r.max_data_len = 9000;
    rows.push_back({"rising and falling, lengths beyond the edits' ranges", r});
    r.identifier = stepped(tShortGroup(0), INT_MIN, 0);
    r.sequence = stepped(tShortGroup(7), 5, 0);
    rows.push_back({"step INT_MIN and count 0", r});
    for (const auto& row : rows)
        expectRoundTrip<IcmpSet>(row.second, row.first);
}

TEST_F(Pages, ArpGivesBackEveryRecordItWasGiven)
{
    AdapterScope adapters;
    std::vector<std::pair<std::string, tARPSet>> rows;
    rows.push_back({"default", tARPSet()});
    rows.push_back({"adapter", tARPSet("veth-test")});
    tARPSet r;
    r.opcode = 3;
    r.hw_type = 6;
    r.proto_type = 0x86dd;
    r.hw_size = 80;
    r.proto_size = 16;
    rows.push_back({"opcode 3, unlisted types, lengths beyond 64", r});
    r = tARPSet();
    r.sender_ip = stepped(r.sender_ip, -1, 10);
    r.target_ip = stepped(r.target_ip, 3, 4);
    r.sender_mac = stepped(r.sender_mac, 1, 10);
    r.target_mac = stepped(tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1), -5, 3);
    rows.push_back({"four addresses rising and falling", r});
    r.sender_ip = stepped(r.sender_ip, INT_MIN, 0);
    r.sender_mac = stepped(r.sender_mac, INT_MIN, 0);
    rows.push_back({"step INT_MIN and count 0", r});
    for (const auto& row : rows)
        expectRoundTrip<ArpSet>(row.second, row.first);
}

TEST_F(Pages, UdpGivesBackEveryRecordItWasGiven)
{
    std::vector<std::pair<std::string, tUdpSet>> rows;
    rows.push_back({"default 68 -> 67", tUdpSet()});
    tUdpSet r;
    r.src_port = tIntGroup(123);
    r.dst_port = tIntGroup(161);
    rows.push_back({"unnamed low ports 123 -> 161", r});
    r.src_port = tIntGroup(53);
    r.dst_port = tIntGroup(53);
    rows.push_back({"Dns", r});
    r.src_port = tIntGroup(65535);
    r.dst_port = stepped(tIntGroup(5000), 2, 10);
    r.setPayload("hello 你好");
    rows.push_back({"65535 and a rising custom port with a payload", r});
    r.src_port = stepped(tIntGroup(9000), -3, 100);
    r.dst_port = stepped(tIntGroup(0), INT_MIN, 0);
    r.length = 8;
    r.length_auto = 0;
    r.checksum = 0x1a2b;
    r.checksum_auto = 0;
    rows.push_back({"falling, step INT_MIN, count 0, port 0, automatic flags off", r});
    r = tUdpSet();
    r.setPayload(std::string(255, 'x').c_str());
    rows.push_back({"a full payload", r});
    for (const auto& row : rows)
        expectRoundTrip<UdpSet>(row.second, row.first);
}

// ---- Ethernet -----------------------------------------------------------------------

TEST_F(Pages, EthernetTagsEnableTheirControlsByTheCheckedButton)
{
    struct Case {
        int tags;
        bool first, second;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const Case& c : cases) {
        tEthernetSet rec;
        rec.setVlan(c.tags);
        EtherentSet page;
        page.setData(layerVariant(&rec));
        page.show();
        EXPECT_TRUE(page.vlanGroup()->button(c.tags)->isChecked()) << c.tags;
        for (int t = 0; t < 2; ++t) {
            const bool on = t == 0 ? c.first : c.second;
            EXPECT_EQ(page.tag(t).tpid->isEnabled(), on) << c.tags << " tag " << t;
            EXPECT_EQ(page.tag(t).priority->isEnabled(), on);
            EXPECT_EQ(page.tag(t).cfi->isEnabled(), on);
            EXPECT_EQ(page.tag(t).id->numberEdit()->isEnabled(), on);
        }
    }
    // Clicking "带双层VLAN" enables the C-Vlan controls and stores two tags.
    EtherentSet page;
    page.show();
    clickOn(page.vlanGroup()->button(2));
    EXPECT_TRUE(page.tag(1).tpid->isEnabled());
    EXPECT_EQ(page.vlanGroup()->button(2)->text(), "带双层VLAN");
    EXPECT_EQ((result<EtherentSet, tEthernetSet>(page).vlan_count), 2);
}

TEST_F(Pages, EthernetCombosKeepWhatTheirListsLack)
{
    tEthernetSet rec;
    rec.setVlan(2);
    rec.vlan[0].tpid = 0x88a8;
    rec.vlan[1].tpid = 0x9999;
    rec.vlan[1].priority = 9;
    rec.ether_type = 0x1234;
    EtherentSet page;
    page.setData(layerVariant(&rec));
    EXPECT_EQ(page.tag(0).tpid->currentText(), "0x88a8");
    // Changed from a fall-back to the current item: unlisted values are kept.
    EXPECT_EQ(page.tag(1).tpid->currentText(), "0x9999");
    EXPECT_EQ(page.typeCombo()->currentText(), "0x1234");
    const tEthernetSet back = result<EtherentSet, tEthernetSet>(page);
    EXPECT_EQ(back.vlan[0].tpid, 0x88a8);
    EXPECT_EQ(back.vlan[1].tpid, 0x9999);
    EXPECT_EQ(back.vlan[1].priority, 9);
    EXPECT_EQ(back.ether_type, 0x1234);

    EXPECT_EQ(page.typeCombo()->itemText(0), "0x0800 (IPv4)");
    EXPECT_EQ(page.tag(0).priority->itemText(0), "0 (Best Effort)");
    EXPECT_EQ(page.tag(0).cfi->itemText(1), "1 (Non-Canonical)");
    page.show();
    struct Pick {
        const char* name;
        unsigned short type;
    } picks[] = {{"(PPP-CHAP)", 0xc223}, {"(MACSEC,802.lah)", 0x88f5}, {"(Mac in Mac,802.lah)", 0x88e7}};
    for (const Pick& p : picks) {
        chooseItem(page.typeCombo(), itemWithText(page.typeCombo(), p.name));
        EXPECT_EQ((result<EtherentSet, tEthernetSet>(page).ether_type), p.type) << p.name;
    }
}

TEST_F(Pages, EthernetMacRowsStepAndRefuseWhatTheyCannotCarry)
{
    tEthernetSet rec;
    rec.dst = stepped(rec.dst, -1, 10);
    EtherentSet page;
    page.setData(layerVariant(&rec));
    page.show();
    StepRow* dst = page.dstRow();
    EXPECT_EQ(dst->modeCombo()->currentText(), "递减");
    EXPECT_EQ(dst->stepEdit()->text(), "1");
    EXPECT_EQ(dst->countEdit()->text(), "10");
    EXPECT_TRUE(dst->stepEdit()->isEnabled());
    EXPECT_TRUE(dst->countEdit()->isEnabled());
    tEthernetSet back = result<EtherentSet, tEthernetSet>(page);
    EXPECT_EQ(back.dst.step, -1);
    EXPECT_EQ(back.dst.count, 10);

    // 固定: step 0, and (changed from count 1) the typed count is kept.
    chooseItem(dst->modeCombo(), 0);
    back = result<EtherentSet, tEthernetSet>(page);
    EXPECT_EQ(back.dst.step, 0);
    EXPECT_EQ(back.dst.count, 10);

    // 257 can be typed but is refused with the field named (it used to be kept).
    StepRow* src = page.srcRow();
    chooseItem(src->modeCombo(), 1);
    typeInto(src->stepEdit(), "-257");
    EXPECT_EQ(src->stepEdit()->text(), "257") << "no minus sign";
    EXPECT_TRUE(refusalOf(page).contains("源MAC")) << refusalOf(page).toStdString();
    typeInto(src->stepEdit(), "1");
    typeInto(src->countEdit(), "257");
    EXPECT_TRUE(refusalOf(page).contains("源MAC"));
    typeInto(src->countEdit(), "256");
    EXPECT_EQ(refusalOf(page), QString());

    typeInto(src->addressEdit(), "00:00:00:00:00:xx");
    EXPECT_TRUE(refusalOf(page).contains("源MAC"));
    typeInto(src->addressEdit(), "00-1b-21-0a-0b-0c");
    EXPECT_EQ(refusalOf(page), QString());
    back = result<EtherentSet, tEthernetSet>(page);
    EXPECT_EQ(back.src.addr(0), "00:1B:21:0A:0B:0C");
    EXPECT_EQ(back.src.step, 1);
    EXPECT_EQ(back.src.count, 256);
}

TEST_F(Pages, EthernetExtraVlanIsHexadecimal)
{
    EtherentSet page;
    page.show();
    typeInto(page.extraEdit(), "1f");
    EXPECT_EQ((result<EtherentSet, tEthernetSet>(page).vlan_extra), 31);
    typeInto(page.extraEdit(), "zz");
    // "zz" no longer reads as 0: nothing gets in, and an empty field is refused.
    EXPECT_EQ(page.extraEdit()->text(), "");
    EXPECT_TRUE(refusalOf(page).contains("更多Vlans"));
    EXPECT_FALSE(page.fcsBox()->isEnabled());
}

// ---- IPv4 ---------------------------------------------------------------------------

TEST_F(Pages, IPv4ShowsTheServiceByteAsTosOrDscp)
{
    tIPv4Set rec;
    rec.tos_mode = 1;
    rec.tos = 0xb9;
    rec.flags = 6;
    rec.protocol = 1;
    rec.checksum = 0x1a2b;
    rec.checksum_auto = 0;
    IPv4Set page;
    page.setData(layerVariant(&rec));
    page.show();
    EXPECT_TRUE(page.tosGroup()->button(1)->isChecked());
    EXPECT_EQ(page.tosEdit()->text(), "46");
    EXPECT_TRUE(page.ecnCt()->isChecked());
    EXPECT_FALSE(page.ecnCe()->isChecked());
    EXPECT_TRUE(page.flagBox(2)->isChecked());
    EXPECT_TRUE(page.flagBox(1)->isChecked());
    EXPECT_FALSE(page.flagBox(0)->isChecked());
    EXPECT_EQ(page.protocolCombo()->currentText(), "01 (ICMP)");
    EXPECT_EQ(page.protocolCombo()->itemText(3), "11 (UDP)");
    EXPECT_EQ(page.checksum()->edit()->text(), "1a2b");
    EXPECT_TRUE(page.checksum()->edit()->isEnabled());
    EXPECT_FALSE(page.checksum()->box()->isEnabled());
    tIPv4Set back = result<IPv4Set, tIPv4Set>(page);
    EXPECT_EQ(back.tos, 0xb9);
    // Changed from always 17: the upper layer's protocol is kept.
    EXPECT_EQ(back.protocol, 1);

    // DSCP 10 with ECN-CE clicked on.
    typeInto(page.tosEdit(), "10");
    clickOn(page.ecnCt());
    clickOn(page.ecnCe());
    back = result<IPv4Set, tIPv4Set>(page);
    EXPECT_EQ(back.tos, (10 << 2) | 2);
    typeInto(page.tosEdit(), "64");
    EXPECT_TRUE(refusalOf(page).contains("DSCP")) << "64 used to become 0";

    // TOS: the ECN boxes go off and the byte is the edit's value.
    clickOn(page.tosGroup()->button(0));
    EXPECT_FALSE(page.ecnCt()->isEnabled());
    typeInto(page.tosEdit(), "184");
    back = result<IPv4Set, tIPv4Set>(page);
    EXPECT_EQ(back.tos_mode, 0);
    EXPECT_EQ(back.tos, 184);
    typeInto(page.tosEdit(), "300");
    EXPECT_TRUE(refusalOf(page).contains("TOS")) << "300 used to become 44";

    clickOn(page.flagBox(0));
    clickOn(page.flagBox(2));
    typeInto(page.tosEdit(), "0");
    EXPECT_EQ((result<IPv4Set, tIPv4Set>(page).flags), 3);
}

TEST_F(Pages, IPv4RowsStepAndFixed)
{
    tIPv4Set rec;
    rec.src = stepped(tIpAddr("198.51.100.20", 0, 1), 2, 5);
    rec.dst = stepped(tIpAddr("198.51.100.2", 0, 1), -2, 5);
    rec.options.push_back(tMagicOpt(7, "0102", true));
    IPv4Set page;
    page.setData(layerVariant(&rec));
    page.show();
    StepRow* src = page.row(IPv4Set::Source);
    EXPECT_EQ(src->modeCombo()->currentText(), "递增");
    EXPECT_EQ(src->stepEdit()->text(), "2");
    EXPECT_EQ(src->countEdit()->text(), "5");
    EXPECT_EQ(page.row(IPv4Set::Destination)->modeCombo()->currentText(), "递减");
    tIPv4Set back = result<IPv4Set, tIPv4Set>(page);
    EXPECT_EQ(back.src.step, 2);
    EXPECT_EQ(back.dst.step, -2);
    EXPECT_EQ(back.dst.count, 5);
    // Changed: the options the page does not show are kept, not dropped.
    EXPECT_EQ(back.options.size(), 1u);

    chooseItem(src->modeCombo(), 0);
    EXPECT_FALSE(src->stepEdit()->isEnabled());
    EXPECT_FALSE(src->countEdit()->isEnabled());
    back = result<IPv4Set, tIPv4Set>(page);
    EXPECT_EQ(back.src.step, 0);
    EXPECT_EQ(back.src.count, 5) << "the typed count stays";

    typeInto(src->addressEdit(), "203.0.113.9 ");
    chooseItem(page.row(IPv4Set::Ttl)->modeCombo(), 2);
    typeInto(page.row(IPv4Set::Ttl)->stepEdit(), "1");
    typeInto(page.row(IPv4Set::Ttl)->countEdit(), "64");
    EXPECT_EQ(refusalOf(page), QString());
    back = result<IPv4Set, tIPv4Set>(page);
    EXPECT_EQ(back.src.text(), "203.0.113.9");
    EXPECT_EQ(back.ttl.value, 64u);
    EXPECT_EQ(back.ttl.step, -1);
    EXPECT_EQ(back.ttl.count, 64);
    typeInto(page.row(IPv4Set::Ttl)->countEdit(), "66");
    EXPECT_TRUE(refusalOf(page).contains("TTL")) << "the last users' TTL would wrap";
}

// ---- ICMP ---------------------------------------------------------------------------

TEST_F(Pages, IcmpShowsTheDefaultsAndKeepsCodesItsListsLack)
{
    IcmpSet page;
    page.show();
    EXPECT_EQ(page.typeCombo()->currentText(), "8 (Echo Request)");
    EXPECT_EQ(page.codeCombo()->currentText(), "0");
    EXPECT_EQ(page.checksum()->edit()->text(), "65535");
    EXPECT_TRUE(page.checksum()->box()->isChecked());
    EXPECT_FALSE(page.checksum()->edit()->isEnabled());
    for (StepRow* row : {page.identRow(), page.sequenceRow()}) {
        EXPECT_EQ(row->modeCombo()->currentText(), "固定");
        EXPECT_EQ(row->numberEdit()->text(), "1");
        EXPECT_EQ(row->stepEdit()->text(), "0");
        EXPECT_EQ(row->countEdit()->text(), "1");
    }
    EXPECT_EQ((result<IcmpSet, tICMPSet>(page).checksum), 0xFFFF);

    tICMPSet rec;
    rec.type = 3;
    rec.code = 20;
    rec.sequence = stepped(tShortGroup(1), -1, 100);
    page.setData(layerVariant(&rec));
    // Changed: type 3 and code 20 are kept, not replaced by the current items.
    EXPECT_EQ(page.typeCombo()->currentText(), "3");
    EXPECT_EQ(page.codeCombo()->currentText(), "20");
    EXPECT_EQ(page.sequenceRow()->modeCombo()->currentText(), "递减");
    EXPECT_EQ(page.sequenceRow()->stepEdit()->text(), "1");
    EXPECT_EQ(page.sequenceRow()->countEdit()->text(), "100");
    tICMPSet back = result<IcmpSet, tICMPSet>(page);
    EXPECT_EQ(back.type, 3);
    EXPECT_EQ(back.code, 20);
    EXPECT_EQ(back.sequence.step, -1);
    EXPECT_EQ(back.sequence.count, 100);

    chooseItem(page.sequenceRow()->modeCombo(), 0);
    chooseItem(page.typeCombo(), 0);
    chooseItem(page.codeCombo(), 15);
    back = result<IcmpSet, tICMPSet>(page);
    EXPECT_EQ(back.sequence.step, 0);
    EXPECT_EQ(back.sequence.count, 100) << "固定 keeps the typed count";
    EXPECT_EQ(back.type, 0);
    EXPECT_EQ(back.code, 15);
}

TEST_F(Pages, IcmpLengthsKeepToTheirRanges)
{
    IcmpSet page;
    page.show();
    typeInto(page.dataLengthEdit(), "257");
    EXPECT_TRUE(refusalOf(page).contains("数据长度"));
    typeInto(page.dataLengthEdit(), "256");
    typeInto(page.mtuEdit(), "4097");
    EXPECT_TRUE(refusalOf(page).contains("MTU"));
    typeInto(page.mtuEdit(), "1400");
    EXPECT_EQ(refusalOf(page), QString());
    const tICMPSet back = result<IcmpSet, tICMPSet>(page);
    EXPECT_EQ(back.data_len, 256);
    EXPECT_EQ(back.max_data_len, 1400);
}

// ---- ARP ----------------------------------------------------------------------------

TEST_F(Pages, ArpRowsStepAndTheOpcodeIsPicked)
{
    tARPSet rec;
    rec.sender_ip = stepped(tIpAddr("198.51.100.30", 0, 1), -1, 10);
    ArpSet page;
    page.setData(layerVariant(&rec));
    page.show();
    StepRow* sip = page.row(ArpSet::SenderIp);
    EXPECT_EQ(sip->modeCombo()->currentText(), "递减");
    EXPECT_EQ(sip->stepEdit()->text(), "1");
    EXPECT_EQ(sip->countEdit()->text(), "10");
    EXPECT_TRUE(sip->stepEdit()->isEnabled());
    tARPSet back = result<ArpSet, tARPSet>(page);
    EXPECT_EQ(back.sender_ip.step, -1);
    EXPECT_EQ(back.sender_ip.count, 10);

    chooseItem(sip->modeCombo(), 0);
    EXPECT_FALSE(sip->countEdit()->isEnabled());
    back = result<ArpSet, tARPSet>(page);
    EXPECT_EQ(back.sender_ip.step, 0);
    EXPECT_EQ(back.sender_ip.count, 10);

    EXPECT_EQ(page.opcodeCombo()->itemText(1), "2 (应答)");
    chooseItem(page.opcodeCombo(), 1);
    EXPECT_EQ((result<ArpSet, tARPSet>(page).opcode), 2);
    EXPECT_EQ(page.hwTypeCombo()->currentText(), "1 (Ethernet)");
    EXPECT_EQ(page.protoTypeCombo()->currentText(), "0x0800 (IP)");

    // Changed: an empty length is refused instead of becoming 0.
    typeInto(page.hwLengthEdit(), "");
    EXPECT_TRUE(refusalOf(page).contains("HW长度"));
    typeInto(page.hwLengthEdit(), "6");

    typeInto(page.row(ArpSet::TargetIp)->addressEdit(), "198.51.100.300");
    EXPECT_TRUE(refusalOf(page).contains("目的IP"));
    typeInto(page.row(ArpSet::TargetIp)->addressEdit(), "198.51.100.2");
    typeInto(page.row(ArpSet::SenderMac)->addressEdit(), "1:2:3:4:5:6");
    EXPECT_TRUE(refusalOf(page).contains("源MAC地址"));
}

TEST_F(Pages, ArpWithoutARecordShowsTheDefaults)
{
    for (const QVariant& var : {QVariant(), QVariant::fromValue(static_cast<void*>(nullptr)), QVariant(5)}) {
        ArpSet page;
        page.setData(var);
        EXPECT_TRUE((result<ArpSet, tARPSet>(page)) == tARPSet());
    }
}

// ---- UDP ----------------------------------------------------------------------------

TEST_F(Pages, UdpPayloadKindsFixBothPorts)
{
    UdpSet page;
    page.show();
    EXPECT_EQ(page.kindCombo()->currentText(), "Dhcp");
    EXPECT_EQ(page.portCombo(0)->currentText(), "68 (Dhcp)");
    EXPECT_EQ(page.portCombo(1)->currentText(), "67 (Dhcp)");
    EXPECT_FALSE(page.payloadEdit()->isVisible());
    EXPECT_FALSE(page.portRow(0)->numberEdit()->isEnabled());

    struct Case {
        int kind;
        unsigned src, dst;
    } cases[] = {{UdpSet::Dns, 53, 53}, {UdpSet::Http, 80, 80}, {UdpSet::Dhcp, 68, 67}};
    for (const Case& c : cases) {
        chooseItem(page.kindCombo(), c.kind);
        const tUdpSet back = result<UdpSet, tUdpSet>(page);
        EXPECT_EQ(back.src_port.value, c.src) << c.kind;
        EXPECT_EQ(back.dst_port.value, c.dst) << c.kind;
    }

    chooseItem(page.kindCombo(), UdpSet::Custom);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(page.portCombo(k)->currentText(), "Custom (>1024)");
        EXPECT_TRUE(page.portRow(k)->numberEdit()->isEnabled());
        EXPECT_TRUE(page.portRow(k)->modeCombo()->isEnabled());
        // Changed: the port edits start from the ports in use, never empty.
        EXPECT_FALSE(page.portRow(k)->numberEdit()->text().isEmpty());
    }
    EXPECT_TRUE(page.payloadEdit()->isVisible());
    chooseItem(page.portRow(1)->modeCombo(), 1);
    EXPECT_TRUE(page.portRow(1)->stepEdit()->isEnabled());
}

// A kind picked after custom ports that step sends every user to the kind's own ports:
// a DNS user 1 sending to port 56 would carry no DNS query.
TEST_F(Pages, UdpAKindPickedAfterSteppingPortsFixesThem)
{
    tUdpSet rec;
    rec.src_port = stepped(tIntGroup(5000), 2, 10);
    rec.dst_port = stepped(tIntGroup(6000), -3, 10);
    struct Case {
        int kind;
        unsigned src, dst;
    } cases[] = {{UdpSet::Dns, 53, 53}, {UdpSet::Http, 80, 80}, {UdpSet::Dhcp, 68, 67}};
    for (const Case& c : cases) {
        UdpSet page;
        page.setData(layerVariant(&rec));
        page.show();
        chooseItem(page.kindCombo(), c.kind);
        const tUdpSet back = result<UdpSet, tUdpSet>(page);
        for (const tIntGroup& port : {back.src_port, back.dst_port}) {
            EXPECT_EQ(port.step, 0) << c.kind;
            EXPECT_EQ(port.count, 1) << c.kind;
        }
        EXPECT_EQ(back.src_port.At(1), c.src) << c.kind;
        EXPECT_EQ(back.dst_port.At(1), c.dst) << c.kind;
        // The greyed rows show those ports, not the stepping ones left from before.
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(page.portRow(k)->numberEdit()->text(), QString::number(k ? c.dst : c.src)) << c.kind;
            EXPECT_EQ(page.portRow(k)->modeCombo()->currentText(), "固定") << c.kind;
        }
        // Custom again: the rows edit the record's own ports, and those are sent.
        chooseItem(page.kindCombo(), UdpSet::Custom);
        EXPECT_EQ(page.portRow(1)->numberEdit()->text(), "6000") << c.kind;
        EXPECT_EQ(page.portRow(1)->modeCombo()->currentText(), "递减") << c.kind;
        const tUdpSet custom = result<UdpSet, tUdpSet>(page);
        EXPECT_EQ(custom.src_port.value, 5000u) << c.kind;
        EXPECT_EQ(custom.dst_port.value, 6000u) << c.kind;
        EXPECT_EQ(custom.dst_port.step, -3) << c.kind;
    }
}

TEST_F(Pages, UdpCustomPortsStepAndLowPortsAreKeptButNotTyped)
{
    tUdpSet rec;
    rec.src_port = tIntGroup(6000);
    rec.dst_port = stepped(tIntGroup(5000), 2, 10);
    UdpSet page;
    page.setData(layerVariant(&rec));
    page.show();
    EXPECT_EQ(page.portCombo(1)->currentIndex(), UdpSet::kCustomItem);
    EXPECT_EQ(page.portRow(1)->numberEdit()->text(), "5000");
    EXPECT_EQ(page.portRow(1)->modeCombo()->currentText(), "递增");
    EXPECT_EQ(page.portRow(1)->stepEdit()->text(), "2");
    EXPECT_EQ(page.portRow(1)->countEdit()->text(), "10");
    tUdpSet back = result<UdpSet, tUdpSet>(page);
    EXPECT_EQ(back.dst_port.value, 5000u);
    EXPECT_EQ(back.dst_port.step, 2);
    EXPECT_EQ(back.dst_port.count, 10);

    chooseItem(page.portRow(1)->modeCombo(), 0);
    EXPECT_EQ((result<UdpSet, tUdpSet>(page).dst_port.step), 0);

    struct Case {
        const char* typed;
        bool refused;
    } cases[] = {{"1023", true}, {"65536", true}, {"", true}, {"1024", false}, {"65535", false}};
    for (const Case& c : cases) {
        typeInto(page.portRow(0)->numberEdit(), c.typed);
        EXPECT_EQ(refusalOf(page).contains("源端口"), c.refused) << c.typed;
    }
    // A falling port may not reach the reserved ports.
    typeInto(page.portRow(0)->numberEdit(), "1030");
    chooseItem(page.portRow(0)->modeCombo(), 2);
    typeInto(page.portRow(0)->stepEdit(), "1");
    typeInto(page.portRow(0)->countEdit(), "8");
    EXPECT_TRUE(refusalOf(page).contains("源端口"));
    typeInto(page.portRow(0)->countEdit(), "7");
    EXPECT_EQ(refusalOf(page), QString());

    // Changed: an unnamed low port shows under Custom with its number and is kept.
    tUdpSet low;
    low.src_port = tIntGroup(123);
    low.dst_port = tIntGroup(514);
    UdpSet lowPage;
    lowPage.setData(layerVariant(&low));
    lowPage.show();
    EXPECT_EQ(lowPage.kindCombo()->currentText(), "Custom");
    EXPECT_EQ(lowPage.portCombo(0)->currentIndex(), UdpSet::kCustomItem);
    EXPECT_EQ(lowPage.portRow(0)->numberEdit()->text(), "123");
    EXPECT_EQ(lowPage.portRow(1)->numberEdit()->text(), "514");
    EXPECT_EQ(refusalOf(lowPage), QString());
    back = result<UdpSet, tUdpSet>(lowPage);
    EXPECT_EQ(back.src_port.value, 123u);
    EXPECT_EQ(back.dst_port.value, 514u);
}

TEST_F(Pages, UdpLengthChecksumAndPayload)
{
    tUdpSet rec;
    rec.length = 8;
    rec.length_auto = 0;
    rec.checksum = 77;
    UdpSet page;
    page.setData(layerVariant(&rec));
    page.show();
    EXPECT_TRUE(page.length()->edit()->isEnabled());
    EXPECT_FALSE(page.length()->box()->isEnabled());
    EXPECT_FALSE(page.checksum()->edit()->isEnabled());
    EXPECT_TRUE(page.checksum()->box()->isChecked());
    tUdpSet back = result<UdpSet, tUdpSet>(page);
    EXPECT_EQ(back.length, 8u);
    EXPECT_EQ(back.length_auto, 0);
    EXPECT_EQ(back.checksum, 77u);
    EXPECT_EQ(back.checksum_auto, 1);

    chooseItem(page.kindCombo(), UdpSet::Custom);
    page.payloadEdit()->setFocus();
    typeText(page.payloadEdit(), "负载 payload");
    back = result<UdpSet, tUdpSet>(page);
    EXPECT_STREQ(back.getPayload(), "负载 payload");
    // Past 255 bytes nothing more gets in, where the record used to cut silently.
    QTest::keyClicks(page.payloadEdit(), QString(300, 'x'));
    EXPECT_EQ(page.payloadEdit()->toPlainText().toUtf8().size(), 255);
    EXPECT_EQ(page.payloadEdit()->countLabel()->text(), "已用 255/255 字节");
    back = result<UdpSet, tUdpSet>(page);
    EXPECT_EQ(QByteArray(back.getPayload()), page.payloadEdit()->toPlainText().toUtf8());
}

// ---- the table and the wizard -------------------------------------------------------

TEST_F(Pages, EachPageIsRegisteredUnderItsProtocolNumber)
{
    struct Case {
        unsigned short proto;
        const char* name;
        std::function<bool(DevSetWidget*)> kind;
    } cases[] = {
        {5, "Ethernet", [](DevSetWidget* p) { return qobject_cast<EtherentSet*>(p) != nullptr; }},
        {6, "IPv4", [](DevSetWidget* p) { return qobject_cast<IPv4Set*>(p) != nullptr; }},
        {7, "ICMP", [](DevSetWidget* p) { return qobject_cast<IcmpSet*>(p) != nullptr; }},
        {8, "UDP", [](DevSetWidget* p) { return qobject_cast<UdpSet*>(p) != nullptr; }},
        {11, "ARP", [](DevSetWidget* p) { return qobject_cast<ArpSet*>(p) != nullptr; }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hasLayerPage(c.proto)) << c.name;
        std::unique_ptr<DevSetWidget> page(createLayerPage(c.proto, nullptr));
        ASSERT_TRUE(page) << c.name;
        EXPECT_EQ(page->getDevID(), c.proto);
        EXPECT_EQ(page->getName(), c.name);
        EXPECT_TRUE(c.kind(page.get())) << c.name;
        EXPECT_NE(page->innerPanel(), nullptr) << "layer pages scroll";
    }
}

class WizardPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerType();
        protocols::registerPackers();
        protocols::registerRecords();
    }
    void SetUp() override { restart(); }
    // A new project in the wizard, with freshly built pages.
    void restart()
    {
        if (project) {
            if (wizard.refusalBox())
                wizard.refusalBox()->hide();
            wizard.end();
        }
        project = std::make_shared<ProjectSet>(tPortSet(tHostSet("localhost", "", "", 0), 0,
                                                        "veth-pages", "veth-pages"));
        wizard.begin(QVariant::fromValue(project));
        wizard.show();
        settle();
    }
    void TearDown() override
    {
        if (wizard.refusalBox())
            wizard.refusalBox()->hide();
        wizard.end();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    void chooseProto(const QString& name)
    {
        ProtoSelectModel* m = wizard.plat()->protoPage()->model();
        for (int g = 0; g < m->rowCount(); ++g)
            for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r)
                if (m->index(r, 0, m->index(g, 0)).data().toString() == name)
                    m->setData(m->index(r, 1, m->index(g, 0)), Qt::Checked, Qt::CheckStateRole);
    }
    QStringList sections() const
    {
        QStringList out;
        for (int i = 0; DevSetWidget* page = wizard.plat()->layerPage()->indexWidget(i); ++i)
            out << page->getName();
        return out;
    }
    std::vector<std::vector<uint8_t>> images() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (tDataSet* l = project->getLayer()->getFirstLayer(); l; l = l->NextLayer())
            out.push_back(l->storeImage());
        return out;
    }
    QString refusal() const
    {
        QUIMessageBox* box = wizard.refusalBox();
        return box && box->isVisible() ? box->infoLabel()->text() : QString();
    }
    // Step 4 with the named protocol's sections; opens section i and returns its page.
    DevSetWidget* openSection(const QString& proto, int i)
    {
        chooseProto(proto);
        wizard.plat()->setCurrentIndex(3);
        settle();
        wizard.plat()->layerPage()->openPage(i);
        settle();
        return wizard.plat()->layerPage()->indexWidget(i);
    }

    DevAddDlg wizard;
    std::shared_ptr<ProjectSet> project;
};

TEST_F(WizardPages, StepFourShowsTheRealPagesInTemplateOrder)
{
    struct Case {
        const char* proto;
        QStringList sections;
    } cases[] = {
        {"ICMP", {"Ethernet", "IPv4", "ICMP"}},
        {"UDP", {"Ethernet", "IPv4", "UDP"}},
        {"ARP", {"Ethernet", "ARP"}},
    };
    for (const Case& c : cases) {
        chooseProto(c.proto);
        wizard.plat()->setCurrentIndex(3);
        settle();
        EXPECT_EQ(sections(), c.sections) << c.proto;
        wizard.plat()->setCurrentIndex(0);
        settle();
    }
}

// The UDP page's port edit k, opened for typing by choosing Custom.
QLineEdit* customPort(DevSetWidget* p, int k)
{
    auto* udp = static_cast<UdpSet*>(p);
    chooseItem(udp->kindCombo(), UdpSet::Custom);
    return udp->portRow(k)->numberEdit();
}

TEST_F(WizardPages, AFieldTheWireCannotCarryKeepsTheWizardOnItsSection)
{
    struct Case {
        const char* proto;
        int section;
        std::function<QLineEdit*(DevSetWidget*)> field;
        const char* typed;
        const char* named;
    } cases[] = {
        {"UDP", 0,
         [](DevSetWidget* p) {
             auto* eth = static_cast<EtherentSet*>(p);
             clickOn(eth->vlanGroup()->button(1));
             return eth->tag(0).id->numberEdit();
         },
         "5000", "Vlan ID"},
        {"UDP", 0, [](DevSetWidget* p) { return static_cast<EtherentSet*>(p)->dstRow()->addressEdit(); },
         "ff:ff:ff:ff:ff", "目的MAC"},
        {"UDP", 1, [](DevSetWidget* p) { return static_cast<IPv4Set*>(p)->row(IPv4Set::Ttl)->numberEdit(); },
         "300", "TTL"},
        {"UDP", 1, [](DevSetWidget* p) { return static_cast<IPv4Set*>(p)->row(IPv4Set::Ident)->numberEdit(); },
         "70000", "ID"},
        {"UDP", 1, [](DevSetWidget* p) { return static_cast<IPv4Set*>(p)->row(IPv4Set::Offset)->numberEdit(); },
         "8192", "分段偏移"},
        {"UDP", 1, [](DevSetWidget* p) { return static_cast<IPv4Set*>(p)->row(IPv4Set::Source)->addressEdit(); },
         "1.2.3", "源地址"},
        {"UDP", 1, [](DevSetWidget* p) { return static_cast<IPv4Set*>(p)->versionEdit(); }, "16", "版本"},
        {"ICMP", 2, [](DevSetWidget* p) { return static_cast<IcmpSet*>(p)->identRow()->numberEdit(); },
         "65536", "ID"},
        {"ICMP", 2, [](DevSetWidget* p) { return static_cast<IcmpSet*>(p)->mtuEdit(); }, "4097", "MTU"},
        {"ARP", 1, [](DevSetWidget* p) { return static_cast<ArpSet*>(p)->row(ArpSet::SenderIp)->addressEdit(); },
         "256.1.1.1", "源IP"},
        {"ARP", 1, [](DevSetWidget* p) { return static_cast<ArpSet*>(p)->row(ArpSet::TargetMac)->addressEdit(); },
         "00:11:22:33:44", "目的MAC地址"},
        {"ARP", 1, [](DevSetWidget* p) { return static_cast<ArpSet*>(p)->hwLengthEdit(); }, "65", "HW长度"},
        {"UDP", 2, [](DevSetWidget* p) { return customPort(p, 0); }, "1023", "源端口"},
        {"UDP", 2, [](DevSetWidget* p) { return customPort(p, 1); }, "65536", "目的端口"},
        {"UDP", 2, [](DevSetWidget* p) { return customPort(p, 1); }, "", "目的端口"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proto) + " " + c.named + " <- " + c.typed);
        restart();
        DevSetWidget* page = openSection(c.proto, c.section);
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->isVisible());
        const auto before = images();
        typeInto(c.field(page), c.typed);
        QTest::mouseClick(wizard.okButton(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(refusal().contains(c.named)) << refusal().toStdString();
        EXPECT_EQ(wizard.plat()->currentIndex(), 3);
        EXPECT_TRUE(page->isVisible()) << "its section stays open";
        EXPECT_NE(wizard.result(), QDialog::Accepted);
        EXPECT_EQ(images(), before);
        wizard.refusalBox()->hide();
    }
}

// Every text of an open section shows whole (no label, box or button squeezed below
// its size hint, no widget past the page's right edge, no address or number scrolled
// out of its edit) in the wizard's own size; ZORTA_SHOT_DIR keeps a picture of each.
TEST_F(WizardPages, EveryTextOfAnOpenSectionShowsWhole)
{
    struct Case {
        const char* proto;
        int section;
        const char* shot;
    } cases[] = {
        {"UDP", 0, "ethernet"}, {"UDP", 1, "ipv4"},  {"UDP", 2, "udp"},     {"ICMP", 2, "icmp"},
        {"ARP", 1, "arp"},      {"DHCP", 3, "dhcp"}, {"PPPoE", 1, "pppoe"}, {"IGMP", 2, "igmp"},
    };
    const QString dir = qEnvironmentVariable("ZORTA_SHOT_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        restart();
        DevSetWidget* page = openSection(c.proto, c.section);
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->isVisible());
        settle();
        int checked = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page) || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
                continue;
            ++checked;
            if (w->minimumSize() == w->maximumSize())
                continue;  // sized by design, as the tables' "+" and "-"
            const QSize hint = w->minimumSizeHint();
            EXPECT_GE(w->width(), hint.width()) << w->metaObject()->className() << " "
                                                << w->property("text").toString().toStdString();
            EXPECT_GE(w->height(), hint.height()) << w->property("text").toString().toStdString();
        }
        EXPECT_GT(checked, 5);
        const int right = page->viewport()->width();
        for (QWidget* w : page->innerPanel()->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page) || w->parentWidget() != page->innerPanel())
                continue;
            EXPECT_LE(w->mapTo(page->viewport(), QPoint(w->width(), 0)).x(), right)
                << w->metaObject()->className() << " " << w->property("text").toString().toStdString()
                << w->property("currentText").toString().toStdString();
        }
        for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
            if (!e->isVisibleTo(page) || e->echoMode() != QLineEdit::Normal)
                continue;
            // The frame and the edit's 2-pixel margins on both sides, and the cursor.
            const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
            EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()) + 2 * frame + 5, e->width())
                << e->text().toStdString();
        }
        if (!dir.isEmpty())
            wizard.grab().save(dir + QString("/layers-step4-%1.png").arg(c.shot));
    }
}

TEST_F(WizardPages, TypedValuesReachTheProjectOnConfirm)
{
    auto* ip = static_cast<IPv4Set*>(openSection("ICMP", 1));
    ASSERT_TRUE(ip);
    StepRow* src = ip->row(IPv4Set::Source);
    typeInto(src->addressEdit(), "198.51.100.20");
    chooseItem(src->modeCombo(), 1);
    typeInto(src->stepEdit(), "1");
    typeInto(src->countEdit(), "3");
    typeInto(ip->row(IPv4Set::Destination)->addressEdit(), "198.51.100.2");
    QTest::mouseClick(wizard.okButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(refusal(), QString());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    auto* stored = static_cast<tIPv4Set*>(project->getLayer(PROTO_IPV4));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->src.text(), "198.51.100.20");
    EXPECT_EQ(stored->src.step, 1);
    EXPECT_EQ(stored->src.count, 3);
    EXPECT_EQ(stored->dst.text(), "198.51.100.2");
}

// What the IPv4 page's address field refuses, an imported project file cannot bring
// in either: the import refuses it naming the file, the section and the reason,
// and takes what the field takes.
TEST_F(WizardPages, AnImportTakesTheIPv4AddressesTheAddressFieldTakes)
{
    QTemporaryDir dir;
    const std::string base = (dir.path() + "/udp").toStdString();
    const QString texts[] = {"198.51.100.1/33", "198.51.100.256", "1.2.3", "198.51.100.1.5", "0x7f.0.0.1",
                             "198.51.100.1", "203.0.113.254"};
    int refused = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        restart();
        auto* ip = static_cast<IPv4Set*>(openSection("UDP", 1));
        ASSERT_TRUE(ip);
        AddressEdit* field = ip->row(IPv4Set::Source)->addressEdit();
        typeInto(field, text);
        // Keys the field does not let in leave another text in it; a text it holds
        // but cannot read is refused on 确定, naming the field.
        const bool typed = field->text() == text;
        QTest::mouseClick(wizard.okButton(), Qt::LeftButton);
        settle();
        const bool fieldTakes = typed && refusal().isEmpty();
        if (typed && !fieldTakes)
            EXPECT_TRUE(refusal().startsWith("源地址 不是有效的IPv4地址")) << refusal().toStdString();

        ProjectSet out(project->getPort());
        out.setProto(tProtoSet(PROTO_UDP));
        tIPv4Set rec = *static_cast<tIPv4Set*>(out.getLayer(PROTO_IPV4));
        rec.src.setText(text.toUtf8().constData());
        out.setLayer(&rec);
        ASSERT_TRUE(out.exportDataSet(base));
        ProjectSet in(project->getPort());
        EXPECT_EQ(in.importDataSet(base + ".ini"), fieldTakes);
        if (fieldTakes)
            continue;
        ++refused;
        const std::string error = ErrCode::getErrString();
        EXPECT_NE(error.find("DATA IPv4: 源地址 " + text.toStdString() + " 不是有效的IPv4地址: 应为四个"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find(base + ".ini"), std::string::npos) << error;
        EXPECT_FALSE(in.getPacker());
    }
    EXPECT_EQ(refused, 5);
}

// With several users the ARP record gives each user a target of its own and the UDP
// record each custom source port one: whatever the operator picks, the page shows
// what will be sent before 确定, stores exactly that, and shows it again when the
// wizard is opened once more.
TEST_F(WizardPages, AValueTheRecordStepsOverTheUsersShowsWhatIsSentBeforeOK)
{
    struct Case {
        const char* what;
        const char* proto;
        int section;
        const char* users;
        const char* typed;
        const char* note;  // empty: none shown
    };
    const Case cases[] = {
        {"ARP target, 5 users", "ARP", 1, "5", "198.51.100.2", "5个用户: 目的IP为 198.51.100.2 至 198.51.100.6"},
        {"ARP target, 1 user", "ARP", 1, "1", "198.51.100.2", ""},
        {"UDP source port, 5 users", "UDP", 2, "5", "5000", "5个用户: 源端口为 5000 至 5004"},
        {"UDP source port near the top", "UDP", 2, "5", "65534", "5个用户: 源端口在 65534 至 65535 间循环"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        chooseProto(c.proto);
        wizard.plat()->setCurrentIndex(2);
        settle();
        typeInto(wizard.plat()->devPage()->users(), c.users);
        const bool arp = QString(c.proto) == "ARP";
        auto rowOf = [&](DevSetWidget* page) {
            return arp ? static_cast<ArpSet*>(page)->row(ArpSet::TargetIp) : static_cast<UdpSet*>(page)->portRow(0);
        };
        DevSetWidget* page = openSection(c.proto, c.section);
        ASSERT_TRUE(page);
        QLineEdit* value = arp ? static_cast<QLineEdit*>(rowOf(page)->addressEdit()) : customPort(page, 0);
        typeInto(value, c.typed);
        StepRow* row = rowOf(page);
        // The operator reaches for 固定.
        row->modeCombo()->setFocus();
        QTest::keyClick(row->modeCombo(), Qt::Key_Home);
        settle();
        const QString mode = row->modeCombo()->currentText();
        const QString step = row->stepEdit()->text();
        const QString count = row->countEdit()->text();
        EXPECT_EQ(row->noteLabel()->isVisibleTo(page), c.note[0] != 0);
        if (c.note[0]) {
            QLabel* note = row->noteLabel();
            EXPECT_EQ(note->text().toStdString(), c.note);
            EXPECT_GE(note->width(), note->minimumSizeHint().width()) << "the note shows whole";
            EXPECT_LE(note->mapTo(page->viewport(), QPoint(note->width(), 0)).x(), page->viewport()->width());
            const QString dir = qEnvironmentVariable("ZORTA_SHOT_DIR");
            if (!dir.isEmpty()) {
                const QString name = QString(c.what).replace(' ', '-').remove(',');
                wizard.grab().save(dir + QString("/layers-users-%1.png").arg(name));
                // Under a real X server, the whole screen with the wizard on it.
                if (QGuiApplication::platformName() == "xcb") {
                    const QSize size = QGuiApplication::primaryScreen()->size();
                    QGuiApplication::primaryScreen()->grabWindow(0).save(
                        dir + QString("/layers-users-%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
                }
            }
        }
        QTest::mouseClick(wizard.okButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(refusal(), "");
        // What was stored is what the row showed.
        tDataSet* stored = project->getLayer(arp ? PROTO_ARP : PROTO_UDP);
        ASSERT_TRUE(stored);
        const tStepValue& sent = arp ? static_cast<const tStepValue&>(tARPSet::of(stored)->target_ip)
                                     : static_cast<const tStepValue&>(tUdpSet::of(stored)->src_port);
        const int shownStep = mode == "固定" ? 0 : (mode == "递减" ? -1 : 1) * step.toInt();
        EXPECT_EQ(sent.step, shownStep) << mode.toStdString() << " " << step.toStdString();
        if (mode != "固定") EXPECT_EQ(sent.count, count.toInt());

        // Opened again, the row shows the same.
        wizard.end();
        wizard.begin(QVariant::fromValue(project));
        settle();
        wizard.plat()->setCurrentIndex(3);
        settle();
        wizard.plat()->layerPage()->openPage(c.section);
        settle();
        StepRow* again = rowOf(wizard.plat()->layerPage()->indexWidget(c.section));
        EXPECT_EQ(again->modeCombo()->currentText(), mode);
        if (mode != "固定") {
            EXPECT_EQ(again->stepEdit()->text(), step);
            EXPECT_EQ(again->countEdit()->text(), count);
        }
    }
}

}  // namespace
