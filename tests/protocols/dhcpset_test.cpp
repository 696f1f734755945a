// The DHCPv4 record: defaults, options by message type (RFC 2131 table 5),
// bounds on received options, stored image, field tree, tshark-checked frames.
#include "protocols/dhcpset.h"

#include <gtest/gtest.h>

#include <set>

#include "protocols/recordregistry.h"
#include "protocols/recordtest.h"
#include "protocols/udpset.h"
#include "records/adapterlookup.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "support/tshark.h"
#include "wire/dhcplayer.h"
#include "wire/ethlayer.h"
#include "wire/ipv4address.h"
#include "wire/ipv4layer.h"
#include "wire/udplayer.h"

using rectest::expectTree;
using rectest::path;
using rectest::TreeRow;

namespace {

uint32_t net(const char* dotted) { return wire::IPv4Address(dotted).toNetwork(); }

struct DhcpUser : tUserLink, tDhcpUserData {
    uint8_t type = 1;
    uint32_t client = 0, xid = 0, requested = 0, server = 0;
    uint8_t dhcpMessageType() const override { return type; }
    uint32_t dhcpClientIp() const override { return client; }
    uint32_t dhcpTransactionId() const override { return xid; }
    uint32_t dhcpRequestedIp() const override { return requested; }
    uint32_t dhcpServerId() const override { return server; }
};

int fakeMac(std::string const& d, unsigned char* out) {
    if (d != "veth-lab") return 0;
    const unsigned char m[6] = {0x02, 0x42, 0xc0, 0x00, 0x02, 0x01};
    std::memcpy(out, m, 6);
    return 6;
}
std::string fakeIp(std::string const&) { return ""; }

struct Template {
    tEthernetSet eth;
    tIPv4Set ip;
    tUdpSet udp;
    tDHCPSet dhcp{"veth-lab"};
    explicit Template(int users) {
        tDevSet dev;
        dev.user_count = users;
        for (tDataSet* l : std::vector<tDataSet*>{&eth, &ip, &udp, &dhcp}) dhcp.computeCalculateFields(&dev, l);
    }
    std::vector<tDataSet*> chain() { return {&eth, &ip, &udp, &dhcp}; }
};

struct AdapterScope {
    AdapterScope() { records::setAdapterLookup({fakeMac, fakeIp}); }
    ~AdapterScope() { records::useAdapterInventory(); }
};

std::vector<uint8_t> optionCodes(std::vector<uint8_t> const& frame) {
    wire::Packet p(frame.data(), frame.size());
    std::vector<uint8_t> codes;
    if (auto* d = p.getLayer<wire::DhcpLayer>())
        for (auto const& o : d->options()) codes.push_back(static_cast<uint8_t>(o.type));
    return codes;
}

TEST(DhcpSet, DefaultsAndAdapterOptions) {
    tDHCPSet plain;
    EXPECT_EQ(plain.proto, 10);
    EXPECT_EQ(plain.opt_count, 0);
    EXPECT_EQ(plain.chaddr.addr(0), "00:50:BA:50:73:25");
    EXPECT_EQ(plain.flags, 0x8000);
    AdapterScope scope;
    tDHCPSet a("veth-lab");
    EXPECT_EQ(a.chaddr.addr(0), "02:42:C0:00:02:0E");
    ASSERT_EQ(a.opt_count, 5);
    const unsigned short codes[] = {61, 50, 54, 12, 55};
    const int lengths[] = {7, 4, 4, 5, 9};
    const int hex[] = {1, 1, 1, 0, 1};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(a.options[k].code, codes[k]);
        EXPECT_EQ(a.options[k].length, lengths[k]);
        EXPECT_EQ(a.options[k].hex, hex[k]);
    }
    EXPECT_EQ(a.options[0].str(0), "010242C000020E");
    EXPECT_EQ(a.options[3].str(0), "rbwww");
    // Transaction ids come from a seeded generator: fresh records differ.
    std::set<uint32_t> ids;
    for (int k = 0; k < 8; ++k) ids.insert(tDHCPSet().xid);
    EXPECT_GT(ids.size(), 1u);
}

