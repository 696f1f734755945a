// The PPPoE record: tags completed exactly once, the server's tags echoed,
// nibble order, frame bounds, stored image, field tree, tshark-checked frames
// and received discovery frames taken apart.
#include "protocols/pppoeset.h"

#include <gtest/gtest.h>

#include "protocols/recordregistry.h"
#include "protocols/recordtest.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/pppoelayer.h"

using rectest::expectTree;
using rectest::path;
using rectest::TreeRow;

namespace {

struct PppoeUser : tUserLink, tPppoeUserData {
    uint8_t code = 0x09;
    uint16_t session = 0, protocol = 0;
    std::vector<uint8_t> payload;
    std::vector<tPppoeTag> echo;
    uint8_t pppoeCode() const override { return code; }
    uint16_t pppoeSessionId() const override { return session; }
    uint16_t pppProtocol() const override { return protocol; }
    std::vector<uint8_t> const& pppPayload() const override { return payload; }
    std::vector<tPppoeTag> const& pppoeEchoTags() const override { return echo; }
};

struct Template {
    tEthernetSet eth;
    tPPPoESet pppoe;
    Template() {
        eth.src = tMacAddr("00:00:00:00:00:25", 0, 1);
        eth.dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    }
    void compute(int users) {
        tDevSet dev;
        dev.user_count = users;
        pppoe.computeCalculateFields(&dev, &eth);
        pppoe.computeCalculateFields(&dev, &pppoe);
    }
    std::vector<tDataSet*> chain() { return {&eth, &pppoe}; }
};

std::vector<uint16_t> tagTypes(std::vector<uint8_t> const& frame) {
    wire::Packet p(frame.data(), frame.size());
    std::vector<uint16_t> out;
    if (auto* d = p.getLayer<wire::PppoeDiscoveryLayer>())
        for (auto const& t : d->tags()) out.push_back(t.type);
    return out;
}

TEST(PppoeSet, DefaultsAndNames) {
    tPPPoESet r;
    EXPECT_EQ(r.proto, 12);
    EXPECT_STREQ(r.name, "ppp1");
    EXPECT_STREQ(r.password, "qzvk");
    EXPECT_EQ(r.auth, tPPPoESet::AUTH_PAP);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.code, 0x09);
    EXPECT_EQ(r.tag_count, 0);
    EXPECT_EQ(r.hdrString(), "PPPoE Discovery");
    EXPECT_EQ(tPPPoESet::codeStr(0x0C), "Active Discovery Offer(PADQ)");
    EXPECT_EQ(tPPPoESet::codeStr(0x08), "");
    EXPECT_EQ(tPPPoESet::codeStr(0xA7), "Active Discovery Terminate(PADT)");
    r.code = 0;
    EXPECT_EQ(r.hdrString(), "PPPoE Session");
    std::string longName(100, 'n');
    r.setName(longName.c_str());
    EXPECT_EQ(std::strlen(r.name), 63u);
}

TEST(PppoeSet, TagsAreCompletedExactlyOnce) {
    struct Case {
        const char* what;
        std::vector<unsigned short> before;
        std::vector<unsigned short> after;
    };
    const Case cases[] = {
        {"empty", {}, {0x0103, 0x0101}},
        {"service name first", {0x0101}, {0x0101, 0x0103}},
        {"other tag first", {0x0105}, {0x0105, 0x0103, 0x0101}},
        {"both present", {0x0101, 0x0103}, {0x0101, 0x0103}},
        {"duplicates dropped", {0x0103, 0x0101, 0x0103, 0x0101, 0x0102}, {0x0103, 0x0101, 0x0102}},
    };
    for (auto const& c : cases) {
        Template t;
        for (unsigned short type : c.before) t.pppoe.addTag(tMagicOpt(type, "abc", false));
        for (int round = 0; round < 3; ++round) t.compute(1);
        std::vector<unsigned short> got;
        for (int k = 0; k < t.pppoe.tag_count; ++k) got.push_back(t.pppoe.tags[k].code);
        EXPECT_EQ(got, c.after) << c.what;
        EXPECT_EQ(t.eth.ether_type, 0x8863) << c.what;
    }
    Template t;
    t.compute(1);
    EXPECT_EQ(t.pppoe.tags[0].str(0), "000000000025");
    EXPECT_EQ(t.pppoe.tags[1].length, 0);
    // A full list gains nothing and loses nothing.
    Template full;
    for (int k = 0; k < 16; ++k) full.pppoe.addTag(tMagicOpt(0x0105, "v", false));
    full.compute(1);
    EXPECT_EQ(full.pppoe.tag_count, 16);
    // A session template only sets the EtherType.
    Template s;
    s.pppoe.code = 0;
    s.compute(1);
    EXPECT_EQ(s.eth.ether_type, 0x8864);
    EXPECT_EQ(s.pppoe.tag_count, 0);
}

