// The IGMP record: destinations by message type, TTL 1 and Router Alert on
// every frame, v3 queries and reports, record types, stored image, field
// tree, tshark-checked frames and received messages taken apart.
#include "protocols/igmpset.h"

#include <gtest/gtest.h>

#include <functional>

#include "protocols/recordregistry.h"
#include "protocols/recordtest.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"

using rectest::expectTree;
using rectest::path;
using rectest::TreeRow;

namespace {

struct IgmpUser : tUserLink, tIgmpUserData {
    uint8_t type = 0x16;
    tIGMPSet copy;
    uint8_t igmpType() const override { return type; }
    tIGMPSet const& igmpTemplate() const override { return copy; }
};

struct Template {
    tEthernetSet eth;
    tIPv4Set ip;
    tIGMPSet igmp;
    Template() {
        eth.src = tMacAddr("02:00:5e:00:00:10", 0, 1);
        ip.src = tIpAddr("192.0.2.10", 0, 1);
        ip.dst = tIpAddr("192.0.2.255", 0, 1);  // a destination the message types must replace
        ip.ttl = tIntGroup(64);
        igmp.group.group = tIpAddr("233.252.0.1", 1, 3);
    }
    void compute(int users) {
        tDevSet dev;
        dev.user_count = users;
        for (tDataSet* l : std::vector<tDataSet*>{&eth, &ip, &igmp}) igmp.computeCalculateFields(&dev, l);
    }
    std::vector<tDataSet*> chain() { return {&eth, &ip, &igmp}; }
};

struct Sent {
    std::string dst_ip, dst_mac;
    int ttl;
    bool alert;
};

Sent inspect(std::vector<uint8_t> const& f) {
    wire::Packet p(f.data(), f.size());
    Sent s{};
    auto* ip = p.getLayer<wire::IPv4Layer>();
    auto* eth = p.getLayer<wire::EthLayer>();
    if (!ip || !eth) return s;
    s.dst_ip = ip->dstIp().toString();
    s.dst_mac = eth->dstMac().toString();
    s.ttl = ip->ttl();
    s.alert = ip->getOption(148).totalLength == 4;
    return s;
}

TEST(IgmpSet, DefaultsAndNames) {
    tIGMPSet r;
    EXPECT_EQ(r.proto, 13);
    EXPECT_EQ(r.type, 0x11);
    EXPECT_EQ(r.max_resp, 10);
    EXPECT_EQ(r.checksum, 0xFFFF);
    EXPECT_EQ(r.group.version, 2);
    EXPECT_EQ(r.group.group.addr(0), "0.0.0.0");
    EXPECT_EQ(tIGMPSet::typeStr(9), "");
    EXPECT_EQ(tIGMPSet::typeStr(34), "IGMPv3 Report");
    EXPECT_EQ(tIGMPSet::typeStr(0x17), "IGMP Leave Group");
    EXPECT_EQ(r.hdrString(), "IGMPv2");
    r.group.version = 3;
    EXPECT_EQ(r.hdrString(), "IGMPv3");
}

TEST(IgmpSet, RecordTypesReadTheRightWayRound) {
    struct Case {
        unsigned char type;
        size_t sources;
        bool member;
    };
    const Case cases[] = {
        {tIGMPSet::MODE_IS_EXCLUDE, 0, true},  // the usual answer to a query
        {tIGMPSet::CHANGE_TO_EXCLUDE_MODE, 0, true},  // a join
        {tIGMPSet::CHANGE_TO_INCLUDE_MODE, 0, false},  // a leave
        {tIGMPSet::CHANGE_TO_INCLUDE_MODE, 2, true},
        {tIGMPSet::MODE_IS_INCLUDE, 0, false},
        {tIGMPSet::MODE_IS_INCLUDE, 1, true},
        {tIGMPSet::ALLOW_NEW_SOURCES, 1, true},
        {tIGMPSet::BLOCK_OLD_SOURCES, 1, false},
        {7, 0, false},
    };
    EXPECT_EQ(tIGMPSet::MODE_IS_EXCLUDE, 2);
    EXPECT_EQ(tIGMPSet::CHANGE_TO_INCLUDE_MODE, 3);
    for (auto const& c : cases)
        EXPECT_EQ(tIGMPSet::reportsMembership(c.type, c.sources), c.member)
            << int(c.type) << "/" << c.sources;
}

TEST(IgmpSet, EveryMessageGoesWhereItsTypeSaysWithTtlOneAndRouterAlert) {
    struct Case {
        const char* what;
        uint8_t type;
        int version;
        const char* group;
        const char* dst_ip;
        const char* dst_mac;
    };
    const Case cases[] = {
        {"v1 report", 0x12, 1, "233.252.0.1", "233.252.0.1", "01:00:5e:7c:00:01"},
        {"v2 report", 0x16, 2, "239.129.2.3", "239.129.2.3", "01:00:5e:01:02:03"},
        {"v2 leave", 0x17, 2, "233.252.0.1", "224.0.0.2", "01:00:5e:00:00:02"},
        {"v3 report", 0x22, 3, "233.252.0.1", "224.0.0.22", "01:00:5e:00:00:16"},
        {"general query", 0x11, 2, "0.0.0.0", "224.0.0.1", "01:00:5e:00:00:01"},
        {"group query", 0x11, 3, "233.252.0.9", "233.252.0.9", "01:00:5e:7c:00:09"},
    };
    for (auto const& c : cases) {
        Template t;
        t.compute(1);
        // computing the fields sets a TTL of 1; a later edit must not leak out
        t.ip.ttl = tIntGroup(64);
        t.ip.options.clear();
        auto u = rectest::userOf<IgmpUser>(t.eth, &t.ip, 0);
        u.type = c.type;
        u.copy = t.igmp;
        u.copy.group.version = c.version;
        u.copy.group.group = tIpAddr(c.group, 0, 1);
        Sent s = inspect(rectest::frameOf(t.chain(), u));
        EXPECT_EQ(s.dst_ip, c.dst_ip) << c.what;
        EXPECT_EQ(s.dst_mac, c.dst_mac) << c.what;
        EXPECT_EQ(s.ttl, 1) << c.what;
        EXPECT_TRUE(s.alert) << c.what;
    }
}

TEST(IgmpSet, CalculatedFieldsSetTheLowerLayersOnce) {
    Template t;
    t.igmp.type = 0x16;
    t.igmp.group.group = tIpAddr("233.252.0.1", 0, 1);
    t.compute(4);
    t.compute(4);  // again: still one Router Alert
    EXPECT_EQ(t.eth.src.count, 4);
    EXPECT_EQ(t.eth.src.step, 1);
    EXPECT_EQ(t.eth.dst.addr(0), "01:00:5E:7C:00:01");
    EXPECT_EQ(t.eth.ether_type, 0x0800);
    EXPECT_EQ(t.ip.src.count, 4);
    EXPECT_EQ(t.ip.dst.addr(0), "233.252.0.1");
    EXPECT_EQ(t.ip.ttl.At(3), 1u);
    EXPECT_EQ(t.ip.tos, 0xC0);
    EXPECT_EQ(t.ip.protocol, 2);
    int alerts = 0;
    for (auto const& o : t.ip.options) alerts += o.code == 148;
    EXPECT_EQ(alerts, 1);
    t.igmp.type = 0x17;
    t.compute(1);
    EXPECT_EQ(t.ip.dst.addr(0), "224.0.0.2");
    EXPECT_EQ(t.eth.dst.addr(0), "01:00:5E:00:00:02");
    EXPECT_EQ(t.ip.src.step, 0);
}

TEST(IgmpSet, FramesForSteppedUsersPassTshark) {
    Template t;
    t.igmp.max_resp = 100;
    t.igmp.group.qrv = 0x0A;  // only three bits go on the wire
    t.igmp.group.s_flag = 1;
    t.igmp.group.qqic = 60;
    t.igmp.group.sources.emplace_back("198.51.100.7", 0, 1);
    t.compute(3);
    tGroupRecord rec(tIGMPSet::CHANGE_TO_EXCLUDE_MODE, tIpAddr("0.0.0.0", 0, 1));
    rec.AddSource("203.0.113.5");
    t.igmp.records.push_back(rec);

    // Users 0..2 each step the group; the plain user 0 sends the template's
    // query, users 1 and 2 a v2 report and a v3 report for their own group.
    std::vector<testsupport::Frame> frames;
    auto plain = rectest::userOf(t.eth, &t.ip, 0);
    t.igmp.group.version = 3;
    frames.push_back(rectest::frameOf(t.chain(), plain));
    const uint8_t types[] = {0x16, 0x22};
    for (int i = 1; i <= 2; ++i) {
        auto u = rectest::userOf<IgmpUser>(t.eth, &t.ip, i);
        u.type = types[i - 1];
        u.copy = t.igmp;
        u.copy.group.group = tIpAddr(t.igmp.group.group.addr(i).c_str(), 0, 1);
        frames.push_back(rectest::frameOf(t.chain(), u));
    }
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"igmp.type", "igmp.version", "igmp.maddr", "igmp.qrv",
                                                "igmp.s", "igmp.qqic", "igmp.saddr", "igmp.record_type",
                                                "igmp.num_grp_recs", "ip.dst", "ip.ttl", "ip.opt.type",
                                                "eth.dst"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    for (auto const& f : r.frames) {
        EXPECT_EQ(f.value("ip.ttl"), "1");
        EXPECT_EQ(f.value("ip.opt.type"), "148");
    }
    auto const& q = r.frames[0];
    EXPECT_EQ(q.value("igmp.type"), "0x11");
    EXPECT_EQ(q.value("igmp.version"), "3");
    EXPECT_EQ(q.value("igmp.maddr"), "233.252.0.1");
    EXPECT_EQ(q.value("igmp.qrv"), "2");
    EXPECT_EQ(q.value("igmp.s"), "1");
    EXPECT_EQ(q.value("igmp.qqic"), "60");
    EXPECT_EQ(q.value("igmp.saddr"), "198.51.100.7");
    EXPECT_EQ(q.value("ip.dst"), "233.252.0.1");
    auto const& v2 = r.frames[1];
    EXPECT_EQ(v2.value("igmp.type"), "0x16");
    EXPECT_EQ(v2.value("igmp.maddr"), "233.252.0.2");
    EXPECT_EQ(v2.value("ip.dst"), "233.252.0.2");
    EXPECT_EQ(v2.value("eth.dst"), "01:00:5e:7c:00:02");
    auto const& v3 = r.frames[2];
    EXPECT_EQ(v3.value("igmp.type"), "0x22");
    EXPECT_EQ(v3.value("igmp.num_grp_recs"), "1");
    EXPECT_EQ(v3.value("igmp.record_type"), "4");
    EXPECT_EQ(v3.value("igmp.maddr"), "233.252.0.3");
    EXPECT_EQ(v3.value("igmp.saddr"), "203.0.113.5");
    EXPECT_EQ(v3.value("ip.dst"), "224.0.0.22");
}

TEST(IgmpSet, GoldenImageDecodesEveryFieldAndReencodes) {
    auto img = rectest::fixture("igmp.bin");
    ASSERT_EQ(img.size(), 264u);
    tIGMPSet r;
    r.records.emplace_back(2, tIpAddr("233.252.0.4", 0, 1));  // images carry no lists
    r.group.sources.emplace_back("198.51.100.1", 0, 1);
    std::string err;
    ASSERT_TRUE(r.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_EQ(r.type, 0x22);
    EXPECT_EQ(r.max_resp, 25);
    EXPECT_EQ(r.checksum, 0x4321);
    EXPECT_EQ(r.reserved, 9);
    EXPECT_EQ(r.group.version, 3);
    EXPECT_EQ(r.group.group.text(), "233.252.0.1");
    EXPECT_EQ(r.group.group.step, 2);
    EXPECT_EQ(r.group.group.count, 6);
    EXPECT_EQ(r.group.s_flag, 1);
    EXPECT_EQ(r.group.qrv, 5);
    EXPECT_EQ(r.group.qqic, 125);
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(r.group.sources.empty());
    EXPECT_EQ(r.storeImage(), img);

    rectest::expectRefused<tIGMPSet>(img, {
        {"short", [](auto& i) { i.resize(263); }},
        {"long", [](auto& i) { i.resize(265); }},
        {"another protocol", [](auto& i) { rectest::put32(i, 8, 11); }},
        {"version 0", [](auto& i) { rectest::put32(i, 48, 0); }},
        {"version 4", [](auto& i) { rectest::put32(i, 48, 4); }},
        {"S flag 2", [](auto& i) { i[208] = 2; }},
        {"QRV over three bits", [](auto& i) { i[209] = 8; }},
        {"group text unterminated", [](auto& i) { std::memset(&i[72], '2', 128); }},
        {"group text length", [](auto& i) { rectest::put32(i, 200, 3); }},
    });
}

TEST(IgmpSet, FieldTreeTexts) {
    tIGMPSet q;  // a v2 query
    q.group.group = tIpAddr("233.252.0.1", 1, 2);
    const TreeRow qrows[] = {
        {{0}, "Type", "IGMP Membership Query(0x11)", 0},
        {{1}, "Max Response Time", "1.000000sec", 0},
        {{2}, "Checksum", "自动计算", 0},
        {{3}, "Multicast Address", "233.252.0.1~233.252.0.2", 2},
        {{3, 1}, "1", "233.252.0.2", 0},
        {{4}, "", "", 0},
    };
    EXPECT_EQ(q.itemCount(tTreeIndex()), 4);
    expectTree(q, qrows);
    q.group.version = 3;
    q.group.qrv = 2;
    q.group.s_flag = 1;
    q.group.sources.emplace_back("198.51.100.7", 0, 1);
    EXPECT_EQ(q.itemCount(tTreeIndex()), 8);
    EXPECT_EQ(q.valueString(path({4})), "QRV=2,Supress router side processing");
    EXPECT_EQ(q.fieldName(path({7})), "Source Address");
    EXPECT_EQ(q.itemCount(path({7})), 1);
    EXPECT_EQ(q.valueString(path({7, 0})), "198.51.100.7");

    tIGMPSet rep;
    rep.type = 0x22;
    rep.max_resp = 0;
    rep.checksum = 0x1234;
    tGroupRecord gr(tIGMPSet::MODE_IS_EXCLUDE, tIpAddr("233.252.0.1", 0, 1));
    gr.AddSource("203.0.113.1");
    gr.AddSource("203.0.113.2");
    rep.records.push_back(gr);
    const TreeRow rrows[] = {
        {{0}, "Type", "IGMPv3 Report(0x22)", 0},
        {{1}, "Reserved", "0x00", 0},
        {{2}, "Checksum", "0x1234", 0},
        {{3}, "Num Group Records", "1", 0},
        {{4}, "Group Records", "233.252.0.1,Exclude", 6},
        {{4, 0}, "Record Type", "Exclude(0x02)", 0},
        {{4, 2}, "Num Src", "2", 0},
        {{4, 5}, "Source Address", "203.0.113.2", 0},
        {{5}, "", "", 0},
    };
    EXPECT_EQ(rep.itemCount(tTreeIndex()), 5);
    EXPECT_EQ(rep.hdrString(), "IGMPv3");
    expectTree(rep, rrows);
}

TEST(IgmpSet, CopiesAreDeep) {
    tIGMPSet a;
    a.records.emplace_back(4, tIpAddr("233.252.0.1", 0, 1));
    a.records[0].AddSource("203.0.113.1");
    std::unique_ptr<tDataSet> c(a.copyDataSet());
    auto* b = dynamic_cast<tIGMPSet*>(c.get());
    ASSERT_NE(b, nullptr);
    a.records[0].AddSource("203.0.113.2");
    EXPECT_EQ(b->records[0].sources.size(), 1u);
    tIGMPSet d;
    EXPECT_EQ(d.copyDataSet(&a), &d);
    EXPECT_TRUE(d == a);
}

TEST(IgmpSet, ReceivedMessagesTakenApartWithinTheirBytes) {
    protocols::registerRecords();
    auto decode = [](std::vector<uint8_t> const& igmp, wire::Packet& keep) {
        wire::Packet p;
        p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:01"), wire::MacAddress("01:00:5e:00:00:16"));
        p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("192.0.2.1"), wire::IPv4Address("224.0.0.22"));
        p.emplaceLayer<wire::PayloadLayer>(igmp);
        p.computeCalculateFields();
        std::vector<uint8_t> bytes(p.data(), p.data() + p.size());
        bytes[14 + 9] = 2;  // IGMP
        keep = wire::Packet(bytes.data(), bytes.size());
        auto chain = std::make_unique<DataSetLayer>();
        chain->fromPacket(keep);
        return chain;
    };
    wire::Packet keep;
    {
        // A v3 query with S set, QRV 2 and two sources.
        auto c = decode({0x11, 100, 0, 0, 233, 252, 0, 1, 0x0A, 125, 0, 2, 198, 51, 100, 1, 198, 51, 100, 2}, keep);
        auto* r = dynamic_cast<tIGMPSet*>(c->getLayer(13));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->group.version, 3);
        EXPECT_EQ(r->group.s_flag, 1);
        EXPECT_EQ(r->group.qrv, 2);
        EXPECT_EQ(r->group.qqic, 125);
        EXPECT_EQ(r->group.group.addr(0), "233.252.0.1");
        ASSERT_EQ(r->group.sources.size(), 2u);
        EXPECT_EQ(r->group.sources[1].addr(0), "198.51.100.2");
    }
    {
        // A report claiming 3 records of which one is whole, and a source count past the end.
        auto c = decode({0x22, 0, 0, 0, 0, 0, 0, 3, 2, 0, 0, 1, 233, 252, 0, 7, 203, 0, 113, 9,
                         4, 0, 0, 200, 233, 252, 0, 8}, keep);
        auto* r = dynamic_cast<tIGMPSet*>(c->getLayer(13));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, 0x22);
        ASSERT_EQ(r->records.size(), 1u);
        EXPECT_EQ(r->records[0].type, 2);
        EXPECT_EQ(r->records[0].group.addr(0), "233.252.0.7");
        ASSERT_EQ(r->records[0].sources.size(), 1u);
        EXPECT_EQ(r->records[0].sources[0].addr(0), "203.0.113.9");
        EXPECT_EQ(r->group.group.addr(0), "0.0.0.0");
    }
    {
        auto c = decode({0x16, 0, 0, 0, 233, 252, 0, 5}, keep);
        auto* r = dynamic_cast<tIGMPSet*>(c->getLayer(13));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->group.version, 2);
        EXPECT_EQ(r->group.group.addr(0), "233.252.0.5");
        EXPECT_EQ(r->hdrString(), "IGMPv2");
    }
}

}  // namespace