TEST(DhcpSet, TypeAndOptionNames) {
    struct Case {
        unsigned char type;
        const char* name;
    };
    for (auto c : {Case{1, "DISCOVER"}, Case{5, "DHCP_ACK"}, Case{6, "DHCP_NAK"}, Case{7, "RELEASE"},
                   Case{12, "PING"}, Case{8, "UNKNOWN"}})
        EXPECT_EQ(tDHCPSet::toTypeStr(c.type), c.name);
    EXPECT_EQ(tDHCPSet::toOptStr(7), "Reserved");
    EXPECT_EQ(tDHCPSet::toOptStr(61), "Client identifier");
    EXPECT_EQ(tDHCPSet::toOptStr(81), "Client Fully Qualified Domain Name");
    EXPECT_EQ(tDHCPSet::toOptStr(0), "Pad");
}

TEST(DhcpSet, CalculatedFieldsStepTheClientMacAndItsIdentifier) {
    AdapterScope scope;
    Template t(4);
    EXPECT_EQ(t.dhcp.chaddr.step, 1);
    EXPECT_EQ(t.dhcp.chaddr.count, 4);
    EXPECT_TRUE(t.eth.src == t.dhcp.chaddr);
    EXPECT_EQ(t.ip.src.addr(0), "0.0.0.0");
    EXPECT_EQ(t.ip.dst.addr(0), "255.255.255.255");
    EXPECT_EQ(t.ip.ident.count, 4);
    tMagicOpt const* id = t.dhcp.findOption(61);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->step, 1);
    EXPECT_EQ(id->count, 4);
    EXPECT_EQ(id->str(3), "010242C0000211");  // user 3's MAC, like chaddr
    EXPECT_EQ(t.dhcp.chaddr.addr(3), "02:42:C0:00:02:11");
}

TEST(DhcpSet, OptionsFollowTheMessageType) {
    AdapterScope scope;
    Template t(1);
    struct Case {
        const char* what;
        uint8_t type;
        const char* requested;
        const char* server;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        // No server identifier in a DISCOVER, no requested address of 0.0.0.0.
        {"discover", 1, "0.0.0.0", "192.0.2.1", {53, 61, 12, 55}},
        {"discover asking for an address", 1, "192.0.2.50", "0.0.0.0", {53, 61, 50, 12, 55}},
        {"request", 3, "192.0.2.50", "192.0.2.1", {53, 61, 50, 54, 12, 55}},
        // A RELEASE names the server and never asks for an address, nor for
        // parameters, nor gives a host name.
        {"release", 7, "192.0.2.50", "192.0.2.1", {53, 61, 54}},
        {"inform", 8, "0.0.0.0", "192.0.2.1", {53, 61, 12, 55}},
    };
    for (auto const& c : cases) {
        auto u = rectest::userOf<DhcpUser>(t.eth, &t.ip, 0);
        u.type = c.type;
        u.requested = net(c.requested);
        u.server = net(c.server);
        auto f = rectest::frameOf(t.chain(), u);
        EXPECT_EQ(optionCodes(f), c.codes) << c.what;
        wire::Packet p(f.data(), f.size());
        auto* d = p.getLayer<wire::DhcpLayer>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->messageType(), c.type) << c.what;
        if (c.type == 3) {
            EXPECT_EQ(d->getOption(50).valueLength, 4u);
            EXPECT_EQ(wire::IPv4Address(d->getOption(50).value).toString(), "192.0.2.50");
            EXPECT_EQ(wire::IPv4Address(d->getOption(54).value).toString(), "192.0.2.1");
        }
    }
    // A template's own message-type option and repeated codes are not sent twice.
    t.dhcp.addOption(tMagicOpt(53, "05", true));
    t.dhcp.addOption(tMagicOpt(12, "again", false));
    auto u = rectest::userOf<DhcpUser>(t.eth, &t.ip, 0);
    EXPECT_EQ(optionCodes(rectest::frameOf(t.chain(), u)), (std::vector<uint8_t>{53, 61, 12, 55}));
}

TEST(DhcpSet, OptionsThatWouldOverflowTheMtuAreLeftOut) {
    tEthernetSet eth;
    tIPv4Set ip;
    tUdpSet udp;
    tDHCPSet dhcp;
    std::string big(250, 'v');
    for (int k = 0; k < 7; ++k) ASSERT_TRUE(dhcp.addOption(tMagicOpt(static_cast<unsigned short>(224 + k), big.c_str(), false)));
    std::string err;
    EXPECT_FALSE(dhcp.checkSet(err));
    EXPECT_FALSE(err.empty());
    auto u = rectest::userOf(eth, &ip, 0);
    auto f = rectest::frameOf({&eth, &ip, &udp, &dhcp}, u);
    EXPECT_LE(f.size(), 14u + 1500u);
    auto codes = optionCodes(f);
    EXPECT_EQ(codes.size(), 1u + 4u);  // the message type and four of the big options
    // 17 options do not fit the record.
    tDHCPSet full;
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(full.addOption(tMagicOpt(12, "x", false)));
    EXPECT_FALSE(full.addOption(tMagicOpt(12, "x", false)));
    EXPECT_EQ(full.opt_count, 16);
}

