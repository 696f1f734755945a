// The IGMP packer on a fake port: what each template type sends and whether
// it waits, the reports that answer a query (and those that must not), the
// monitor's join, leave and query, and the user's stored image.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>

#include "engine/fakeengine.h"
#include "protocols/igmppktlayer.h"
#include "protocols/igmpset.h"
#include "protocols/packerregistry.h"
#include "records/devset.h"
#include "records/protoset.h"
#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "arppkthelpers.h"

using namespace enginetest;
using namespace pkttest;

namespace {

uint32_t host(const char* dotted)
{
    return ntohl(ip(dotted));
}

// The ones' complement sum of a header that carries its checksum.
bool headerSumsToOnes(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

struct Record {
    uint8_t type;
    const char* group;
    int sources;
};

// A report as a host behind the port sends it.
wire::Packet report(uint8_t type, const char* group, std::vector<Record> records = {}, bool badChecksum = false)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:77"), wire::MacAddress("01:00:5e:00:00:16"),
                                   0x0800);
    p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("192.0.2.77"), wire::IPv4Address("224.0.0.22"));
    if (type == wire::IgmpV3Report) {
        auto* r = p.emplaceLayer<wire::IgmpV3ReportLayer>();
        for (const Record& rec : records) {
            std::vector<wire::IPv4Address> src;
            for (int k = 0; k < rec.sources; ++k) src.emplace_back(wire::IPv4Address::fromHost(0xC6336401u + k));
            r->addGroupRecord(rec.type, wire::IPv4Address(rec.group), src);
        }
    } else if (type == wire::IgmpV1Report) {
        p.emplaceLayer<wire::IgmpV1Layer>(type, wire::IPv4Address(group));
    } else {
        p.emplaceLayer<wire::IgmpV2Layer>(type, wire::IPv4Address(group), 0);
    }
    wire::Packet out = received(p, 60);
    if (badChecksum) {
        std::vector<uint8_t> bytes(out.data(), out.data() + out.size());
        bytes[14 + 20 + 2] ^= 0x5A;  // IGMP checksum (no IP options here)
        return wire::Packet(bytes.data(), bytes.size());
    }
    return out;
}

class IgmpPackerTest : public ::testing::Test {
protected:
    IgmpPackerTest() : clock(std::chrono::seconds(1000)), scope(clock) {}

    // users hosts from template `igmp`; `together` of them run at once.
    void build(tIGMPSet* igmp, int users, int together = -1)
    {
        tpl = igmp;
        auto chain = ipChain(igmp);
        tDevSet d = dev(users, 3000);
        if (together > 0) d.couser_count = together;
        chain->computeCalculateFields(d);
        layer = std::make_unique<IgmpPktLayer>();
        layer->setPortLink(&port);
        layer->setDesc("zte0");
        layer->setDev(d, chain);
        ASSERT_TRUE(layer->Start());
    }
    static tIGMPSet* igmpTemplate(unsigned char type, const char* group, int version = 2, int step = 0,
                                  int count = 1)
    {
        auto* t = new tIGMPSet();
        t->type = type;
        t->group.version = version;
        t->group.group = tIpAddr(group, step, count);
        return t;
    }
    Igmp_User* user(int id) { return static_cast<Igmp_User*>(layer->idat(id)); }
    wire::Packet lastSent()
    {
        std::vector<wire::Packet> s = port.sent();
        EXPECT_FALSE(s.empty());
        if (s.empty()) return wire::Packet();
        return wire::Packet(s.back().data(), s.back().size());
    }

    platform::ManualClock clock;
    ClockScope scope;
    FakePort port;
    tIGMPSet* tpl = nullptr;
    std::unique_ptr<IgmpPktLayer> layer;
};