namespace {
tGroupRecord groupRecord(unsigned char type, char const* group, int sources = 0) {
    tGroupRecord r(type, tIpAddr(group, 0, 1));
    for (int k = 0; k < sources; ++k) r.AddSource(0xC6336400u + static_cast<unsigned>(k));  // 198.51.100.x
    return r;
}
}  // namespace

TEST(IgmpSet, CheckRefusesWhatTheWireOrTheStoredImageCannotHold) {
    struct Case {
        char const* what;
        std::function<void(tIGMPSet&)> change;
        bool ok;
        char const* named;  // a word of the message
    };
    const std::vector<Case> cases = {
        {"default general query", [](tIGMPSet&) {}, true, ""},
        {"version 1", [](tIGMPSet& s) { s.group.version = 1; }, true, ""},
        {"version 0", [](tIGMPSet& s) { s.group.version = 0; }, false, "版本"},
        {"version 4", [](tIGMPSet& s) { s.group.version = 4; }, false, "版本"},
        {"QRV 7", [](tIGMPSet& s) { s.group.qrv = 7; }, true, ""},
        {"QRV 8", [](tIGMPSet& s) { s.group.qrv = 8; }, false, "QRV"},
        {"S 2", [](tIGMPSet& s) { s.group.s_flag = 2; }, false, "S"},
        {"report without a group",
         [](tIGMPSet& s) { s.type = tIGMPSet::V2Report; }, false, "0.0.0.0"},
        {"report for a unicast group",
         [](tIGMPSet& s) { s.type = tIGMPSet::V2Report; s.group.group = tIpAddr("198.51.100.1", 0, 1); },
         false, "198.51.100.1"},
        {"report for a group", [](tIGMPSet& s) { s.type = tIGMPSet::V2Report; s.group.group = tIpAddr("239.1.2.3", 0, 1); },
         true, ""},
        {"group stepping out of the multicast range",
         [](tIGMPSet& s) { s.type = tIGMPSet::V2Report; s.group.group = tIpAddr("239.255.255.255", 1, 2); },
         false, "239.255.255.255"},
        {"group that is no address",
         [](tIGMPSet& s) { s.type = tIGMPSet::LeaveGroup; s.group.group = tIpAddr(" 239.1.2.3x", 0, 1); }, false,
         "239.1.2.3x"},
        {"v3 report with its groups in the records",
         [](tIGMPSet& s) {
             s.type = tIGMPSet::V3Report;
             s.records = {groupRecord(4, "239.1.2.3"), groupRecord(4, "239.1.2.4")};
         },
         true, ""},
        {"v3 record left to the user's group without one",
         [](tIGMPSet& s) { s.type = tIGMPSet::V3Report; s.records = {groupRecord(1, "0.0.0.0", 1)}; }, false, "组记录0"},
        {"v3 record left to the user's group",
         [](tIGMPSet& s) {
             s.type = tIGMPSet::V3Report;
             s.group.group = tIpAddr("239.1.2.3", 0, 1);
             s.records = {groupRecord(1, "0.0.0.0", 1)};
         },
         true, ""},
        {"v3 record of type 7",
         [](tIGMPSet& s) { s.type = tIGMPSet::V3Report; s.records = {groupRecord(7, "239.1.2.3")}; }, false, "类型"},
        {"v3 record with a bad source",
         [](tIGMPSet& s) {
             s.type = tIGMPSet::V3Report;
             s.records = {groupRecord(1, "239.1.2.3")};
             s.records[0].sources.emplace_back("10.0.0", 0, 1);
         },
         false, "10.0.0"},
        {"query source that is no address",
         [](tIGMPSet& s) { s.group.version = 3; s.group.sources.emplace_back(" 10.0.0.2x", 0, 1); }, false, "源地址"},
        // 24 + 12 + 4 x 366 = 1500 fills the packet exactly.
        {"v3 query with 366 sources",
         [](tIGMPSet& s) {
             s.group.version = 3;
             for (int k = 0; k < 366; ++k) s.group.sources.emplace_back(0xC6336400u + k, 0, 1);
         },
         true, ""},
        {"v3 query with 367 sources",
         [](tIGMPSet& s) {
             s.group.version = 3;
             for (int k = 0; k < 367; ++k) s.group.sources.emplace_back(0xC6336400u + k, 0, 1);
         },
         false, "1500"},
        // 24 + 8 + 4 x (8 + 4 x 90) = 1504.
        {"v3 report of four records of 90 sources",
         [](tIGMPSet& s) {
             s.type = tIGMPSet::V3Report;
             for (int k = 0; k < 4; ++k) s.records.push_back(groupRecord(1, "239.1.2.3", 90));
         },
         false, "1500"},
    };
    for (auto const& c : cases) {
        tIGMPSet s;
        c.change(s);
        std::string err;
        EXPECT_EQ(s.checkSet(err), c.ok) << c.what << ": " << err;
        if (!c.ok) EXPECT_NE(err.find(c.named), std::string::npos) << c.what << ": " << err;
    }
}

TEST(IgmpSet, TheLargestAcceptedMessageIsTheFrameItBuilds) {
    Template t;
    t.igmp.type = tIGMPSet::V3Report;
    t.igmp.group.group = tIpAddr("239.1.2.3", 0, 1);
    // 24 + 8 + 8 + 4 x 365 = 1500.
    t.igmp.records = {groupRecord(2, "239.1.2.3", 365)};
    std::string err;
    ASSERT_TRUE(t.igmp.checkSet(err)) << err;
    t.compute(1);
    auto u = rectest::userOf(t.eth, &t.ip, 0);
    auto f = rectest::frameOf(t.chain(), u);
    EXPECT_EQ(f.size(), 14u + t.igmp.packetLength());
    EXPECT_EQ(t.igmp.packetLength(), 1500u);
}
