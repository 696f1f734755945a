// IPCP: the address we ask for and are granted, and our answer to the
// server's own request.
#include <cstring>
#include <memory>

#include "protocols/pppoepktlayer.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoestage.h"

bool PPPoEPktLayer::parseIpcp(PppoE_User* u, const wire::PppLCPLayer& p)
{
    // A server opens IPCP as soon as it has our LCP Ack, which may be before
    // this side has marked that Ack as sent: only before the session is it not ours.
    if (u->phase == PppoE_User::PhaseDiscovery) return false;
    switch (p.code()) {
    case wire::PppConfigureRequest:
        return givenUp(u, "IPCP") || ReplyIPCP(u, p);
    case wire::PppConfigureAck: {
        if (u->ipcp.stopped()) return answerWhileStopped(u, p);
        if (u->phase != PppoE_User::PhaseIpcp || p.identifier() != u->ipcp.id) return false;
        const wire::PppLCPOption o = p.getOptionData(wire::IpcpOptIpAddress);
        uint32_t addr = 0;
        if (o && o.getDataSize() == 4) std::memcpy(&addr, o.getData(), 4);
        if (addr == 0 || addr != u->ipv4) {
            fail(u, pppoe::msg::kIpcpAckWithoutAddress);
            return true;
        }
        u->ipcp.ackReceived();
        u->outstanding = {};
        advance(u);
        return true;
    }
    case wire::PppConfigureNak: {
        if (u->ipcp.stopped()) return answerWhileStopped(u, p);
        if (u->phase != PppoE_User::PhaseIpcp || p.identifier() != u->ipcp.id) return false;
        if (++u->ipcp.failures > kMaxFailure) {
            fail(u, pppoe::msg::kIpcpNoAddress);
            return true;
        }
        const wire::PppLCPOption o = p.getOptionData(wire::IpcpOptIpAddress);
        if (o && o.getDataSize() == 4) std::memcpy(&u->ipv4, o.getData(), 4);
        return ReqIPCP(u);
    }
    case wire::PppConfigureReject:
        if (u->ipcp.stopped()) return answerWhileStopped(u, p);
        if (u->phase != PppoE_User::PhaseIpcp || p.identifier() != u->ipcp.id) return false;
        fail(u, pppoe::msg::kIpcpRejected);
        return true;
    case wire::PppTerminateRequest:
        u->fail_after_send = false;
        return ReplyAny(u, p, wire::PppTerminateAck);
    case wire::PppTerminateAck:
        return true;
    default:
        return false;
    }
}

bool PPPoEPktLayer::ReqIPCP(PppoE_User* u)
{
    u->ipcp.id = uint8_t(++u->identifier);
    u->ipcp.requestSent();
    wire::PppLCPLayer req(wire::PppConfigureRequest, u->ipcp.id, wire::PppLCPLayer::kHeaderLen,
                          wire::PppProtoIpcp);
    req.addOption(wire::PppLCPOptionBuilder(wire::IpcpOptIpAddress, reinterpret_cast<const uint8_t*>(&u->ipv4), 4));
    queue(u, wire::PppProtoIpcp, req.bytes());
    expect(u, wire::PppProtoIpcp);
    return true;
}

bool PPPoEPktLayer::ReplyIPCP(PppoE_User* u, const wire::PppLCPLayer& request)
{
    uint32_t serverAddr = 0;
    auto judge = [&serverAddr](const wire::PppLCPOption& o) -> wire::PppOptionVerdict {
        // The server's own address is its business; we have none to hand out.
        if (o.getType() != wire::IpcpOptIpAddress || o.getDataSize() != 4) return wire::PppOptionVerdict::reject();
        std::memcpy(&serverAddr, o.getData(), 4);
        if (serverAddr == 0) return wire::PppOptionVerdict::reject();
        return wire::PppOptionVerdict::accept();
    };
    std::unique_ptr<wire::PppLCPLayer> reply = request.answerConfigureRequest(judge);
    if (!reply) return false;
    restartIfStopped(u, wire::PppProtoIpcp);
    if (reply->code() == wire::PppConfigureAck) u->peer_ip = serverAddr;
    u->ipcp.answering();
    queue(u, wire::PppProtoIpcp, reply->bytes());
    return true;
}

