#pragma once
// One PPPoE client session as the stages share it: discovery
// (pppoediscovery.cpp), LCP (ppplcp.cpp), authentication (pppauth.cpp), IPCP
// (pppipcp.cpp) and the open link's echoes and terminate (pppoelink.cpp). The
// packer (pppoepktlayer.cpp) moves the session from stage to stage and sends
// what the stages queue.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "protocols/chap.h"
#include "protocols/pppoeset.h"

// The states of a PPP control protocol's automaton (RFC 1661 4.2). The client
// uses the negotiating ones: Initial until its first Configure-Request, then
// Req-Sent, Ack-Rcvd (the peer acknowledged ours), Ack-Sent (our Ack of the
// peer's request is out) and Opened (both); and Stopped, once our request went
// unanswered Max-Configure times: a Configure-Request of the peer then starts
// the negotiation again. Closing down is the link's phase
// (PppoeSession::Phase), as the session then ends with a PADT either way.
enum class CpState : uint8_t {
    Initial,
    Starting,
    Closed,
    Stopped,
    Closing,
    Stopping,
    ReqSent,
    AckRcvd,
    AckSent,
    Opened,
};

// RFC 1661's name of a state ("Req-Sent").
const char* cpStateName(CpState state);

// One control protocol (LCP or IPCP) of the session.
struct ControlProtocol {
    CpState state = CpState::Initial;
    uint8_t id = 0;    // identifier of our last Configure-Request
    int failures = 0;  // consecutive Naks or Rejects of it

    // Our request was acknowledged (Ack-Rcvd or Opened).
    bool oursAcked() const { return state == CpState::AckRcvd || state == CpState::Opened; }
    // Our Ack of the peer's request is out (Ack-Sent or Opened).
    bool theirsAcked() const { return state == CpState::AckSent || state == CpState::Opened; }
    bool opened() const { return state == CpState::Opened; }
    bool stopped() const { return state == CpState::Stopped; }

    // A new Configure-Request of ours goes out: whatever acknowledged the
    // last one no longer counts.
    void requestSent();
    // The peer acknowledged our request.
    void ackReceived();
    // We answered the peer's request: until our Ack is out it is not acknowledged.
    void answering();
    // Our Ack of the peer's request is out.
    void ackSent();
    // Back to the start of a negotiation; the identifier keeps counting.
    void restart()
    {
        state = CpState::Initial;
        failures = 0;
    }
};

// The PPP packets a session has to send, in order. The pending one goes in the
// next session frame; the in-flight mark says that it is in the frame the port
// is sending. The capture thread may take a frame (and change the session)
// while the port sends, so the session's state alone cannot tell whether the
// pending packet went out: only this mark does.
struct PppOutbox {
    struct Outgoing {
        uint16_t protocol = 0;
        std::vector<uint8_t> bytes;
    };
    uint16_t ppp_protocol = 0;     // PPP protocol of the pending packet
    std::vector<uint8_t> payload;  // the pending PPP packet
    std::deque<Outgoing> queued;   // behind the pending packet
    bool in_flight = false;

    // Adds a packet behind the others.
    void push(uint16_t protocol, std::vector<uint8_t> bytes);
    // The next queued packet becomes the pending one; false when none is left
    // (then nothing is pending).
    bool next();
    // The packet last queued (pending or behind it).
    const std::vector<uint8_t>& last() const { return queued.empty() ? payload : queued.back().bytes; }
    // Forgets every packet still to send, the one on the wire included.
    void drop();

    // Before a frame goes out: marks the pending packet as in it, when the
    // frame is a session frame with a packet.
    void markSending(bool sessionFrame) { in_flight = sessionFrame && !payload.empty(); }
    // After the send: whether the pending packet was in the frame; the mark is cleared.
    bool takeSent()
    {
        const bool sent = in_flight;
        in_flight = false;
        return sent;
    }
};

struct PppoeSession : PppOutbox {
    // The link's phase (RFC 1661 3.2), discovery before it.
    enum Phase : uint8_t { PhaseDiscovery, PhaseLcp, PhaseAuth, PhaseIpcp, PhaseOpen, PhaseClosing };

    static constexpr uint16_t kDefaultMru = 1492;
    static constexpr uint32_t kDefaultMagic = 0x78000083;

    // Stored with the user.
    uint8_t ppp_code = 0;  // code of the last PPP packet sent or taken in
    char name[64] = {};
    char password[64] = {};
    uint32_t session_id = 0;
    uint32_t identifier = 0;  // of our last request; grows before each
    uint8_t server_mac[6] = {};
    uint16_t auth_protocol = 0;  // agreed: 0, 0xC023 PAP, 0xC223 CHAP
    uint8_t chap_algorithm = 0;  // agreed: 5 MD5, 0x80 MS-CHAPv1, 0x81 MS-CHAPv2
    uint16_t mru = kDefaultMru;  // the MRU we ask for
    uint32_t magic = kDefaultMagic;
    uint32_t ipv4 = 0;  // network order: requested, then granted
    uint8_t granted = 0;
    char ac_name[64] = {};

    // Not stored: the state of one attempt's negotiation.
    // Discovery.
    uint8_t auth_kind = tPPPoESet::AUTH_PAP;  // the template's kind
    std::vector<tPppoeTag> echo_tags;          // the chosen PADO's cookie and relay id
    std::vector<uint8_t> host_uniq;            // the Host-Uniq our discovery frames carry
    uint8_t discovery_mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint8_t last_src[6] = {};  // source MAC of the frame being parsed
    uint8_t phase = PhaseDiscovery;
    // LCP.
    ControlProtocol lcp;
    bool send_mru = true, send_magic = true;
    std::vector<uint8_t> lcp_request;  // our last LCP Configure-Request
    uint16_t peer_mru = 0;
    // Authentication.
    uint8_t auth_id = 0;
    chap::Answer chap_answer;
    // IPCP.
    ControlProtocol ipcp;
    // Configure-Requests of the server answered in this attempt (LCP and IPCP).
    int requests_seen = 0;
    // Ending.
    bool fail_after_send = false;  // a Terminate-Ack goes out, then the attempt fails
    bool fail_pending = false;     // our PADT goes out, then the attempt fails
    // Our request still unanswered (LCP or IPCP Configure-Request, PAP request):
    // sent again on the restart timer, as a peer that came up late never saw it.
    Outgoing outstanding;
    uint64_t outstanding_sent = 0;  // counter value of its last send
    int restarts = 0;               // times it went again
    uint64_t stopped_at = 0;        // counter value when LCP or IPCP went to Stopped
    std::string last_error;  // why the last attempt failed
    // Why the session of a successful attempt ended since (the server closed it):
    // the success stands, the session is gone.
    std::string session_end;

    // Forgets every packet still to send, the one on the wire included.
    void dropPending() { drop(); }
    // An established session: it answers its server outside any attempt.
    bool established() const { return phase == PhaseOpen || phase == PhaseClosing; }
};