TEST_F(IgmpPackerTest, EachTemplateTypeSendsItsMessageWhereItBelongsAndWaitsOnlyForQueries)
{
    struct Case {
        const char* what;
        unsigned char type;
        int version;
        const char* group;
        const char* ipDst;
        const char* macDst;
        size_t igmpLen;
        uint8_t code;  // second IGMP byte
        uint16_t state;
    };
    const Case cases[] = {
        {"v1 report", 0x12, 1, "239.1.2.3", "239.1.2.3", "01:00:5e:01:02:03", 8, 0, PS_SUCCESS},
        {"v2 report", 0x16, 2, "239.129.2.3", "239.129.2.3", "01:00:5e:01:02:03", 8, 0, PS_SUCCESS},
        {"v2 leave", 0x17, 2, "239.1.2.3", "224.0.0.2", "01:00:5e:00:00:02", 8, 0, PS_SUCCESS},
        // A v3 report without records of its own joins its group: one record of 8 bytes.
        {"v3 report", 0x22, 3, "239.1.2.3", "224.0.0.22", "01:00:5e:00:00:16", 16, 0, PS_SUCCESS},
        {"v2 general query", 0x11, 2, "0.0.0.0", "224.0.0.1", "01:00:5e:00:00:01", 8, 10, PS_SEND},
        {"v2 group query", 0x11, 2, "239.1.2.3", "239.1.2.3", "01:00:5e:01:02:03", 8, 10, PS_SEND},
        {"v1 query", 0x11, 1, "239.1.2.3", "224.0.0.1", "01:00:5e:00:00:01", 8, 0, PS_SEND},
        {"v3 general query", 0x11, 3, "0.0.0.0", "224.0.0.1", "01:00:5e:00:00:01", 12, 10, PS_SEND},
    };
    std::vector<testsupport::Frame> frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(igmpTemplate(c.type, c.group, c.version), 1);
        layer->RunTimer();
        EXPECT_EQ(user(0)->state, c.state);
        EXPECT_EQ(user(0)->wait_reply, c.state == PS_SEND ? 1 : 0);
        wire::Packet p = lastSent();
        auto* eth = p.getLayer<wire::EthLayer>();
        auto* ipv4 = p.getLayer<wire::IPv4Layer>();
        auto* igmp = dynamic_cast<wire::IgmpLayer*>(p.getLayerOfType(wire::ProtocolType::IgmpV1)
                                                        ? p.getLayerOfType(wire::ProtocolType::IgmpV1)
                                                        : p.getLayerOfType(wire::ProtocolType::IgmpV2)
                                                              ? p.getLayerOfType(wire::ProtocolType::IgmpV2)
                                                              : p.getLayerOfType(wire::ProtocolType::IgmpV3));
        ASSERT_TRUE(eth && ipv4 && igmp);
        EXPECT_EQ(eth->dstMac().toString(), c.macDst);
        EXPECT_EQ(ipv4->dstIp().toString(), c.ipDst);
        EXPECT_EQ(ipv4->ttl(), 1);
        EXPECT_EQ(ipv4->ipProtocol(), 2);
        wire::TlvRecord alert = ipv4->getOption(148);
        EXPECT_EQ(alert.totalLength, 4u) << "Router Alert";
        EXPECT_TRUE(headerSumsToOnes(ipv4->data(), ipv4->headerLen()));
        EXPECT_EQ(igmp->type(), c.type);
        EXPECT_EQ(igmp->dataLen(), c.igmpLen);
        EXPECT_EQ(igmp->data()[1], c.code);
        EXPECT_EQ(igmp->checksum(), igmp->calculateChecksum());
        frames.emplace_back(p.data(), p.data() + p.size());
        layer.reset();
    }
    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"igmp.type", "ip.ttl", "ip.opt.ra"});
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_EQ(r.frames.size(), frames.size());
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
    for (const auto& f : r.frames) EXPECT_EQ(f.value("ip.ttl"), "1");
}

