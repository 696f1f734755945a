// The emulated user: stop modes, attributes, time-outs, records and stored images.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "engine/fakeengine.h"
#include "engine/pktuser.h"
#include "platform/clock.h"
#include "support/alloccount.h"

using namespace enginetest;

namespace {

struct StopCase {
    int loop;
    uint16_t state;
    uint32_t succ, fail;
    bool over, finished;
};

class StopModeTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopModeTest, OverAndFinishedFollowTheStopMode)
{
    const StopCase c = GetParam();
    PktUser u;
    u.loop = uint8_t(c.loop);
    u.state = c.state;
    u.succ_count = c.succ;
    u.fail_count = c.fail;
    u.max_time = 3;
    EXPECT_EQ(u.IsOver(), c.over);
    EXPECT_EQ(u.IsFinished(), c.finished);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopModeTest,
    ::testing::Values(
        // mode 0: first success ends; three time-outs use the user up
        StopCase{0, PS_SUCCESS, 1, 0, true, true}, StopCase{0, PS_TIMEOUT, 0, 1, false, false},
        StopCase{0, PS_TIMEOUT, 0, 3, true, true},
        // mode 1: a success goes on, a time-out or failure ends
        StopCase{1, PS_SUCCESS, 1, 0, false, false}, StopCase{1, PS_TIMEOUT, 1, 1, true, true},
        StopCase{1, PS_FAILED, 0, 1, true, true}, StopCase{1, PS_SUCCESS, 3, 0, true, true},
        // mode 2: only the attempts count
        StopCase{2, PS_SUCCESS, 2, 0, false, false}, StopCase{2, PS_SUCCESS, 2, 1, true, true},
        // mode 3: over after every ended attempt, never finished
        StopCase{3, PS_TIMEOUT, 0, 3, true, false}, StopCase{3, PS_SUCCESS, 9, 0, true, false},
        StopCase{3, PS_SEND, 0, 3, false, false},
        // unknown modes behave like mode 2
        StopCase{7, PS_SUCCESS, 1, 0, false, false}, StopCase{7, PS_TIMEOUT, 1, 2, true, true}));

TEST(PktUserTest, StateNames)
{
    const std::pair<uint16_t, const char*> table[] = {
        {0, "PS_INIT"},          {240, "PS_SEND"},          {241, "PS_PROCESS"},
        {242, "PS_SUCCESS"},     {243, "PS_TIMEOUT"},       {244, "PS_FAILED"},
        {245, "PS_BRIGE_INIT"},  {246, "PS_BRIGE_PROCESS"}, {247, "PS_BRIGE_FINISH"},
        {248, ""},               {1, ""}};
    PktUser u;
    for (auto& row : table) {
        u.state = row.first;
        EXPECT_EQ(u.StateStr(), row.second) << row.first;
    }
}

TEST(PktUserTest, FirstAttributeWinsAndMissingOnesAreFalse)
{
    PktUser u;
    u.addAttr(5, true, false);
    u.addAttr(5, false, true);
    EXPECT_TRUE(u.isCheck(5));
    EXPECT_FALSE(u.isDstSet(5));
    EXPECT_FALSE(u.isCheck(6));
    EXPECT_FALSE(u.isDstSet(6));
    u.clearAttrs();
    EXPECT_FALSE(u.isCheck(5));
}

TEST(PktUserTest, ResetNextNeedsABridge)
{
    PktUser u;
    u.state = PS_TIMEOUT;
    u.ResetNext();
    EXPECT_EQ(u.state, PS_TIMEOUT);
}

TEST(PktUserTest, TimeOutBoundaryOnTheInjectedClock)
{
    platform::ManualClock clock(std::chrono::seconds(100));
    ClockScope scope(clock);
    PktUser u;
    u.timeout = 3000;
    u.start_time = PktUser::GetCurTime();
    clock.advanceMs(2999);
    EXPECT_FALSE(u.IsTimeOut());
    clock.advanceMs(1);
    EXPECT_EQ(u.WaitMSecs(), 3000u);
    EXPECT_FALSE(u.IsTimeOut());
    clock.advanceMs(1);
    EXPECT_TRUE(u.IsTimeOut());
}

wire::Packet frame(size_t n)
{
    std::vector<uint8_t> bytes(n, 0);
    bytes[12] = 0x88;  // an EtherType nobody parses further
    bytes[13] = 0xb5;
    return wire::Packet(bytes.data(), bytes.size(), timespec{1700000000, 123456789});
}

