// The open link: the server's echoes and terminate, protocols we do not run,
// the restart timer of our unanswered requests, the session an established
// user keeps after its attempt, and the close of every session at Stop.
#include <algorithm>
#include <memory>

#include "protocols/pppoepktlayer.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoestage.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

using pppoe::logger;

bool PPPoEPktLayer::parseLinkUpkeep(PppoE_User* u, const wire::PppLCPLayer& p)
{
    switch (p.code()) {
    case wire::PppTerminateRequest:
        u->fail_after_send = u->granted == 0;
        u->phase = PppoE_User::PhaseClosing;
        u->dropPending();
        return ReplyAny(u, p, wire::PppTerminateAck);
    case wire::PppEchoRequest: {
        auto reply = p.echoReply(u->magic);
        if (!reply) return false;
        queue(u, wire::PppProtoLcp, reply->bytes());
        return true;
    }
    case wire::PppProtocolReject: {
        // The server refuses a protocol we need: nothing more can come of the session.
        const uint16_t refused = p.dataLen() >= 6 ? uint16_t(p.data()[4] << 8 | p.data()[5]) : 0;
        if (refused == wire::PppProtoIpcp || (refused != 0 && refused == u->auth_protocol))
            fail(u, pppoe::msg::kProtocolRejected);
        return true;
    }
    case wire::PppTerminateAck:
    case wire::PppEchoReply:
    case wire::PppDiscardRequest:
    case wire::PppCodeReject:
        return true;
    default:
        return false;
    }
}

bool PPPoEPktLayer::rejectProtocol(PppoE_User* u, const wire::PppLCPLayer& p)
{
    // Another network control protocol (IPv6CP, say) we do not run: a peer
    // whose request were acknowledged would wait for ours for ever, sending
    // its request again every few seconds. RFC 1661 5.7: reject the protocol,
    // once LCP is open; before, the packet is dropped.
    if ((p.pppProtocol() & 0xC000) != 0x8000 || u->phase == PppoE_User::PhaseLcp ||
        u->phase == PppoE_User::PhaseClosing)
        return false;
    wire::PppLCPLayer reject(wire::PppProtocolReject, uint8_t(++u->identifier), wire::PppLCPLayer::kHeaderLen,
                             wire::PppProtoLcp);
    const uint8_t proto[2] = {uint8_t(p.pppProtocol() >> 8), uint8_t(p.pppProtocol() & 0xFF)};
    reject.addPayload(proto, 2);
    // The rejected packet, cut to fit the peer's MRU (RFC 1661 5.7).
    const size_t room = (u->peer_mru >= pppoe::kMinMru ? u->peer_mru : pppoe::kMaxMru) - wire::PppLCPLayer::kHeaderLen - 2;
    reject.addPayload(p.data(), std::min(p.dataLen(), room));
    queue(u, wire::PppProtoLcp, reject.bytes());
    return true;
}

void PPPoEPktLayer::Stop()
{
    PacketLayer::Stop();
    // The timer is stopped and the receive path shut: the users are ours alone.
    std::vector<std::unique_ptr<wire::Packet>> terminates, padts;
    {
        AutoLock users(userLock());
        for (PktUser* user : users_) {
            PppoE_User* u = &own(user);
            // A session is open from its PADS until a PADT goes either way.
            if (u->session_id == 0 || (u->step != 0 && u->step != wire::PppoePadt)) continue;
            u->dropPending();
            u->phase = PppoE_User::PhaseClosing;
            if (u->step == 0) {
                wire::PppLCPLayer bye(wire::PppTerminateRequest, uint8_t(++u->identifier),
                                      wire::PppLCPLayer::kHeaderLen, wire::PppProtoLcp);
                bye.addPayload(reinterpret_cast<const uint8_t*>("User request"), 12);
                u->ppp_protocol = wire::PppProtoLcp;
                u->payload = bye.bytes();
                terminates.emplace_back(PacketLayer::UpdatePacket(u));
                u->payload.clear();
            }
            u->step = wire::PppoePadt;
            setEtherType(u);
            padts.emplace_back(PacketLayer::UpdatePacket(u));
            // The user keeps its outcome and address; a new start discovers afresh.
            u->session_id = 0;
            u->fail_pending = false;
        }
    }
    if (padts.empty()) return;
    // Every Terminate-Request ahead of every PADT: the server takes them in that
    // order, and no answer is waited for.
    for (auto& p : terminates) SendNow(p.get());
    for (auto& p : padts) SendNow(p.get());
    LOG_INFO(logger()) << LogStr() << pppoe::msg::kClosed << padts.size() << pppoe::msg::kSessions;
}