TEST(PppoeSet, EachUserHasItsOwnHostUniqAndThePadrEchoesTheServersTags) {
    Template t;
    t.compute(3);
    EXPECT_EQ(t.eth.src.count, 3);
    auto u2 = rectest::userOf<PppoeUser>(t.eth, nullptr, 2);
    auto padi = rectest::frameOf(t.chain(), u2);
    wire::Packet p(padi.data(), padi.size());
    auto* d = p.getLayer<wire::PppoeDiscoveryLayer>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p.data()[14], 0x11);  // version 1 in the high nibble, type 1 in the low
    auto host = d->getTag(0x0103);
    ASSERT_EQ(host.valueLength, 6u);
    EXPECT_EQ(wire::MacAddress(host.value).toString(), "00:00:00:00:00:27");  // user 2's MAC

    // The PADR repeats the offer's cookie and relay id, and still carries one of each tag.
    u2.code = 0x19;
    u2.echo = {{0x0104, {0xc0, 0x0c, 0x1e}}, {0x0110, {1, 2, 3, 4}}};
    t.pppoe.addTag(tMagicOpt(0x0104, "stale", false));  // a template cookie is replaced
    auto padr = rectest::frameOf(t.chain(), u2);
    EXPECT_EQ(tagTypes(padr), (std::vector<uint16_t>{0x0103, 0x0101, 0x0104, 0x0110}));
    wire::Packet q(padr.data(), padr.size());
    auto cookie = q.getLayer<wire::PppoeDiscoveryLayer>()->getTag(0x0104);
    ASSERT_EQ(cookie.valueLength, 3u);
    EXPECT_EQ(cookie.value[2], 0x1e);
}

TEST(PppoeSet, FramesStayWithinTheirLimits) {
    Template t;
    std::string big(250, 'x');
    for (int k = 0; k < 14; ++k) t.pppoe.addTag(tMagicOpt(0x0105, big.c_str(), false));
    std::string err;
    EXPECT_FALSE(t.pppoe.checkSet(err));
    t.compute(1);
    auto u = rectest::userOf<PppoeUser>(t.eth, nullptr, 0);
    auto padi = rectest::frameOf(t.chain(), u);
    EXPECT_LE(padi.size() - 14, tPPPoESet::kMaxPadiLen);
    auto types = tagTypes(padi);
    // Five vendor tags fit; the small Host-Uniq and Service-Name still do after them.
    ASSERT_EQ(types.size(), 7u);
    EXPECT_EQ(types[5], 0x0103);
    EXPECT_EQ(types[6], 0x0101);
    // A session frame whose PPP packet cannot fit is not built.
    u.code = 0;
    u.payload.assign(1493, 0);
    wire::Packet p;
    EXPECT_FALSE(t.pppoe.buildPacket(&p, &u, true));
    u.payload.assign(1492, 0);
    EXPECT_TRUE(t.pppoe.buildPacket(&p, &u, true));
    // Version and type other than 1 are refused.
    tPPPoESet bad;
    bad.version = 2;
    EXPECT_FALSE(bad.checkSet(err));
    EXPECT_TRUE(tPPPoESet().checkSet(err)) << err;
}

