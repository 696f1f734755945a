// LCP: our Configure-Request and the answers to it, and our answers to the
// server's. The open link's other LCP packets are pppoelink.cpp's.
#include <cstring>
#include <memory>
#include <string>

#include "protocols/pppoepktlayer.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoestage.h"

using pppoe::kMaxMru;
using pppoe::kMinMru;

bool PPPoEPktLayer::parseLcp(PppoE_User* u, const wire::PppLCPLayer& p)
{
    switch (p.code()) {
    case wire::PppConfigureRequest:
        return givenUp(u, "LCP") || ReplyLCP(u, p);
    case wire::PppConfigureAck: {
        if (u->lcp.stopped()) return answerWhileStopped(u, p);
        if (p.identifier() != u->lcp.id || u->lcp_request.size() < 4) return false;
        // An Ack must repeat our request's options exactly.
        if (p.dataLen() != u->lcp_request.size() ||
            std::memcmp(p.data() + 4, u->lcp_request.data() + 4, p.dataLen() - 4) != 0)
            return false;
        u->lcp.ackReceived();
        u->lcp.failures = 0;
        u->outstanding = {};
        advance(u);
        return true;
    }
    case wire::PppConfigureNak:
    case wire::PppConfigureReject: {
        if (u->lcp.stopped()) return answerWhileStopped(u, p);
        if (p.identifier() != u->lcp.id || u->lcp.oursAcked()) return false;
        if (++u->lcp.failures > kMaxFailure) {
            fail(u, pppoe::msg::kLcpRefused);
            return true;
        }
        for (const auto& o : p.options()) {
            if (p.code() == wire::PppConfigureReject) {
                if (o.getType() == wire::LcpOptMru) u->send_mru = false;
                if (o.getType() == wire::LcpOptMagicNumber) u->send_magic = false;
            } else if (o.getType() == wire::LcpOptMru && o.getDataSize() == 2) {
                const uint16_t v = o.getValue16();
                if (v >= kMinMru && v <= kMaxMru) u->mru = v;
            } else if (o.getType() == wire::LcpOptMagicNumber && o.getDataSize() == 4) {
                u->magic = u->magic * 1103515245u + 12345u;
                if (u->magic == 0) u->magic = PppoE_User::kDefaultMagic;
            }
        }
        return ReqLCP(u);
    }
    default:
        return parseLinkUpkeep(u, p);
    }
}

bool PPPoEPktLayer::givenUp(PppoE_User* u, const char* protocol)
{
    if (++u->requests_seen <= kMaxRequests) return false;
    fail(u, std::string(protocol) + pppoe::msg::kNoConvergence);
    return true;
}

bool PPPoEPktLayer::ReqLCP(PppoE_User* u)
{
    u->lcp.id = uint8_t(++u->identifier);
    u->lcp.requestSent();
    wire::PppLCPLayer req(wire::PppConfigureRequest, u->lcp.id, wire::PppLCPLayer::kHeaderLen, wire::PppProtoLcp);
    if (u->send_mru) req.addOption(wire::PppLCPOptionBuilder::u16(wire::LcpOptMru, u->mru));
    if (u->send_magic) req.addOption(wire::PppLCPOptionBuilder::u32(wire::LcpOptMagicNumber, u->magic));
    u->lcp_request = req.bytes();
    queue(u, wire::PppProtoLcp, req.bytes());
    expect(u, wire::PppProtoLcp);
    return true;
}

bool PPPoEPktLayer::ReplyLCP(PppoE_User* u, const wire::PppLCPLayer& request)
{
    const uint8_t kind = u->auth_kind;
    auto judge = [u, kind](const wire::PppLCPOption& o) -> wire::PppOptionVerdict {
        switch (o.getType()) {
        case wire::LcpOptMru: {
            if (o.getDataSize() != 2) return wire::PppOptionVerdict::reject();
            if (o.getValue16() < kMinMru)
                return wire::PppOptionVerdict::nak({uint8_t(kMaxMru >> 8), uint8_t(kMaxMru & 0xFF)});
            return wire::PppOptionVerdict::accept();
        }
        case wire::LcpOptMagicNumber:
            if (o.getDataSize() != 4) return wire::PppOptionVerdict::reject();
            if (o.getValue32() == u->magic) {
                // Our own number coming back: a looped link, or a clash to resolve.
                const uint32_t other = ~u->magic;
                return wire::PppOptionVerdict::nak(
                    {uint8_t(other >> 24), uint8_t(other >> 16), uint8_t(other >> 8), uint8_t(other)});
            }
            return wire::PppOptionVerdict::accept();
        case wire::LcpOptAuthProtocol: {
            if (kind == tPPPoESet::AUTH_NONE) return wire::PppOptionVerdict::reject();
            const uint16_t proto = o.getDataSize() >= 2 ? o.getValue16() : 0;
            if (kind == tPPPoESet::AUTH_PAP) {
                if (proto == wire::PppProtoPap && o.getDataSize() == 2) return wire::PppOptionVerdict::accept();
                return wire::PppOptionVerdict::nak({0xC0, 0x23});
            }
            if (proto == wire::PppProtoChap && o.getDataSize() == 3 && pppoe::chapAlgorithmKnown(o.getData()[2]))
                return wire::PppOptionVerdict::accept();
            return wire::PppOptionVerdict::nak({0xC2, 0x23, pppoe::preferredAlgorithm(kind)});
        }
        default:
            // ACCM, FCS alternatives and field compression have no place on
            // PPPoE (RFC 2516), and the rest we do not implement.
            return wire::PppOptionVerdict::reject();
        }
    };
    std::unique_ptr<wire::PppLCPLayer> reply = request.answerConfigureRequest(judge);
    if (!reply) return false;
    restartIfStopped(u, wire::PppProtoLcp);
    if (reply->code() == wire::PppConfigureAck) {
        // What we acknowledged is what the session runs with.
        u->auth_protocol = 0;
        u->chap_algorithm = 0;
        if (auto a = request.getOptionData(wire::LcpOptAuthProtocol)) {
            u->auth_protocol = a.getValue16();
            if (u->auth_protocol == wire::PppProtoChap) u->chap_algorithm = a.getData()[2];
        }
        if (auto m = request.getOptionData(wire::LcpOptMru)) u->peer_mru = m.getValue16();
        // A new request after the link was up starts LCP again, and IPCP after it.
        if (u->phase != PppoE_User::PhaseLcp && u->phase != PppoE_User::PhaseDiscovery) {
            u->phase = PppoE_User::PhaseLcp;
            u->lcp.answering();
            u->ipcp.state = CpState::Initial;
            ReqLCP(u);
        }
    }
    u->lcp.answering();
    queue(u, wire::PppProtoLcp, reply->bytes());
    return true;
}