TEST_F(IgmpPackerTest, UsersReportTheirOwnSteppedGroupsAndRecords)
{
    // v2: each user reports its own group, to that group.
    build(igmpTemplate(0x16, "239.1.2.3", 2, 1, 3), 3);
    layer->RunTimer();
    std::vector<wire::Packet> sent = port.sent();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        wire::Packet p(sent[size_t(i)].data(), sent[size_t(i)].size());
        const std::string group = "239.1.2." + std::to_string(3 + i);
        EXPECT_EQ(p.getLayer<wire::IPv4Layer>()->dstIp().toString(), group);
        EXPECT_EQ(p.getLayer<wire::IgmpV2Layer>()->groupAddress().toString(), group);
        EXPECT_EQ(user(i)->groupAddress(), host(group.c_str()));
    }

    // v3: a record with its own group steps with the users; one left at
    // 0.0.0.0 names the user's group.
    tIGMPSet* v3 = igmpTemplate(0x22, "239.5.0.1", 3, 1, 2);
    v3->records.emplace_back(tIGMPSet::MODE_IS_EXCLUDE, tIpAddr("239.9.0.1", 1, 2));
    v3->records.emplace_back(tIGMPSet::ALLOW_NEW_SOURCES, tIpAddr("0.0.0.0", 0, 1));
    v3->records.back().AddSource("198.51.100.9");
    build(v3, 2);
    layer->RunTimer();
    sent = port.sent();
    ASSERT_EQ(sent.size(), 5u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        wire::Packet p(sent[size_t(3 + i)].data(), sent[size_t(3 + i)].size());
        auto* r = dynamic_cast<wire::IgmpV3ReportLayer*>(p.getLayerOfType(wire::ProtocolType::IgmpV3));
        ASSERT_NE(r, nullptr);
        std::vector<wire::IgmpGroupRecord> recs = r->groupRecords();
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].recordType, tIGMPSet::MODE_IS_EXCLUDE);
        EXPECT_EQ(recs[0].group.toString(), "239.9.0." + std::to_string(1 + i));
        EXPECT_TRUE(recs[0].sources.empty());
        EXPECT_EQ(recs[1].recordType, tIGMPSet::ALLOW_NEW_SOURCES);
        EXPECT_EQ(recs[1].group.toString(), "239.5.0." + std::to_string(1 + i));
        ASSERT_EQ(recs[1].sources.size(), 1u);
        EXPECT_EQ(recs[1].sources[0].toString(), "198.51.100.9");
    }
}