TEST(DhcpSet, GoldenImageDecodesEveryFieldAndReencodes) {
    auto img = rectest::fixture("dhcp.bin");
    ASSERT_EQ(img.size(), 5528u);
    tDHCPSet d;
    std::string err;
    ASSERT_TRUE(d.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(d.op, 2);
    EXPECT_EQ(d.htype, 6);
    EXPECT_EQ(d.hlen, 16);
    EXPECT_EQ(d.hops, 3);
    EXPECT_EQ(d.xid, 0xA1B2C3D4u);
    EXPECT_EQ(d.secs, 777);
    EXPECT_EQ(d.flags, 0x8001);
    EXPECT_EQ(d.ciaddr.text(), "192.0.2.10");
    EXPECT_EQ(d.yiaddr.text(), "192.0.2.20");
    EXPECT_EQ(d.yiaddr.step, 1);
    EXPECT_EQ(d.siaddr.text(), "198.51.100.30");
    EXPECT_EQ(d.siaddr.count, 3);
    EXPECT_EQ(d.giaddr.text(), "203.0.113.40");
    EXPECT_EQ(d.giaddr.step, 3);
    EXPECT_EQ(d.chaddr.addr(0), "00:50:BA:50:73:25");
    EXPECT_EQ(d.chaddr.count, 4);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(d.chaddr_pad[k], k + 1);
    EXPECT_STREQ(d.sname, "boot.example");
    EXPECT_STREQ(d.file, "pxe/zorta.0");
    EXPECT_EQ(d.opt_count, 3);
    EXPECT_EQ(d.options[0].code, 61);
    EXPECT_EQ(d.options[0].step, 1);
    EXPECT_EQ(d.options[0].count, 4);
    EXPECT_EQ(d.options[0].length, 7);
    EXPECT_EQ(d.options[1].str(0), "hostA");
    EXPECT_EQ(d.options[1].hex, 0);
    EXPECT_EQ(d.options[2].str(0), "0103060F");
    EXPECT_EQ(d.options[5].code, 60);  // a slot beyond the count is kept as stored
    EXPECT_EQ(d.options[5].step, 7);
    EXPECT_EQ(d.storeImage(), img);

    rectest::expectRefused<tDHCPSet>(img, {
        {"short", [](auto& i) { i.resize(5527); }},
        {"long", [](auto& i) { i.resize(5529); }},
        {"another protocol", [](auto& i) { rectest::put32(i, 8, 12); }},
        {"17 options", [](auto& i) { rectest::put32(i, 916, 17); }},
        {"negative option count", [](auto& i) { rectest::put32(i, 916, 0xFFFFFFFFu); }},
        {"server name without its end", [](auto& i) { std::memset(&i[722], 's', 64); }},
        {"boot file without its end", [](auto& i) { std::memset(&i[786], 'f', 128); }},
        {"option longer than its data", [](auto& i) { rectest::put32(i, 920 + 288 + 20, 257); }},
        {"last option negative length", [](auto& i) { rectest::put32(i, 920 + 288 * 15 + 20, 0x80000000u); }},
        {"client MAC length", [](auto& i) { rectest::put32(i, 656 + 48, 7); }},
        {"relay address text", [](auto& i) { rectest::put32(i, 504 + 144, 100); }},
    });
}

TEST(DhcpSet, FieldTreeTexts) {
    AdapterScope scope;
    tDHCPSet d("veth-lab");
    d.xid = 0x12AB;
    d.yiaddr = tIpAddr("192.0.2.5", 1, 2);
    std::strcpy(d.file, "boot.img");
    const TreeRow rows[] = {
        {{0}, "Message type", "Request(0x01)", 0},
        {{1}, "Hardware type", "Ethernet(0x01)", 0},
        {{2}, "Hardware address length", "6", 0},
        {{3}, "Hops", "0", 0},
        {{4}, "Transaction ID", "0x000012AB", 0},
        {{5}, "Seconds elapsed", "0", 0},
        {{6}, "Bootp flags", "0x8000, Broadcast flag(Broadcast)", 0},
        {{7}, "Client IP address", "0.0.0.0", 0},
        {{8}, "Your(client) IP address", "192.0.2.5~192.0.2.6", 2},
        {{8, 1}, "1", "192.0.2.6", 0},
        {{11}, "Client MAC address", "02:42:C0:00:02:0E", 0},
        {{12}, "Client hardware address padding", "00000000000000000000", 0},
        {{13}, "Server host name", "not given", 0},
        {{14}, "Boot file name", "boot.img", 0},
        {{15}, "Magic cookie", "DHCP", 0},
        {{16}, "Options", "(61)Client identifier", 3},
        {{16, 0}, "Length", "7", 0},
        {{16, 1}, "Client identifier", "Etherent (1)", 0},
        {{16, 2}, "Client identifier", "02:42:C0:00:02:0E", 0},
        {{19}, "Options", "(12)Host Name", 2},
        {{20}, "Options", "(55)Parameter Request List", 10},
        {{20, 3}, "Parameter Request List Item", "3", 0},
        {{21}, "", "", 0},
    };
    EXPECT_EQ(d.itemCount(tTreeIndex()), 21);
    expectTree(d, rows);
    EXPECT_EQ(d.toString(path({13})), "Server host name not given");
    EXPECT_EQ(d.toString(path({15})), "Magic cookie: DHCP");
    EXPECT_EQ(d.hdrString(), "DHCPv4,Request(0x01)");
    d.op = 2;
    d.flags = 0;
    EXPECT_EQ(d.hdrString(), "DHCPv4,Reply(0x02)");
    EXPECT_EQ(d.valueString(path({6})), "0x0000, Broadcast flag(Unicast)");
}

TEST(DhcpSet, FramesForSteppedUsersPassTshark) {
    AdapterScope scope;
    Template t(3);
    std::vector<testsupport::Frame> frames;
    const uint8_t types[] = {1, 3, 7};
    for (int i = 0; i < 3; ++i) {
        auto u = rectest::userOf<DhcpUser>(t.eth, &t.ip, i);
        u.type = types[i];
        u.xid = 0x5A000000u + static_cast<uint32_t>(i);
        u.requested = i == 1 ? net("192.0.2.51") : 0;
        u.server = net("192.0.2.1");
        u.client = i == 2 ? net("192.0.2.52") : 0;
        frames.push_back(rectest::frameOf(t.chain(), u));
    }
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"dhcp.option.dhcp", "dhcp.hw.mac_addr", "dhcp.id",
                                                "dhcp.ip.client", "dhcp.option.requested_ip_address",
                                                "dhcp.option.dhcp_server_id",
                                                "dhcp.option.hostname", "eth.src", "udp.srcport",
                                                "udp.dstport", "ip.dst"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    const char* macs[] = {"02:42:c0:00:02:0e", "02:42:c0:00:02:0f", "02:42:c0:00:02:10"};
    for (size_t i = 0; i < 3; ++i) {
        auto const& f = r.frames[i];
        EXPECT_EQ(f.value("dhcp.option.dhcp"), std::to_string(types[i]));
        EXPECT_EQ(f.value("dhcp.hw.mac_addr"), macs[i]);
        EXPECT_EQ(f.value("eth.src"), macs[i]);
        EXPECT_EQ(f.value("dhcp.id"), "0x5a00000" + std::to_string(i));
        // A RELEASE gives no host name.
        EXPECT_EQ(f.value("dhcp.option.hostname"), types[i] == 7 ? "" : "rbwww");
        EXPECT_EQ(f.value("udp.srcport"), "68");
        EXPECT_EQ(f.value("udp.dstport"), "67");
        EXPECT_EQ(f.value("ip.dst"), "255.255.255.255");
    }
    EXPECT_FALSE(r.frames[0].has("dhcp.option.dhcp_server_id"));
    EXPECT_FALSE(r.frames[0].has("dhcp.option.requested_ip_address"));
    EXPECT_EQ(r.frames[1].value("dhcp.option.requested_ip_address"), "192.0.2.51");
    EXPECT_EQ(r.frames[1].value("dhcp.option.dhcp_server_id"), "192.0.2.1");
    EXPECT_EQ(r.frames[2].value("dhcp.ip.client"), "192.0.2.52");
    EXPECT_EQ(r.frames[2].value("dhcp.option.dhcp_server_id"), "192.0.2.1");
    EXPECT_FALSE(r.frames[2].has("dhcp.option.requested_ip_address"));
}

// A server reply crafted byte by byte: 236 BOOTP bytes, the cookie, options.
std::vector<uint8_t> reply(std::vector<uint8_t> const& options, char snameFill, char fileFill) {
    std::vector<uint8_t> m(236, 0);
    m[0] = 2;
    m[1] = 1;
    m[2] = 6;
    m[4] = 0xCA;
    m[5] = 0xFE;
    const uint8_t yi[4] = {192, 0, 2, 77};
    std::memcpy(&m[16], yi, 4);
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
    std::memcpy(&m[28], mac, 6);
    if (snameFill) std::memset(&m[44], snameFill, 64);
    if (fileFill) std::memset(&m[108], fileFill, 128);
    const uint8_t cookie[4] = {0x63, 0x82, 0x53, 0x63};
    m.insert(m.end(), cookie, cookie + 4);
    m.insert(m.end(), options.begin(), options.end());
    return m;
}

std::unique_ptr<tDHCPSet> parsed(std::vector<uint8_t> const& msg, wire::Packet& keep) {
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:01"), wire::MacAddress("ff:ff:ff:ff:ff:ff"));
    p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("192.0.2.1"), wire::IPv4Address("255.255.255.255"));
    p.emplaceLayer<wire::UdpLayer>(67, 68);
    p.emplaceLayer<wire::PayloadLayer>(msg);
    p.computeCalculateFields();
    keep = wire::Packet(p.data(), p.size());
    auto rec = std::make_unique<tDHCPSet>();
    rec->src_layer = keep.getLayer<wire::DhcpLayer>();
    EXPECT_NE(rec->src_layer, nullptr);
    rec->buildFromPacket();
    return rec;
}