TEST(PppoeSet, FramesForSteppedUsersPassTshark) {
    Template t;
    t.pppoe.session_id = tIntGroup(0x10);
    t.pppoe.session_id.step = 1;
    t.pppoe.session_id.count = 3;
    t.compute(3);
    std::vector<testsupport::Frame> frames;
    // User 0: a plain user's PADI; user 1: a PADR with the cookie; user 2: an LCP frame in a session.
    auto u0 = rectest::userOf(t.eth, nullptr, 0);
    frames.push_back(rectest::frameOf(t.chain(), u0));
    auto u1 = rectest::userOf<PppoeUser>(t.eth, nullptr, 1);
    u1.code = 0x19;
    u1.echo = {{0x0104, {0xaa, 0xbb}}};
    frames.push_back(rectest::frameOf(t.chain(), u1));
    t.pppoe.code = 0;
    t.compute(3);
    auto u2 = rectest::userOf<PppoeUser>(t.eth, nullptr, 2);
    u2.code = 0;
    u2.session = 0x1234;
    u2.protocol = 0xC021;
    u2.payload = {1, 7, 0, 8, 1, 4, 0x05, 0xd4};  // Configure-Request, MRU 1492
    frames.push_back(rectest::frameOf(t.chain(), u2));
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"pppoe.version", "pppoe.type", "pppoe.code",
                                                "pppoe.session_id", "pppoed.tag", "pppoed.tags.host_uniq",
                                                "pppoed.tags.ac_cookie", "eth.src", "eth.type",
                                                "ppp.protocol", "lcp.opt.mru"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    auto const& padi = r.frames[0];
    EXPECT_EQ(padi.value("pppoe.version"), "1");
    EXPECT_EQ(padi.value("pppoe.type"), "1");
    EXPECT_EQ(padi.value("pppoe.code"), "0x09");
    EXPECT_EQ(padi.value("pppoe.session_id"), "0x0010");
    EXPECT_EQ(padi.value("eth.src"), "00:00:00:00:00:25");
    EXPECT_EQ(padi.value("eth.type"), "0x8863");
    EXPECT_EQ(padi.value("pppoed.tags.host_uniq"), "000000000025");
    auto const& padr = r.frames[1];
    EXPECT_EQ(padr.value("pppoe.code"), "0x19");
    EXPECT_EQ(padr.value("eth.src"), "00:00:00:00:00:26");
    EXPECT_EQ(padr.value("pppoed.tags.host_uniq"), "000000000026");
    EXPECT_EQ(padr.value("pppoed.tags.ac_cookie"), "aabb");
    auto const& sess = r.frames[2];
    EXPECT_EQ(sess.value("pppoe.code"), "0x00");
    EXPECT_EQ(sess.value("pppoe.session_id"), "0x1234");
    EXPECT_EQ(sess.value("eth.type"), "0x8864");
    EXPECT_EQ(sess.value("ppp.protocol"), "0xc021");
    EXPECT_EQ(sess.value("lcp.opt.mru"), "1492");
}

TEST(PppoeSet, GoldenImageDecodesEveryFieldAndReencodes) {
    auto img = rectest::fixture("pppoe.bin");
    ASSERT_EQ(img.size(), 4808u);
    tPPPoESet r;
    std::string err;
    ASSERT_TRUE(r.loadImage(img.data(), img.size(), &err)) << err;
    EXPECT_STREQ(r.name, "subscriber7");
    EXPECT_STREQ(r.password, "s3cret!");
    EXPECT_EQ(r.auth, 2);
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(r.code, 0x19);
    EXPECT_EQ(r.session_id.step, 1);
    EXPECT_EQ(r.session_id.count, 8);
    EXPECT_EQ(r.session_id.value, 0x42u);
    EXPECT_EQ(r.tag_count, 2);
    EXPECT_EQ(r.tags[0].code, 0x0103);
    EXPECT_EQ(r.tags[0].step, 1);
    EXPECT_EQ(r.tags[0].count, 8);
    EXPECT_EQ(r.tags[0].str(1), "020000000026");
    EXPECT_EQ(r.tags[1].str(0), "isp-gold");
    EXPECT_EQ(r.tags[15].code, 0x0104);
    EXPECT_EQ(r.tags[15].length, 3);
    EXPECT_EQ(r.storeImage(), img);

    rectest::expectRefused<tPPPoESet>(img, {
        {"short", [](auto& i) { i.resize(4807); }},
        {"long", [](auto& i) { i.resize(4809); }},
        {"another protocol", [](auto& i) { rectest::put32(i, 8, 13); }},
        {"17 tags", [](auto& i) { rectest::put32(i, 192, 17); }},
        {"negative tag count", [](auto& i) { rectest::put32(i, 192, 0xFFFFFFF0u); }},
        {"name without its end", [](auto& i) { std::memset(&i[32], 'n', 64); }},
        {"password without its end", [](auto& i) { std::memset(&i[96], 'p', 64); }},
        {"tag longer than its data", [](auto& i) { rectest::put32(i, 200 + 20, 300); }},
        {"last tag negative length", [](auto& i) { rectest::put32(i, 200 + 288 * 15 + 20, 0x80000000u); }},
    });
}