TEST_F(IgmpPackerTest, WhichReportsAnswerAGeneralQuery)
{
    struct Case {
        const char* what;
        wire::Packet frame;
        bool answers;
        const char* group;
    };
    std::vector<Case> cases;
    cases.push_back({"v2 report", report(0x16, "239.2.2.2"), true, "239.2.2.2"});
    cases.push_back({"v1 report", report(0x12, "239.3.3.3"), true, "239.3.3.3"});
    cases.push_back({"v3 MODE_IS_EXCLUDE {}: the kernel's answer",
                     report(0x22, nullptr, {{2, "239.4.4.4", 0}}), true, "239.4.4.4"});
    cases.push_back({"v3 MODE_IS_INCLUDE with a source", report(0x22, nullptr, {{1, "239.5.5.5", 1}}), true,
                     "239.5.5.5"});
    cases.push_back({"v3 first answering record wins",
                     report(0x22, nullptr, {{6, "239.6.6.1", 1}, {1, "239.6.6.2", 0}, {2, "239.6.6.3", 0}}), true,
                     "239.6.6.3"});
    cases.push_back({"v3 CHANGE_TO_INCLUDE {}: a leave", report(0x22, nullptr, {{3, "239.7.7.7", 0}}), false, ""});
    cases.push_back({"v3 MODE_IS_INCLUDE {}: no member", report(0x22, nullptr, {{1, "239.7.7.7", 0}}), false, ""});
    cases.push_back({"v3 CHANGE_TO_EXCLUDE: a state change", report(0x22, nullptr, {{4, "239.7.7.7", 0}}), false,
                     ""});
    cases.push_back({"v3 no records", report(0x22, nullptr, {}), false, ""});
    cases.push_back({"v2 leave", report(0x17, "239.2.2.2"), false, ""});
    cases.push_back({"another query", report(0x11, "0.0.0.0"), false, ""});
    cases.push_back({"bad checksum", report(0x16, "239.2.2.2", {}, true), false, ""});
    cases.push_back({"unicast group", report(0x16, "192.0.2.1"), false, ""});
    {
        // Ethernet alone, of an unknown type: no layer says no, none says yes.
        const uint8_t bare[] = {1, 0, 0x5e, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0x0e, 0x02};
        cases.push_back({"no IGMP at all", wire::Packet(bare, sizeof bare), false, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(igmpTemplate(0x11, "0.0.0.0"), 1);
        layer->RunTimer();
        ASSERT_EQ(user(0)->state, PS_SEND);
        wire::Packet frame(c.frame.data(), c.frame.size());
        layer->Parse(frame);
        EXPECT_EQ(user(0)->state, c.answers ? PS_SUCCESS : PS_SEND);
        EXPECT_EQ(user(0)->succ_count, c.answers ? 1u : 0u);
        EXPECT_EQ(user(0)->history().size(), c.answers ? 2u : 0u) << "only an answer is recorded";
        if (c.answers) {
            EXPECT_EQ(user(0)->answered, host(c.group));
            EXPECT_EQ(user(0)->groupAddress(), 0u) << "a general querier's own group stays none";
            EXPECT_EQ(macText(user(0)->peer_mac), "02:00:00:00:00:77") << "the member's MAC is learnt";
        }
        layer.reset();
    }
}

TEST_F(IgmpPackerTest, ReportsCountedFromTheWireAreBoundedByThePacket)
{
    // One whole IS_EX record, but the counts say 3 records of 200 sources.
    wire::Packet ok = report(0x22, nullptr, {{2, "239.8.8.8", 0}});
    std::vector<uint8_t> bytes(ok.data(), ok.data() + 14 + 20 + 8 + 8);
    uint8_t* igmp = bytes.data() + 34;
    igmp[7] = 3;   // number of group records
    igmp[11] = 200;  // the record's source count
    auto refill = [&] {
        igmp[2] = igmp[3] = 0;
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < 16; i += 2) sum += uint32_t(igmp[i] << 8 | igmp[i + 1]);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        igmp[2] = uint8_t(~sum >> 8);
        igmp[3] = uint8_t(~sum);
    };
    refill();
    build(igmpTemplate(0x11, "0.0.0.0"), 1);
    layer->RunTimer();
    wire::Packet cut(bytes.data(), bytes.size());
    layer->Parse(cut);
    EXPECT_EQ(user(0)->state, PS_SEND) << "a record whose sources are not there answers nothing";
    igmp[11] = 0;
    refill();
    wire::Packet whole(bytes.data(), bytes.size());
    layer->Parse(whole);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(user(0)->answered, host("239.8.8.8"));
}

TEST_F(IgmpPackerTest, AGroupQueryTakesOnlyReportsOfItsGroupAndTimesOutWithoutOne)
{
    build(igmpTemplate(0x11, "239.1.2.3"), 1);
    layer->RunTimer();
    wire::Packet other = report(0x16, "239.9.9.9");
    layer->Parse(other);
    EXPECT_EQ(user(0)->state, PS_SEND);
    wire::Packet mine = report(0x22, nullptr, {{2, "239.9.9.9", 0}, {2, "239.1.2.3", 0}});
    layer->Parse(mine);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(user(0)->answered, host("239.1.2.3"));

    build(igmpTemplate(0x11, "239.1.2.3"), 1);
    layer->RunTimer();
    clock.advanceMs(3001);
    layer->RunTimer();
    EXPECT_EQ(user(0)->state, PS_TIMEOUT);
    EXPECT_EQ(user(0)->fail_count, 1u);
}

TEST_F(IgmpPackerTest, EveryAttemptOfAQueryAsksTheSameQuestion)
{
    tIGMPSet* q = igmpTemplate(0x11, "0.0.0.0");
    auto chain = ipChain(q);
    tDevSet d = dev(1, 3000);
    d.usloop = LOOP_ALL_ATTEMPTS;
    d.max_time = 2;
    chain->computeCalculateFields(d);
    layer = std::make_unique<IgmpPktLayer>();
    layer->setPortLink(&port);
    layer->setDesc("zte0");
    layer->setDev(d, chain);
    ASSERT_TRUE(layer->Start());
    for (const char* group : {"239.2.2.2", "239.3.3.3"}) {
        SCOPED_TRACE(group);
        layer->RunTimer();
        ASSERT_EQ(user(0)->state, PS_SEND);
        wire::Packet sent = lastSent();
        EXPECT_EQ(sent.getLayer<wire::IPv4Layer>()->dstIp().toString(), "224.0.0.1");
        EXPECT_EQ(sent.getLayer<wire::IgmpV2Layer>()->groupAddress().toString(), "0.0.0.0");
        wire::Packet answer = report(0x16, group);
        layer->Parse(answer);
        EXPECT_EQ(user(0)->state, PS_SUCCESS);
        EXPECT_EQ(user(0)->answered, host(group));
    }
    EXPECT_EQ(user(0)->succ_count, 2u);
}

// A v3 report says in its records which groups the host receives: a template
// without records still has each user join its own group, and says so on the wire.
TEST_F(IgmpPackerTest, AV3ReportWithoutRecordsJoinsEachUsersGroup)
{
    build(igmpTemplate(0x22, "239.5.0.1", 3, 1, 2), 2);
    layer->RunTimer();
    std::vector<wire::Packet> sent = port.sent();
    ASSERT_EQ(sent.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        wire::Packet p(sent[size_t(i)].data(), sent[size_t(i)].size());
        auto* r = dynamic_cast<wire::IgmpV3ReportLayer*>(p.getLayerOfType(wire::ProtocolType::IgmpV3));
        ASSERT_NE(r, nullptr);
        std::vector<wire::IgmpGroupRecord> recs = r->groupRecords();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].recordType, tIGMPSet::CHANGE_TO_EXCLUDE_MODE);
        EXPECT_EQ(recs[0].group.toString(), "239.5.0." + std::to_string(1 + i));
        EXPECT_TRUE(recs[0].sources.empty());
        EXPECT_EQ(user(i)->state, PS_SUCCESS);
        bool member = false;
        EXPECT_EQ(user(i)->memberGroup(&member), host(("239.5.0." + std::to_string(1 + i)).c_str()));
        EXPECT_TRUE(member);
    }
    // The template itself is left as the operator made it.
    EXPECT_TRUE(tpl->records.empty());
}

