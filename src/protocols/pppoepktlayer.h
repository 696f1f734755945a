#pragma once
// The PPPoE client: each user runs discovery (PADI, PADO, PADR, PADS) and then,
// inside its session, the PPP negotiation: LCP, PAP or CHAP (MD5, MS-CHAPv1,
// MS-CHAPv2), and IPCP until the server grants it an IPv4 address.
//
// A user holds the PPP packets it still has to send in order; the engine sends
// one per tick inside a session frame. While packets are queued the user keeps
// listening, so that a server's request and its answer to ours, sent back to
// back, both reach it.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/packetlayer.h"
#include "engine/pktuser.h"
#include "protocols/chap.h"
#include "protocols/pppoeset.h"

namespace wire {
class PppLCPLayer;
class PppoeDiscoveryLayer;
}

class PppoE_User : public PktUser, public tPppoeUserData {
public:
    static constexpr size_t kImageSize = 496;
    static constexpr uint16_t kDefaultMru = 1492;
    static constexpr uint32_t kDefaultMagic = 0x78000083;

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

    // Negotiation phases of the session.
    enum Phase : uint8_t { PhaseDiscovery, PhaseLcp, PhaseAuth, PhaseIpcp, PhaseOpen, PhaseClosing };

    uint8_t ppp_code = 0;         // code of the last PPP packet sent or taken in
    uint16_t ppp_protocol = 0;    // PPP protocol of the pending packet
    char name[64] = {};
    char password[64] = {};
    uint32_t session_id = 0;
    uint32_t identifier = 0;      // of our last request; grows before each
    std::vector<uint8_t> payload; // the pending PPP packet, sent in the next session frame
    uint8_t server_mac[6] = {};
    uint16_t auth_protocol = 0;   // agreed: 0, 0xC023 PAP, 0xC223 CHAP
    uint8_t chap_algorithm = 0;   // agreed: 5 MD5, 0x80 MS-CHAPv1, 0x81 MS-CHAPv2
    uint16_t mru = kDefaultMru;   // the MRU we ask for
    uint32_t magic = kDefaultMagic;
    uint32_t ipv4 = 0;            // network order: requested, then granted
    uint8_t granted = 0;
    char ac_name[64] = {};

    // Not stored: the state of one attempt's negotiation.
    struct Outgoing {
        uint16_t protocol = 0;
        std::vector<uint8_t> bytes;
    };
    uint8_t auth_kind = tPPPoESet::AUTH_PAP;  // the template's kind
    std::deque<Outgoing> queued;               // behind the pending packet
    std::vector<tPppoeTag> echo_tags;          // the chosen PADO's cookie and relay id
    std::vector<uint8_t> host_uniq;            // the Host-Uniq our discovery frames carry
    uint8_t discovery_mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint8_t last_src[6] = {};                  // source MAC of the frame being parsed
    uint8_t phase = PhaseDiscovery;
    bool lcp_ours_acked = false, lcp_theirs_acked = false;
    bool ipcp_ours_acked = false, ipcp_theirs_acked = false;
    bool send_mru = true, send_magic = true;
    uint8_t lcp_id = 0, auth_id = 0, ipcp_id = 0;
    std::vector<uint8_t> lcp_request;          // our last LCP Configure-Request
    int lcp_failures = 0, ipcp_failures = 0, requests_seen = 0;
    uint16_t peer_mru = 0;
    bool fail_after_send = false;              // a Terminate-Ack goes out, then the attempt fails
    bool fail_pending = false;                 // our PADT goes out, then the attempt fails
    // The pending packet is in the frame on the wire. The capture thread may take
    // a frame (and change the state) while the port sends, so the state alone
    // cannot tell whether the pending packet went out.
    bool in_flight = false;
    // Our request still unanswered (LCP or IPCP Configure-Request, PAP request):
    // sent again on the restart timer, as a peer that came up late never saw it.
    Outgoing outstanding;
    uint64_t outstanding_sent = 0;             // counter value of its last send
    int restarts = 0;

    // Forgets every packet still to send, the one on the wire included.
    void dropPending()
    {
        payload.clear();
        queued.clear();
        in_flight = false;
    }
    chap::Answer chap_answer;
    std::string last_error;                    // why the last attempt failed

protected:
    void writeOther(std::vector<uint8_t>& image) const override;
    bool readOther(const uint8_t* data, size_t size) override;
};

class PPPoEPktLayer : public PacketLayer {
public:
    // Consecutive Naks or Rejects of one of our requests before the attempt fails.
    static constexpr int kMaxFailure = 5;
    // RFC 1661's restart timer and Max-Configure for our unanswered requests.
    static constexpr uint64_t kRestartMs = 1000;
    static constexpr int kMaxConfigure = 10;
    // Configure-Requests of the server answered in one attempt.
    static constexpr int kMaxRequests = 20;

    PPPoEPktLayer();
    ~PPPoEPktLayer() override;

    // Also closes every open session at the server: an LCP Terminate-Request,
    // then a PADT, without waiting for answers.
    void Stop() override;

    // The engine's hooks, public so that tests can drive them one by one.
    PktUser* GetInitUser(PktUser* from) override;
    void CopyUser(PktUser* to, PktUser* from) override;
    bool ParseUser(PktUser* user, wire::Layer* layer) override;
    bool SetPktUser(PktUser* user, int index, const tDataSet* layer) override;
    void SetUserBeforeSend(PktUser* user) override;
    void SetUserAfterSend(PktUser* user) override;
    bool Receives(const PktUser* user) const override;
    wire::Packet* UpdatePacket(PktUser* user) override;
    bool TimeOut(PktUser* user, uint64_t waitedMs) override;
    // Its restart timer and held links act on ticks, not on frames.
    bool waitsOnlyForRepliesOrTimeOuts() const override { return false; }
    // An established session outlives its attempt: it keeps answering the
    // server (Echo-Requests, a Terminate-Request) until one side closes it.
    bool HoldsLink(const PktUser* user) const override;
    wire::Packet* HeldPacket(PktUser* user) override;

    // The packets a user queues.
    bool ReqLCP(PppoE_User* user);
    bool ReplyLCP(PppoE_User* user, const wire::PppLCPLayer& request);
    bool ReqPAP(PppoE_User* user);
    bool ReplyCHAP(PppoE_User* user, const wire::PppLCPLayer& challenge);
    bool ReqIPCP(PppoE_User* user);
    bool ReplyIPCP(PppoE_User* user, const wire::PppLCPLayer& request);
    bool ReplyAny(PppoE_User* user, const wire::PppLCPLayer& packet, uint8_t code);

private:
    bool parseDiscovery(PppoE_User* u, const wire::PppoeDiscoveryLayer& d);
    bool parsePpp(PppoE_User* u, const wire::PppLCPLayer& p);
    bool parseLcp(PppoE_User* u, const wire::PppLCPLayer& p);
    bool parseAuth(PppoE_User* u, const wire::PppLCPLayer& p);
    bool parseIpcp(PppoE_User* u, const wire::PppLCPLayer& p);
    void queue(PppoE_User* u, uint16_t protocol, std::vector<uint8_t> bytes);
    // Moves on once both sides' LCP (or IPCP) requests are acknowledged.
    void advance(PppoE_User* u);
    // Ends the attempt in failure; an open session is closed with a PADT first.
    void fail(PppoE_User* u, const std::string& why);
    // Back to a PADI: no session, no negotiation state.
    void resetDiscovery(PppoE_User* u);
    void setEtherType(PppoE_User* u);
    // Takes our new request as the one the restart timer repeats.
    void expect(PppoE_User* u, uint16_t protocol);
};