TEST(PppoeSet, FieldTreeTexts) {
    Template t;
    t.pppoe.session_id = tIntGroup(5);
    t.pppoe.session_id.step = 2;
    t.pppoe.session_id.count = 2;
    t.pppoe.setPassword("secret");
    t.pppoe.addTag(tMagicOpt(0x0105, "0000DE00", true));
    t.compute(1);
    tPPPoESet const& r = t.pppoe;
    const TreeRow rows[] = {
        {{0}, "Version", "1", 0},
        {{1}, "Type", "1", 0},
        {{2}, "Code", "Active Discovery Initiation(PADI)(0x09)", 0},
        {{3}, "Session ID", "5~7", 2},
        {{3, 1}, "1", "7", 0},
        {{4}, "Name", "ppp1", 0},
        {{5}, "Password", "******", 0},
        {{6}, "Payload length", "自动计算", 0},
        {{7}, "PPPoE Tags", "", 3},
        {{7, 0}, "Vendor-Specific", "0000DE00", 0},
        {{7, 1}, "Host-Uniq", "000000000025", 0},
        {{7, 2}, "Service-Name", "", 0},
        {{7, 3}, "", "", 0},
        {{8}, "", "", 0},
    };
    EXPECT_EQ(r.itemCount(tTreeIndex()), 8);
    expectTree(r, rows);
    EXPECT_EQ(r.toString(path({5})), "Password: ******");
}

TEST(PppoeSet, ReceivedDiscoveryTakenApartWithinItsBytes) {
    protocols::registerRecords();
    auto decode = [](std::vector<uint8_t> const& pppoe, wire::Packet& keep) {
        std::vector<uint8_t> f = testsupport::fromHex("02000000002502000000000188 63");
        f.insert(f.end(), pppoe.begin(), pppoe.end());
        keep = wire::Packet(f.data(), f.size());
        auto chain = std::make_unique<DataSetLayer>();
        chain->fromPacket(keep);
        return chain;
    };
    wire::Packet keep;
    {
        // A PADO with AC-Name and cookie.
        auto c = decode({0x11, 0x07, 0, 0, 0, 14, 0x01, 0x02, 0, 3, 'a', 'c', '1', 0x01, 0x04, 0, 3, 9, 8, 7}, keep);
        auto* r = dynamic_cast<tPPPoESet*>(c->getLayer(12));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->version, 1);
        EXPECT_EQ(r->type, 1);
        EXPECT_EQ(r->code, 0x07);
        ASSERT_EQ(r->tag_count, 2);
        EXPECT_EQ(r->valueString(path({7, 0})), "ac1");
        EXPECT_EQ(r->valueString(path({7, 1})), "090807");
        EXPECT_EQ(r->valueString(path({6})), "14");
    }
    {
        // The version is the high nibble, the type the low one.
        wire::Packet odd;
        odd.emplaceLayer<wire::PppoeDiscoveryLayer>(0x07, 0x0001, 2, 3);
        tPPPoESet r;
        r.src_layer = odd.firstLayer();
        r.buildFromPacket();
        EXPECT_EQ(r.version, 2);
        EXPECT_EQ(r.type, 3);
        EXPECT_EQ(odd.data()[0], 0x23);
    }
    {
        // 20 tags: the record keeps 16.
        std::vector<uint8_t> body;
        for (int k = 0; k < 20; ++k) body.insert(body.end(), {0x01, 0x05, 0, 1, static_cast<uint8_t>(k)});
        std::vector<uint8_t> msg{0x11, 0x07, 0, 0, 0, static_cast<uint8_t>(body.size())};
        msg.insert(msg.end(), body.begin(), body.end());
        auto c = decode(msg, keep);
        auto* r = dynamic_cast<tPPPoESet*>(c->getLayer(12));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->tag_count, 16);
        EXPECT_EQ(r->tags[15].data[0], 15);
    }
    {
        // A tag longer than 256 bytes is kept cut to the record's 256.
        std::vector<uint8_t> msg{0x11, 0x65, 0x12, 0x34, 0x01, 0x2c, 0x01, 0x05, 0x01, 0x28};
        msg.resize(6 + 300, 0x5a);
        auto c = decode(msg, keep);
        auto* r = dynamic_cast<tPPPoESet*>(c->getLayer(12));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->session_id.value, 0x1234u);
        ASSERT_EQ(r->tag_count, 1);
        EXPECT_EQ(r->tags[0].length, 256);
    }
}

}  // namespace