TEST_F(IgmpPackerTest, AReportUserTakesNoAnswer)
{
    build(igmpTemplate(0x16, "239.1.2.3"), 1);
    // As if caught between its send and its success.
    user(0)->state = PS_SEND;
    wire::Packet r = report(0x16, "239.1.2.3");
    for (wire::Layer* l = r.firstLayer(); l; l = l->nextLayer()) {
        if (wire::isIgmp(l->protocol())) EXPECT_FALSE(layer->ParseUser(user(0), l));
    }
    EXPECT_EQ(user(0)->succ_count, 0u);
}

TEST_F(IgmpPackerTest, JoinLeaveAndQueryFromTheMonitor)
{
    build(igmpTemplate(0x16, "239.1.1.1", 2, 1, 2), 2, 1);
    layer->RunTimer();  // user 0 reports; user 1 has not run yet
    ASSERT_EQ(user(0)->state, PS_SUCCESS);
    ASSERT_EQ(user(1)->state, PS_INIT);

    struct Step {
        const char* what;
        int position;
        bool (IgmpPktLayer::*op)(int);
        uint8_t type;
        const char* ipDst;
        int recordType;  // -1: a query
        const char* group;
        uint16_t state;
    };
    const Step steps[] = {
        {"join", 0, &IgmpPktLayer::RequestGroup, 0x22, "224.0.0.22", 4, "239.1.1.1", PS_SUCCESS},
        {"leave", 0, &IgmpPktLayer::LeaveGroup, 0x22, "224.0.0.22", 3, "239.1.1.1", PS_SUCCESS},
        {"query", 0, &IgmpPktLayer::QueryGroup, 0x11, "224.0.0.1", -1, "0.0.0.0", PS_SEND},
        {"join of a user that never ran", 1, &IgmpPktLayer::RequestGroup, 0x22, "224.0.0.22", 4, "239.1.1.2",
         PS_SUCCESS},
    };
    std::vector<testsupport::Frame> frames;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const size_t before = port.sentCount();
        ASSERT_TRUE((layer.get()->*s.op)(s.position));
        Igmp_User* u = static_cast<Igmp_User*>(layer->getUser(s.position));
        EXPECT_EQ(u->state, PS_PROCESS);
        EXPECT_EQ(u->succ_count + u->fail_count + u->attempt, 0u);
        layer->RunTimer();
        ASSERT_EQ(port.sentCount(), before + 1);
        EXPECT_EQ(u->state, s.state);
        wire::Packet p = lastSent();
        frames.emplace_back(p.data(), p.data() + p.size());
        EXPECT_EQ(p.getLayer<wire::IPv4Layer>()->dstIp().toString(), s.ipDst);
        EXPECT_EQ(p.getLayer<wire::IPv4Layer>()->ttl(), 1);
        if (s.recordType < 0) {
            auto* q = p.getLayer<wire::IgmpV2Layer>();
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->type(), s.type);
            EXPECT_EQ(q->groupAddress().toString(), s.group);
            continue;
        }
        auto* r = dynamic_cast<wire::IgmpV3ReportLayer*>(p.getLayerOfType(wire::ProtocolType::IgmpV3));
        ASSERT_NE(r, nullptr);
        std::vector<wire::IgmpGroupRecord> recs = r->groupRecords();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].recordType, s.recordType);
        EXPECT_EQ(recs[0].group.toString(), s.group);
        EXPECT_TRUE(recs[0].sources.empty());
    }

    // The query waits: the first report for any group answers it. Another
    // host's group is the answer, not the user's own.
    wire::Packet answer = report(0x16, "239.2.2.2");
    layer->Parse(answer);
    EXPECT_EQ(user(0)->state, PS_SUCCESS);
    EXPECT_EQ(user(0)->answered, host("239.2.2.2"));
    EXPECT_EQ(user(0)->groupAddress(), host("239.1.1.1"));
    EXPECT_EQ(user(0)->ProcStr(), "Membership Query");
    // So a join after it joins the user's own group again.
    ASSERT_TRUE(layer->RequestGroup(0));
    layer->RunTimer();
    {
        wire::Packet join = lastSent();
        auto* r = dynamic_cast<wire::IgmpV3ReportLayer*>(join.getLayerOfType(wire::ProtocolType::IgmpV3));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->groupRecords().size(), 1u);
        EXPECT_EQ(r->groupRecords()[0].group.toString(), "239.1.1.1");
    }

    EXPECT_FALSE(layer->RequestGroup(2)) << "no such user";
    EXPECT_FALSE(layer->QueryGroup(-1));
    layer->Stop();
    const size_t before = port.sentCount();
    EXPECT_FALSE(layer->LeaveGroup(0)) << "a stopped packer sends nothing";
    EXPECT_EQ(port.sentCount(), before);

    if (!testsupport::tsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    auto r = testsupport::tsharkDecode(frames, {"igmp.record_type", "ip.ttl"});
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(testsupport::tsharkProblems(r), "");
}