bool PPPoEPktLayer::holdsLink(const PppoE_User& user) const
{
    const PppoE_User* u = &user;
    if (u->state != PS_SUCCESS || !u->IsFinished() || u->step != 0 || u->session_id == 0) return false;
    return u->phase == PppoE_User::PhaseOpen || (u->phase == PppoE_User::PhaseClosing && !u->payload.empty());
}

wire::Packet* PPPoEPktLayer::heldPacket(PppoE_User& user)
{
    PppoE_User* u = &user;
    if (u->payload.empty()) return nullptr;
    wire::Packet* packet = PacketLayer::UpdatePacket(u);
    u->next();
    if (u->phase == PppoE_User::PhaseClosing && u->payload.empty()) {
        // Our Terminate-Ack is out: the server closes the session; the success stands.
        u->session_id = 0;
        u->step = wire::PppoePadt;
        u->session_end = pppoe::msg::kSessionClosed;
        LOG_INFO(logger()) << pppoe::msg::kUser << u->LogStr() << pppoe::msg::kClosedByServer;
        Notify(2, int(u->id), nullptr);
    }
    return packet;
}

void PPPoEPktLayer::expect(PppoE_User* u, uint16_t protocol)
{
    u->outstanding = {protocol, u->last()};
    u->outstanding_sent = PktUser::GetCurTime();
    u->restarts = 0;
}

namespace {
const char* cpName(uint16_t protocol)
{
    return protocol == wire::PppProtoIpcp ? "IPCP" : "LCP";
}
}  // namespace

bool PPPoEPktLayer::timeOut(PppoE_User& user, uint64_t)
{
    PppoE_User* u = &user;
    if (u->step != 0 || u->session_id == 0) return false;
    if (u->lcp.stopped() || u->ipcp.stopped()) {
        // Stopped: the peer's own request may still come; then the user's time-out.
        const uint64_t wait = std::max<uint64_t>(u->timeout, kStoppedWaitMs);
        return PktUser::DiffTime(u->stopped_at) <= wait;
    }
    if (u->outstanding.bytes.empty()) return false;
    // The restart timer never waits longer than the user's time-out, and goes
    // before it: a late tick (a busy machine) still repeats the request.
    const uint64_t restartMs = u->timeout > 0 && u->timeout < kRestartMs ? u->timeout : kRestartMs;
    if (PktUser::DiffTime(u->outstanding_sent) < restartMs) return false;
    if (u->restarts + 1 < kMaxConfigure) {
        ++u->restarts;
        u->outstanding_sent = PktUser::GetCurTime();
        queue(u, u->outstanding.protocol, u->outstanding.bytes);
        return true;
    }
    // Max-Configure requests went unanswered (RFC 1661's TO-).
    const uint16_t protocol = u->outstanding.protocol;
    u->outstanding = {};
    if (protocol == wire::PppProtoPap) {
        // The authenticator only answers: nothing more will come (RFC 1334).
        fail(u, pppoe::msg::kPapNoAnswer);
    } else {
        (protocol == wire::PppProtoLcp ? u->lcp : u->ipcp).state = CpState::Stopped;
        u->stopped_at = PktUser::GetCurTime();
        LOG_INFO(logger()) << pppoe::msg::kUser << u->LogStr() << " " << cpName(protocol) << " " << kMaxConfigure
                           << pppoe::msg::kStoppedNoAnswer;
    }
    Notify(2, int(u->id), nullptr);
    return true;
}

void PPPoEPktLayer::restartIfStopped(PppoE_User* u, uint16_t protocol)
{
    const bool lcp = protocol == wire::PppProtoLcp;
    if (!(lcp ? u->lcp : u->ipcp).stopped()) return;
    LOG_INFO(logger()) << pppoe::msg::kUser << u->LogStr() << " " << cpName(protocol) << pppoe::msg::kRestarting;
    // A fresh restart counter and a new identifier.
    if (lcp)
        ReqLCP(u);
    else
        ReqIPCP(u);
}

bool PPPoEPktLayer::answerWhileStopped(PppoE_User* u, const wire::PppLCPLayer& p)
{
    // The peer answers a request we gave up on: RFC 1661 answers with a
    // Terminate-Ack, which sends an opened peer back to asking, so that both
    // sides negotiate again instead of the peer going on alone.
    wire::PppLCPLayer ack(wire::PppTerminateAck, p.identifier(), wire::PppLCPLayer::kHeaderLen, p.pppProtocol());
    queue(u, p.pppProtocol(), ack.bytes());
    return true;
}

bool PPPoEPktLayer::ReplyAny(PppoE_User* u, const wire::PppLCPLayer& packet, uint8_t code)
{
    wire::PppLCPLayer reply = packet.replyWithCode(code);
    queue(u, packet.pppProtocol(), reply.bytes());
    return true;
}