TEST(PktRecordTest, SendTwiceThenOneReplyClosesTheNewest)
{
    PktUser u;
    u.attempt = 1;
    u.state = PS_SEND;
    wire::Packet a = frame(60), b = frame(61), r = frame(62);
    u.addRecord(0, &a);
    u.attempt = 2;
    u.addRecord(0, &b);
    u.state = PS_SUCCESS;
    u.addRecord(1, &r);
    ASSERT_EQ(u.pending().size(), 1u);
    EXPECT_EQ(u.pending().front().getPacket().size(), 60u);
    ASSERT_EQ(u.history().size(), 2u);
    EXPECT_EQ(u.history()[0].getPacket().size(), 61u);
    EXPECT_EQ(u.history()[0].getStatus(), PS_SUCCESS);
    EXPECT_EQ(u.history()[0].getDirection(), 0);
    EXPECT_EQ(u.history()[1].getDirection(), 1);
    EXPECT_EQ(u.history()[1].getAttempt(), 2u);
}

TEST(PktRecordTest, ReplyWithoutPendingIsDroppedAndNullClosesWithoutPacket)
{
    PktUser u;
    wire::Packet r = frame(60);
    u.addRecord(1, &r);
    EXPECT_TRUE(u.history().empty());
    u.state = PS_SEND;
    u.addRecord(0, &r);
    u.state = PS_TIMEOUT;
    u.addRecord(1, nullptr);
    ASSERT_EQ(u.history().size(), 1u);
    EXPECT_EQ(u.history()[0].getStatus(), PS_TIMEOUT);
    EXPECT_TRUE(u.pending().empty());
}

// Exchanges of one sent and one received record, the attempt numbered from 1.
void exchanges(PktUser& u, uint32_t count)
{
    for (uint32_t i = 1; i <= count; ++i) {
        u.attempt = i;
        u.state = PS_SEND;
        wire::Packet sent = frame(60), reply = frame(61);
        u.addRecord(PktRecord::kSent, &sent);
        u.state = PS_SUCCESS;
        u.addRecord(PktRecord::kReceived, &reply);
    }
}

TEST(PktRecordTest, HistoryKeepsTheNewestRecordsAndCountsTheDropped)
{
    const uint32_t half = uint32_t(PktUser::kHistoryLimit / 2);
    struct Case {
        uint32_t exchanges;
        uint64_t dropped;
    };
    for (const Case c : {Case{1, 0}, Case{half, 0}, Case{half + 1, 2}, Case{3 * half + 7, 2 * (2 * half + 7)}}) {
        PktUser u;
        exchanges(u, c.exchanges);
        const size_t kept = std::min<size_t>(2 * c.exchanges, PktUser::kHistoryLimit);
        ASSERT_EQ(u.history().size(), kept) << c.exchanges;
        EXPECT_EQ(u.droppedRecords(), c.dropped) << c.exchanges;
        // Oldest kept first, newest last, each exchange whole.
        EXPECT_EQ(u.history().front().getAttempt(), c.exchanges - kept / 2 + 1) << c.exchanges;
        EXPECT_EQ(u.history().front().getDirection(), PktRecord::kSent) << c.exchanges;
        EXPECT_EQ(u.history().back().getAttempt(), c.exchanges) << c.exchanges;
        EXPECT_EQ(u.history().back().getDirection(), PktRecord::kReceived) << c.exchanges;
    }
}

TEST(PktRecordTest, SendsThatNothingClosesAreBoundedToo)
{
    PktUser u;
    u.state = PS_SEND;
    const uint32_t sends = uint32_t(PktUser::kHistoryLimit) + 3;
    for (uint32_t i = 1; i <= sends; ++i) {
        u.attempt = i;
        wire::Packet sent = frame(60);
        u.addRecord(PktRecord::kSent, &sent);
    }
    ASSERT_EQ(u.pending().size(), PktUser::kHistoryLimit);
    EXPECT_EQ(u.droppedRecords(), 3u);
    EXPECT_EQ(u.pending().front().getAttempt(), 4u);
    // The newest send is the one a reply closes.
    u.addRecord(PktRecord::kReceived, nullptr);
    ASSERT_EQ(u.history().size(), 1u);
    EXPECT_EQ(u.history().front().getAttempt(), sends);
}

// A frame of `n` bytes whose every byte past the Ethernet header is `fill`.
wire::Packet filled(size_t n, uint8_t fill)
{
    std::vector<uint8_t> bytes(n, fill);
    std::fill(bytes.begin(), bytes.begin() + 12, 0);
    bytes[12] = 0x88;
    bytes[13] = 0xb5;
    return wire::Packet(bytes.data(), bytes.size(), timespec{1700000000, 0});
}