TEST_F(IgmpPackerTest, CommandsOnAStoppedPackerChangeNoUser)
{
    build(igmpTemplate(0x16, "239.1.1.1"), 1);
    layer->RunTimer();
    ASSERT_EQ(user(0)->state, PS_SUCCESS);
    layer->Stop();
    const std::vector<uint8_t> before = user(0)->storeImage();
    const size_t sent = port.sentCount();
    for (bool (IgmpPktLayer::*op)(int) :
         {&IgmpPktLayer::RequestGroup, &IgmpPktLayer::LeaveGroup, &IgmpPktLayer::QueryGroup}) {
        EXPECT_FALSE((layer.get()->*op)(0));
        EXPECT_FALSE(layer->IsStart());
        EXPECT_EQ(user(0)->state, PS_SUCCESS);
        EXPECT_EQ(user(0)->succ_count, 1u);
        EXPECT_EQ(user(0)->storeImage(), before);
    }
    layer->RunTimer();
    EXPECT_EQ(port.sentCount(), sent);
}

TEST_F(IgmpPackerTest, JoinAfterAnUnansweredQueryJoinsTheUsersOwnGroup)
{
    build(igmpTemplate(0x16, "239.1.1.1", 2, 1, 2), 2);
    layer->RunTimer();
    ASSERT_TRUE(layer->QueryGroup(1));
    layer->RunTimer();
    clock.advanceMs(3001);
    layer->RunTimer();
    ASSERT_EQ(user(1)->state, PS_TIMEOUT);
    ASSERT_EQ(user(1)->groupAddress(), host("239.1.1.2"));
    for (bool (IgmpPktLayer::*op)(int) : {&IgmpPktLayer::RequestGroup, &IgmpPktLayer::LeaveGroup}) {
        ASSERT_TRUE((layer.get()->*op)(1));
        layer->RunTimer();
        wire::Packet sent = lastSent();
        auto* r = dynamic_cast<wire::IgmpV3ReportLayer*>(sent.getLayerOfType(wire::ProtocolType::IgmpV3));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->groupRecords().size(), 1u);
        EXPECT_EQ(r->groupRecords()[0].group.toString(), "239.1.1.2");
    }

    // A template without a multicast group gives nothing to join: nothing is sent.
    build(igmpTemplate(0x11, "0.0.0.0"), 1);
    const size_t before = port.sentCount();
    EXPECT_FALSE(layer->RequestGroup(0));
    EXPECT_FALSE(layer->LeaveGroup(0));
    layer->RunTimer();
    ASSERT_EQ(port.sentCount(), before + 1);
    EXPECT_NE(lastSent().getLayer<wire::IgmpV2Layer>(), nullptr) << "only the template's query";
}