TEST(DhcpSet, ReceivedRepliesAreBounded) {
    protocols::registerRecords();
    wire::Packet keep;
    {
        // An offer: fields and options in order, up to the end option.
        auto d = parsed(reply({53, 1, 2, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255, 12, 1, 'x'}, 0, 0), keep);
        EXPECT_EQ(d->op, 2);
        EXPECT_EQ(d->xid, 0xCAFE0000u);
        EXPECT_EQ(d->yiaddr.addr(0), "192.0.2.77");
        EXPECT_EQ(d->chaddr.addr(0), "02:00:00:00:00:09");
        ASSERT_EQ(d->opt_count, 3);
        EXPECT_EQ(d->valueString(path({16, 1})), "OFFER(2)");
        EXPECT_EQ(d->valueString(path({17, 1})), "192.0.2.1");
        EXPECT_EQ(d->valueString(path({18, 1})), "60 minutes");
        EXPECT_EQ(d->valueString(path({13})), "not given");
    }
    {
        // 20 options: the record keeps its 16 places.
        std::vector<uint8_t> opts{53, 1, 5};
        for (int k = 0; k < 19; ++k) opts.insert(opts.end(), {12, 1, static_cast<uint8_t>('a' + k)});
        opts.push_back(255);
        auto d = parsed(reply(opts, 0, 0), keep);
        EXPECT_EQ(d->opt_count, 16);
        EXPECT_EQ(d->options[15].str(0), "o");
        EXPECT_EQ(d->itemCount(tTreeIndex()), 32);
    }
    {
        // An option running past the packet ends the list; names filling their
        // fields without an end are cut to keep one.
        auto d = parsed(reply({53, 1, 5, 1, 4, 255, 255, 255, 0, 3, 200, 10, 0}, 'S', 'F'), keep);
        EXPECT_EQ(d->opt_count, 2);
        EXPECT_EQ(std::string(d->sname), std::string(63, 'S'));
        EXPECT_EQ(std::string(d->file), std::string(127, 'F'));
        auto img = d->storeImage();
        tDHCPSet again;
        EXPECT_TRUE(again.loadImage(img.data(), img.size()));
    }
}

}  // namespace

TEST(DhcpSet, AnOptionLongerThanItsLengthByteIsRefusedBeforeSending) {
    struct Case {
        int length;
        bool ok;
    } cases[] = {{0, true}, {1, true}, {255, true}, {256, false}};
    for (auto const& c : cases) {
        std::vector<unsigned char> bytes(static_cast<size_t>(c.length), 0xAB);
        tDHCPSet dhcp;
        ASSERT_TRUE(dhcp.addOption(tMagicOpt(200, bytes.data(), c.length)));
        ASSERT_EQ(dhcp.options[0].length, c.length);
        std::string err;
        EXPECT_EQ(dhcp.checkSet(err), c.ok) << c.length;
        if (!c.ok) EXPECT_NE(err.find("200"), std::string::npos) << err;
    }
}
