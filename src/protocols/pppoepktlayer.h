#pragma once
// The PPPoE client: each user runs discovery (PADI, PADO, PADR, PADS) and then,
// inside its session, the PPP negotiation: LCP, PAP or CHAP (MD5, MS-CHAPv1,
// MS-CHAPv2), and IPCP until the server grants it an IPv4 address. The user is
// its session (pppoesession.h); each stage is a file of its own.
//
// A user holds the PPP packets it still has to send in order; the engine sends
// one per tick inside a session frame. While packets are queued the user keeps
// listening, so that a server's request and its answer to ours, sent back to
// back, both reach it.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/packer.h"
#include "engine/pktuser.h"
#include "protocols/pppoeset.h"
#include "protocols/pppoesession.h"

namespace wire {
class PppLCPLayer;
class PppoeDiscoveryLayer;
}

class PppoE_User : public PktUser, public tPppoeUserData, public PppoeSession {
public:
    static constexpr size_t kImageSize = 496;

    // Offsets of the user's own fields in its stored image.
    enum : size_t {
        kPppCodeAt = 254,
        kPppProtocolAt = 256,
        kNameAt = 258,
        kPasswordAt = 322,
        kSessionAt = 388,
        kIdentifierAt = 392,
        kPayloadLenAt = 396,
        kServerMacAt = 408,
        kAuthProtocolAt = 414,
        kChapAlgorithmAt = 416,
        kMruAt = 418,
        kMagicAt = 420,
        kIpAt = 424,
        kGrantedAt = 428,
        kAcNameAt = 429,
    };

    PppoE_User();
    PppoE_User(const PppoE_User&) = default;

    std::string ProcStr() const override;
    std::string TypeStr() const override { return "PPPoE"; }
    void copyOther(const PktUser* from) override;
    uint64_t struct_size() const override { return kImageSize; }

    uint8_t pppoeCode() const override { return uint8_t(step); }
    uint16_t pppoeSessionId() const override { return uint16_t(session_id); }
    uint16_t pppProtocol() const override { return ppp_protocol; }
    std::vector<uint8_t> const& pppPayload() const override { return payload; }
    std::vector<tPppoeTag> const& pppoeEchoTags() const override;

protected:
    void writeOther(std::vector<uint8_t>& image) const override;
    bool readOther(const uint8_t* data, size_t size) override;
};

class PPPoEPktLayer : public tPacker<PppoE_User> {
public:
    // Consecutive Naks or Rejects of one of our requests before the attempt fails.
    static constexpr int kMaxFailure = 5;
    // RFC 1661's restart timer and Max-Configure for our unanswered requests,
    // at its recommended values (pppd's too): a concentrator whose PPP side
    // starts up to half a minute after the PADS still gets our request. A user
    // whose time-out is shorter sends again at its time-out instead.
    static constexpr uint64_t kRestartMs = 3000;
    static constexpr int kMaxConfigure = 10;  // requests in all, the first included
    // Stopped waits for the peer's own request at least this long: an RFC peer
    // sends it again every restart interval, so one of them may be lost.
    static constexpr uint64_t kStoppedWaitMs = 2 * kRestartMs;
    // Configure-Requests of the server answered in one attempt: five of its
    // own Max-Configure windows. A peer that keeps asking this long without
    // the negotiation converging never will (a Nak loop gets here in a second).
    static constexpr int kMaxRequests = 50;

    PPPoEPktLayer();
    ~PPPoEPktLayer() override;

    // Also closes every open session at the server: an LCP Terminate-Request,
    // then a PADT, without waiting for answers.
    void Stop() override;

    // Its restart timer and held links act on ticks, not on frames.
    bool waitsOnlyForRepliesOrTimeOuts() const override { return false; }

    // The packets a user queues.
    bool ReqLCP(PppoE_User* user);
    bool ReplyLCP(PppoE_User* user, const wire::PppLCPLayer& request);
    bool ReqPAP(PppoE_User* user);
    bool ReplyCHAP(PppoE_User* user, const wire::PppLCPLayer& challenge);
    bool ReqIPCP(PppoE_User* user);
    bool ReplyIPCP(PppoE_User* user, const wire::PppLCPLayer& request);
    bool ReplyAny(PppoE_User* user, const wire::PppLCPLayer& packet, uint8_t code);

protected:
    bool parseUser(PppoE_User& user, wire::Layer* layer) override;
    bool setUser(PppoE_User& user, int index, const tDataSet* layer) override;
    void beforeSend(PppoE_User& user) override;
    void afterSend(PppoE_User& user) override;
    bool receives(const PppoE_User& user) const override;
    wire::Packet* updatePacket(PppoE_User& user) override;
    bool timeOut(PppoE_User& user, uint64_t waitedMs) override;
    // An established session outlives its attempt: it keeps answering the
    // server (Echo-Requests, a Terminate-Request) until one side closes it.
    bool holdsLink(const PppoE_User& user) const override;
    wire::Packet* heldPacket(PppoE_User& user) override;

private:
    // Discovery (pppoediscovery.cpp).
    bool parseDiscovery(PppoE_User* u, const wire::PppoeDiscoveryLayer& d);
    // Back to a PADI: no session, no negotiation state. A failed attempt keeps
    // the server's MAC, which the monitor shows beside the reason.
    void resetDiscovery(PppoE_User* u, bool keepServer = false);
    void setEtherType(PppoE_User* u);
    // The session's PPP packets, to their stage.
    bool parsePpp(PppoE_User* u, const wire::PppLCPLayer& p);
    // LCP (ppplcp.cpp).
    bool parseLcp(PppoE_User* u, const wire::PppLCPLayer& p);
    // Counts a Configure-Request of the server's (LCP or IPCP); true when it is
    // one too many and the attempt failed.
    bool givenUp(PppoE_User* u, const char* protocol);
    // Authentication (pppauth.cpp).
    bool parseAuth(PppoE_User* u, const wire::PppLCPLayer& p);
    // IPCP (pppipcp.cpp).
    bool parseIpcp(PppoE_User* u, const wire::PppLCPLayer& p);
    // The open link (pppoelink.cpp): echoes, terminate, rejected protocols.
    bool parseLinkUpkeep(PppoE_User* u, const wire::PppLCPLayer& p);
    bool rejectProtocol(PppoE_User* u, const wire::PppLCPLayer& p);
    // Takes our new request as the one the restart timer repeats.
    void expect(PppoE_User* u, uint16_t protocol);
    // RFC 1661's Stopped: a Configure-Request of the peer starts the
    // negotiation again (our new request goes ahead of the answer), and an
    // answer to a request of ours that was given up gets a Terminate-Ack.
    void restartIfStopped(PppoE_User* u, uint16_t protocol);
    bool answerWhileStopped(PppoE_User* u, const wire::PppLCPLayer& p);

    void queue(PppoE_User* u, uint16_t protocol, std::vector<uint8_t> bytes);
    // Moves on once both sides' LCP (or IPCP) requests are acknowledged.
    void advance(PppoE_User* u);
    // Ends the attempt in failure; an open session is closed with a PADT first.
    void fail(PppoE_User* u, const std::string& why);
};
