// The session's control-protocol automaton and its outbox, alone.
#include "protocols/pppoesession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum Event { Req, AckIn, Answer, AckOut, Restart };

// Each negotiation event from each state the client reaches: where RFC 1661
// goes, read as (ours acknowledged, theirs acknowledged).
TEST(ControlProtocolTest, EventsMoveThroughTheNegotiatingStates)
{
    struct Case {
        std::vector<Event> events;
        CpState want;
    };
    const Case cases[] = {
        {{}, CpState::Initial},
        {{Req}, CpState::ReqSent},
        {{Req, AckIn}, CpState::AckRcvd},
        {{Req, Answer, AckOut}, CpState::AckSent},
        {{Req, AckIn, Answer, AckOut}, CpState::Opened},
        {{Req, Answer, AckOut, AckIn}, CpState::Opened},
        // A new request of ours takes back only our side's Ack.
        {{Req, AckIn, Req}, CpState::ReqSent},
        {{Req, Answer, AckOut, AckIn, Req}, CpState::AckSent},
        // A new request of the peer's takes back only our Ack of its last one.
        {{Req, Answer, AckOut, Answer}, CpState::ReqSent},
        {{Req, Answer, AckOut, AckIn, Answer}, CpState::AckRcvd},
        // The peer may open before we ask (IPCP right after LCP).
        {{Answer}, CpState::Initial},
        {{Answer, AckOut}, CpState::AckSent},
        {{Answer, AckOut, Req, AckIn}, CpState::Opened},
        {{Req, AckIn, Answer, AckOut, Restart}, CpState::Initial},
    };
    for (const Case& c : cases) {
        ControlProtocol cp;
        cp.failures = 3;
        std::string path;
        for (Event e : c.events) {
            switch (e) {
            case Req: cp.requestSent(); break;
            case AckIn: cp.ackReceived(); break;
            case Answer: cp.answering(); break;
            case AckOut: cp.ackSent(); break;
            case Restart: cp.restart(); break;
            }
            path += std::to_string(int(e)) + " ";
        }
        EXPECT_EQ(cp.state, c.want) << "events " << path << "gave " << cpStateName(cp.state);
        EXPECT_EQ(cp.oursAcked(), c.want == CpState::AckRcvd || c.want == CpState::Opened) << path;
        EXPECT_EQ(cp.theirsAcked(), c.want == CpState::AckSent || c.want == CpState::Opened) << path;
    }
}

TEST(ControlProtocolTest, StatesCarryRfcNamesAndRestartKeepsTheIdentifier)
{
    EXPECT_STREQ(cpStateName(CpState::ReqSent), "Req-Sent");
    EXPECT_STREQ(cpStateName(CpState::AckRcvd), "Ack-Rcvd");
    EXPECT_STREQ(cpStateName(CpState::Opened), "Opened");
    ControlProtocol cp;
    cp.id = 7;
    cp.failures = 2;
    cp.requestSent();
    cp.restart();
    EXPECT_EQ(cp.id, 7);
    EXPECT_EQ(cp.failures, 0);
}

// The in-flight mark: only a session frame with a pending packet carries it,
// and only the send it was set for takes it.
TEST(PppOutboxTest, PacketsLeaveInOrderAndTheMarkTellsWhatWentOut)
{
    PppOutbox box;
    box.markSending(true);
    EXPECT_FALSE(box.takeSent()) << "nothing pending: nothing in the frame";
    box.push(0xC021, {1, 1});
    box.push(0x8021, {1, 2});
    box.push(0xC021, {9, 3});
    EXPECT_EQ(box.ppp_protocol, 0xC021);
    EXPECT_EQ(box.payload, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(box.last(), (std::vector<uint8_t>{9, 3}));
    box.markSending(false);
    EXPECT_FALSE(box.takeSent()) << "a discovery frame carries no PPP packet";
    box.markSending(true);
    EXPECT_TRUE(box.takeSent());
    EXPECT_FALSE(box.takeSent()) << "the mark is taken once";
    ASSERT_TRUE(box.next());
    EXPECT_EQ(box.ppp_protocol, 0x8021);
    EXPECT_EQ(box.payload, (std::vector<uint8_t>{1, 2}));
    box.markSending(true);
    box.drop();
    EXPECT_FALSE(box.takeSent()) << "a dropped packet never went out";
    EXPECT_TRUE(box.payload.empty());
    EXPECT_TRUE(box.queued.empty());
    EXPECT_FALSE(box.next());
}

}  // namespace