bool holds(const PktRecord& r, const wire::Packet& p)
{
    const wire::RawPacket& raw = p.rawPacket();
    return r.size() == raw.size() && r.getPacket().size() == raw.size() &&
           std::equal(raw.data(), raw.data() + raw.size(), r.data());
}

TEST(PktRecordTest, AFullHistoryTakesEachNewRecordInTheBufferOfTheOneItGivesUp)
{
    PktUser u;
    // DHCP's sizes: a short request, a longer reply; and a reply-less time-out now and then.
    const wire::Packet sent = filled(342, 1), reply = filled(590, 2);
    auto exchange = [&](uint32_t n) {
        u.attempt = n;
        u.state = PS_SEND;
        u.addRecord(PktRecord::kSent, &sent);
        u.state = n % 5 ? PS_SUCCESS : PS_TIMEOUT;
        u.addRecord(PktRecord::kReceived, n % 5 ? &reply : nullptr);
    };
    // Once full, and once its buffers grew to the longer frame (a send may take a
    // reply's buffer and the other way round), nothing more is allocated.
    uint32_t n = 0;
    while (u.droppedRecords() < 4 * PktUser::kHistoryLimit) exchange(++n);
    const size_t before = alloccount::all.load();
    for (uint32_t i = 0; i < 100; ++i) exchange(++n);
    EXPECT_EQ(alloccount::all.load() - before, 0u);
    // Still the newest records, oldest first, each exchange whole.
    ASSERT_EQ(u.history().size(), PktUser::kHistoryLimit);
    EXPECT_EQ(u.history().back().getAttempt(), n);
    EXPECT_TRUE(holds(u.history().back(), n % 5 ? reply : sent));
    EXPECT_EQ(u.droppedRecords() + u.history().size(), uint64_t(2 * n - n / 5));
    for (size_t i = 1; i < u.history().size(); ++i)
        EXPECT_LE(u.history()[i - 1].getAttempt(), u.history()[i].getAttempt()) << i;
}

TEST(PktRecordTest, RecordsOfFramesOfManySizesKeepTheirOwnBytes)
{
    // Sizes that make a reused buffer too small, just right and too large, and no frame.
    const size_t sizes[] = {60, 590, 61, 342, 1514, 60, 0, 343, 64};
    const size_t kinds = sizeof sizes / sizeof sizes[0];
    std::vector<wire::Packet> frames;
    for (size_t i = 0; i < 2 * kinds; ++i)
        frames.push_back(sizes[i % kinds] ? filled(sizes[i % kinds], uint8_t(0x40 + i)) : wire::Packet());
    // The frame that attempt n sends (receives): its own size and fill.
    auto framed = [&](uint32_t n, bool received) -> const wire::Packet& {
        return frames[(2 * n + (received ? 1 : 0)) % frames.size()];
    };
    PktUser u;
    const uint32_t attempts = uint32_t(3 * PktUser::kHistoryLimit);
    for (uint32_t n = 1; n <= attempts; ++n) {
        u.attempt = n;
        u.state = PS_SEND;
        u.addRecord(PktRecord::kSent, &framed(n, false));
        u.state = PS_SUCCESS;
        u.addRecord(PktRecord::kReceived, &framed(n, true));
    }
    ASSERT_EQ(u.history().size(), PktUser::kHistoryLimit);
    for (const PktRecord& r : u.history()) {
        const bool received = r.getDirection() == PktRecord::kReceived;
        EXPECT_TRUE(holds(r, framed(r.getAttempt(), received)))
            << "attempt " << r.getAttempt() << (received ? " received" : " sent") << ", " << r.size() << " bytes";
    }
}