TEST(IgmpUser, NamesCopiesAndStoredImage)
{
    struct Name {
        unsigned type;
        const char* text;
    };
    for (const Name& n : {Name{3, "Membership Join"}, Name{0x11, "Membership Query"},
                          Name{0x12, "Membership ReportV1"}, Name{0x16, "Membership ReportV2"},
                          Name{0x17, "Leave Group"}, Name{0x22, "Membership ReportV3"},
                          Name{0x32, "Multicast Router Termination"}, Name{0x99, "IGMP"}}) {
        Igmp_User u;
        u.step = uint16_t(n.type);
        EXPECT_EQ(u.ProcStr(), n.text) << n.type;
    }

    Igmp_User u;
    u.id = 7;
    u.step = 0x11;
    u.igmp.type = 0x11;
    u.igmp.max_resp = 25;
    u.igmp.group.version = 3;
    u.igmp.group.s_flag = 1;
    u.igmp.group.qrv = 2;
    u.igmp.group.qqic = 60;
    u.setGroupAddress(host("239.4.5.6"));
    u.igmp.records.emplace_back(2, tIpAddr("239.4.5.6", 0, 1));
    EXPECT_EQ(u.TypeStr(), "IGMP");

    IgmpPktLayer layer;
    std::unique_ptr<PktUser> copy(layer.GetInitUser(&u));
    auto* c = dynamic_cast<Igmp_User*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->igmp == u.igmp);
    c->igmp.records[0].AddSource("198.51.100.1");
    EXPECT_TRUE(u.igmp.records[0].sources.empty()) << "copies are deep";

    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), 520u);
    EXPECT_EQ(img[Igmp_User::kTemplateAt + 8], PROTO_IGMP);
    EXPECT_EQ(img[Igmp_User::kTemplateAt + 32], 0x11);
    EXPECT_EQ(img[Igmp_User::kTemplateAt + 33], 25);
    EXPECT_EQ(img[Igmp_User::kTemplateAt + 48], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[Igmp_User::kTemplateAt + 72])), "239.4.5.6");
    EXPECT_EQ(img[Igmp_User::kTemplateAt + 209], 2);

    Igmp_User back;
    ASSERT_TRUE(back.loadImage(img.data(), img.size()));
    EXPECT_EQ(back.id, 7u);
    EXPECT_EQ(back.step, 0x11);
    EXPECT_EQ(back.groupAddress(), host("239.4.5.6"));
    EXPECT_EQ(back.igmp.max_resp, 25);
    EXPECT_EQ(back.igmp.group.qqic, 60);
    EXPECT_TRUE(back.igmp.records.empty()) << "images carry no group records";

    // A short or damaged image changes nothing.
    Igmp_User keep;
    keep.setGroupAddress(host("239.0.0.9"));
    EXPECT_FALSE(keep.loadImage(img.data(), 519));
    std::vector<uint8_t> bad = img;
    bad[Igmp_User::kTemplateAt + 48] = 9;  // no such IGMP version
    EXPECT_FALSE(keep.loadImage(bad.data(), bad.size()));
    EXPECT_EQ(keep.groupAddress(), host("239.0.0.9"));
    EXPECT_EQ(keep.id, 0u);
}

TEST(IgmpPacker, RegisteredForItsProtocolNumber)
{
    protocols::registerPackers();
    std::shared_ptr<PacketLayer> l = tProtoSet(PROTO_IGMP).allocLayer();
    ASSERT_NE(dynamic_cast<IgmpPktLayer*>(l.get()), nullptr);
    EXPECT_EQ(l->getID(), PROTO_IGMP);
}

}  // namespace