TEST(PktRecordTest, CopiesAndAssignmentsKeepTheBytesWhole)
{
    const wire::Packet big = filled(1514, 0xb1), small = filled(60, 0x51), mid = filled(342, 0x3d);
    PktRecord r(1, PktRecord::kSent, PS_SEND, &big);
    r.assign(2, PktRecord::kReceived, PS_SUCCESS, &small);  // a large buffer, a short frame in it
    ASSERT_TRUE(holds(r, small));
    EXPECT_EQ(r.getAttempt(), 2u);
    EXPECT_EQ(r.getDirection(), PktRecord::kReceived);
    EXPECT_EQ(r.getStatus(), PS_SUCCESS);

    PktRecord copy(r);  // holds the frame, not the room around it
    EXPECT_TRUE(holds(copy, small));
    copy.assign(3, PktRecord::kSent, PS_SEND, &mid);  // outgrows what the copy has
    EXPECT_TRUE(holds(copy, mid));
    EXPECT_TRUE(holds(r, small));

    PktRecord assigned(1, PktRecord::kSent, PS_SEND, &small);
    assigned = PktRecord(1, PktRecord::kSent, PS_SEND, &big);
    EXPECT_TRUE(holds(assigned, big));
    assigned = r;
    EXPECT_TRUE(holds(assigned, small));
    const PktRecord& same = assigned;
    assigned = same;
    EXPECT_TRUE(holds(assigned, small));

    PktRecord moved(std::move(assigned));
    EXPECT_TRUE(holds(moved, small));
    assigned.assign(4, PktRecord::kSent, PS_SEND, &small);  // a moved-from record has no buffer left
    EXPECT_TRUE(holds(assigned, small));

    moved.assign(5, PktRecord::kSent, PS_TIMEOUT, nullptr);
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.getPacket().size(), 0u);
    moved.assign(6, PktRecord::kSent, PS_SEND, &mid);
    EXPECT_TRUE(holds(moved, mid));
}

TEST(PktRecordTest, TitlesAndRows)
{
    wire::Packet p = frame(60);
    PktRecord sent(2, 0, PS_SEND, &p);
    const std::string title = sent.toString();
    EXPECT_EQ(title.rfind("[第2次]发送: Packet length: 60 bytes,time: ", 0), 0u) << title;
    EXPECT_EQ(title.substr(title.size() - 7), ".123456") << title;
    PktRecord got(3, 1, PS_SUCCESS, &p);
    EXPECT_EQ(got.toString().rfind("[第3次]接收: ", 0), 0u);
    PktRecord imported(1, 2, PS_INIT, &p);
    EXPECT_EQ(imported.toString().rfind("[导入]Packet length: 60 bytes", 0), 0u);

    // Ethernet header: one row of 14 bytes.
    EXPECT_EQ(sent.itemCount(0, 0), 0);
    ASSERT_GE(sent.itemCount(1, 0), 1);
    EXPECT_EQ(sent.itemCount(2, 0), 1);
    EXPECT_EQ(sent.toString(2, 0, 0), "0x0000: 00 00 00 00 00 00 00 00 00 00 00 00 88 B5");
    EXPECT_EQ(sent.toString(2, 0, 1), "");
    EXPECT_EQ(sent.toString(2, 99, 0), "");
}

TEST(PktRecordTest, ABuiltPacketSentIsStampedWithTheTimeItWasRecorded)
{
    wire::Packet built = frame(60);
    built.setTimestamp(timespec{0, 0});
    const auto now = [] { return std::chrono::system_clock::now().time_since_epoch(); };
    const auto before = now();
    PktRecord sent(1, PktRecord::kSent, PS_SEND, &built);
    PktRecord moved(1, PktRecord::kSent, PS_SEND, wire::Packet(built));
    const auto after = now();
    for (const PktRecord* r : {&sent, &moved}) {
        const timespec ts = r->getPacket().timestamp();
        const auto at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        EXPECT_GE(at, before);
        EXPECT_LE(at, after);
    }
    // A received packet keeps its capture time, even an empty one.
    PktRecord got(1, PktRecord::kReceived, PS_SUCCESS, &built);
    EXPECT_EQ(got.getPacket().timestamp().tv_sec, 0);
    EXPECT_EQ(got.getPacket().timestamp().tv_nsec, 0);
    // A sent packet that already has a time keeps it.
    wire::Packet stamped = frame(60);
    const timespec given = stamped.timestamp();
    ASSERT_NE(given.tv_sec, 0);
    PktRecord kept(1, PktRecord::kSent, PS_SEND, &stamped);
    EXPECT_EQ(kept.getPacket().timestamp().tv_sec, given.tv_sec);
    EXPECT_EQ(kept.getPacket().timestamp().tv_nsec, given.tv_nsec);
}

TEST(PktRecordTest, BuildLayerTakesThePacketApart)
{
    const uint8_t mac[6] = {2, 0, 0, 0, 1, 1};
    wire::Packet reply = makeReply(mac, "rep 0");
    std::shared_ptr<DataSetLayer> chain;
    {
        PktRecord r(1, 1, PS_SUCCESS, &reply);
        chain = r.buildLayer();
    }  // the record is gone; the chain stays usable
    ASSERT_NE(chain, nullptr);
    EXPECT_GE(chain->layerCount(), 3);
    ASSERT_NE(chain->getLayer(5), nullptr);
    ASSERT_NE(chain->getLayer(6), nullptr);
    EXPECT_EQ(chain->getStatus(), PS_SUCCESS);
    EXPECT_FALSE(chain->getLayer(6)->hdrString().empty());
}

TEST(PktUserImageTest, RoundTripFieldByField)
{
    TestUser u;
    u.id = 0x01020304;
    u.state = PS_TIMEOUT;
    u.wait_reply = 0;
    u.total_wait = 777;
    u.step = 5;
    u.start_time = 0x1122334455667788ull;
    u.timeout = 3000;
    u.send_inval = 300;
    u.max_time = 4;
    u.attempt = 2;
    u.succ_count = 1;
    u.fail_count = 1;
    u.loop = 3;
    u.outer_type = 0x8100;
    const uint8_t own[6] = {2, 0, 0, 0, 1, 1}, peer[6] = {2, 0, 0, 0, 0, 0xfe};
    std::memcpy(u.own_mac, own, 6);
    std::memcpy(u.peer_mac, peer, 6);
    u.vlan_count = 2;
    u.next_type[0] = 0x8100;
    u.next_type[1] = 0x0800;
    u.vlan_id[0] = 10;
    u.vlan_id[1] = 20;
    u.own_ip = 0x0a0200c0;  // 192.0.2.10 in network order
    u.peer_ip = 0xfe0200c0;
    u.token = 0xdeadbeef;

    std::vector<uint8_t> img = u.storeImage();
    ASSERT_EQ(img.size(), TestUser::kImageSize);
    for (size_t i = 0; i < 176; ++i) ASSERT_EQ(img[i], 0) << i;
    // A few fields at their documented offsets.
    EXPECT_EQ(img[176], 0x04);
    EXPECT_EQ(img[179], 0x01);
    EXPECT_EQ(img[180], 243);
    EXPECT_EQ(img[190], 0x88);
    EXPECT_EQ(img[197], 0x11);
    EXPECT_EQ(img[222], 3);
    EXPECT_EQ(img[223], 0x00);
    EXPECT_EQ(img[224], 0x81);
    EXPECT_EQ(img[225 + 5], 1);
    EXPECT_EQ(img[237], 2);
    EXPECT_EQ(img[246], 192);
    EXPECT_EQ(img[249], 10);
    EXPECT_EQ(img[253], 254);
    EXPECT_EQ(img[254], 0xef);

    // Garbage in the ignored head changes nothing.
    for (size_t i = 0; i < 176; ++i) img[i] = uint8_t(i * 7);
    TestUser back;
    std::string error;
    ASSERT_TRUE(back.loadImage(img.data(), img.size(), &error)) << error;
    EXPECT_EQ(back.storeImage(), u.storeImage());
    EXPECT_EQ(back.token, 0xdeadbeefu);
    EXPECT_EQ(back.own_ip, u.own_ip);
}

TEST(PktUserImageTest, ShortOrMalformedImagesAreRefused)
{
    TestUser u;
    u.id = 3;
    u.token = 9;
    std::vector<uint8_t> good = u.storeImage();
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<uint8_t> badTags = good;
    badTags[237] = 3;
    const Case cases[] = {
        {"empty", {}},
        {"base part only", std::vector<uint8_t>(good.begin(), good.begin() + 254)},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"three VLAN tags", badTags},
    };
    for (const Case& c : cases) {
        TestUser target;
        target.id = 77;
        target.token = 5;
        std::string error;
        EXPECT_FALSE(target.loadImage(c.image.data(), c.image.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(target.id, 77u) << c.what;
        EXPECT_EQ(target.token, 5u) << c.what;
    }
}

TEST(PktUserTest, CopyLeavesThePacketHistoryBehind)
{
    TestUser u;
    u.id = 4;
    u.state = PS_SEND;
    u.addAttr(5, true, true);
    wire::Packet p = frame(60);
    u.addRecord(0, &p);
    u.addRecord(1, &p);
    u.addRecord(0, &p);
    TestUser copy(u);
    EXPECT_EQ(copy.id, 4u);
    EXPECT_TRUE(copy.isCheck(5));
    EXPECT_TRUE(copy.history().empty());
    EXPECT_TRUE(copy.pending().empty());
    EXPECT_EQ(u.history().size(), 2u);
}

}  // namespace
