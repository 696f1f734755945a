// Discovery: PADI, PADO, PADR, PADS, and the PADT that ends a session.
#include <cstdio>
#include <cstring>

#include "protocols/pppoepktlayer.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoestage.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "wire/pppoelayer.h"
#include "wire/tlv.h"

namespace {
bool errorTag(uint16_t t)
{
    return t == wire::PppoeTagServiceNameError || t == wire::PppoeTagAcSystemError ||
           t == wire::PppoeTagGenericError;
}

std::string tagText(const wire::TlvRecord& t)
{
    return std::string(reinterpret_cast<const char*>(t.value), t.valueLength);
}

// Why a discovery packet is malformed (RFC 2516), or empty: a PPPoE length
// that says more than the frame holds, or a tag that runs past the payload.
std::string malformedDiscovery(const wire::PppoeDiscoveryLayer& d)
{
    const std::string badLength = pppoe::malformedLength(d);
    if (!badLength.empty()) return badLength;
    const size_t held = d.dataLen() - wire::PppoeLayer::kHeaderLen;
    const wire::TlvReader reader(d.data() + wire::PppoeLayer::kHeaderLen, held, wire::TlvFormat::pppoeTags());
    size_t at = 0;
    wire::TlvRecord r;
    bool end = false, bad = false;
    while (reader.next(at, r, &end, &bad)) {
    }
    if (!bad) return std::string();
    char tag[8] = "";
    if (held - at >= 2) std::snprintf(tag, sizeof tag, "0x%04x", unsigned(d.data()[6 + at] << 8 | d.data()[7 + at]));
    return std::string("tag ") + tag + " at " + std::to_string(at) + " runs past the payload";
}
}  // namespace

void pppoe::authFromKind(PppoeSession& s)
{
    s.auth_protocol = 0;
    s.chap_algorithm = 0;
    if (s.auth_kind == tPPPoESet::AUTH_PAP) {
        s.auth_protocol = wire::PppProtoPap;
    } else if (s.auth_kind != tPPPoESet::AUTH_NONE) {
        s.auth_protocol = wire::PppProtoChap;
        s.chap_algorithm = preferredAlgorithm(s.auth_kind);
    }
}

void PPPoEPktLayer::setEtherType(PppoE_User* u)
{
    const uint16_t t = u->step == 0 ? pppoe::kEtherSession : pppoe::kEtherDiscovery;
    if (u->vlan_count > 0 && u->vlan_count <= 2)
        u->next_type[u->vlan_count - 1] = t;
    else
        u->outer_type = t;
}

void PPPoEPktLayer::resetDiscovery(PppoE_User* u, bool keepServer)
{
    if (const std::shared_ptr<DataSetLayer>& chain = getLayer())
        for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer())
            if (auto* eth = tEthernetSet::of(l)) eth->fillUser(*u, int(u->id));
    std::memcpy(u->peer_mac, u->discovery_mac, 6);
    u->step = wire::PppoePadi;
    u->session_id = 0;
    if (!keepServer) std::memset(u->server_mac, 0, 6);
    u->echo_tags.clear();
    u->dropPending();
    u->ppp_protocol = 0;
    u->phase = PppoE_User::PhaseDiscovery;
    u->lcp.restart();
    u->ipcp.restart();
    u->send_mru = u->send_magic = true;
    u->mru = PppoE_User::kDefaultMru;
    u->lcp_request.clear();
    u->requests_seen = 0;
    u->peer_mru = 0;
    u->fail_after_send = false;
    u->fail_pending = false;
    u->outstanding = {};
    u->restarts = 0;
    u->chap_answer = chap::Answer();
    u->ipv4 = 0;
    u->own_ip = 0;
    u->peer_ip = 0;
    u->granted = 0;
    // The agreed protocol starts again from the configured kind.
    pppoe::authFromKind(*u);
    setEtherType(u);
}

bool PPPoEPktLayer::parseDiscovery(PppoE_User* u, const wire::PppoeDiscoveryLayer& d)
{
    const std::vector<wire::TlvRecord> tags = d.tags();
    const wire::TlvRecord* hostUniq = nullptr;
    const wire::TlvRecord* acName = nullptr;
    std::string error;
    for (const auto& t : tags) {
        if (t.type == wire::PppoeTagHostUniq && !hostUniq) hostUniq = &t;
        if (t.type == wire::PppoeTagAcName && !acName) acName = &t;
        if (errorTag(t.type) && error.empty())
            error = tPPPoESet::tagName(t.type) + (t.valueLength ? ": " + tagText(t) : std::string());
    }
    // With several clients behind one MAC, the Host-Uniq tells whose answer it is.
    if (!u->host_uniq.empty() && hostUniq &&
        (hostUniq->valueLength != u->host_uniq.size() ||
         std::memcmp(hostUniq->value, u->host_uniq.data(), u->host_uniq.size()) != 0))
        return false;

    // Each answer is checked once it is the user's to take: a broken one is
    // dropped, and the user keeps waiting for a good one.
    auto malformed = [&] {
        const std::string why = malformedDiscovery(d);
        if (why.empty()) return false;
        dropMalformed(u, d.toString() + ": " + why);
        return true;
    };
    switch (d.code()) {
    case wire::PppoePado: {
        // The first good offer wins; an offer that reports an error is none.
        if (u->step != wire::PppoePadi) return false;
        if (malformed()) return false;
        if (!error.empty()) return false;
        if (acName) {
            std::memset(u->ac_name, 0, sizeof u->ac_name);
            const size_t n = acName->valueLength < sizeof u->ac_name - 1 ? acName->valueLength
                                                                          : sizeof u->ac_name - 1;
            std::memcpy(u->ac_name, acName->value, n);
        }
        u->echo_tags.clear();
        for (uint16_t type : {uint16_t(wire::PppoeTagAcCookie), uint16_t(wire::PppoeTagRelaySessionId)})
            for (const auto& t : tags)
                if (t.type == type) {
                    u->echo_tags.push_back({type, std::vector<uint8_t>(t.value, t.value + t.valueLength)});
                    break;
                }
        std::memcpy(u->server_mac, u->last_src, 6);
        std::memcpy(u->peer_mac, u->last_src, 6);
        u->step = wire::PppoePadr;
        u->state = PS_PROCESS;
        setEtherType(u);
        return true;
    }
    case wire::PppoePads: {
        if (u->step != wire::PppoePadr || std::memcmp(u->last_src, u->server_mac, 6) != 0) return false;
        if (malformed()) return false;
        if (!error.empty() || d.sessionId() == 0) {
            resetDiscovery(u, true);
            fail(u, error.empty() ? std::string(pppoe::msg::kPadsWithoutSession)
                                  : pppoe::withPeerText(pppoe::msg::kPadsError, error));
            return true;
        }
        u->session_id = d.sessionId();
        u->step = 0;
        u->phase = PppoE_User::PhaseLcp;
        setEtherType(u);
        return ReqLCP(u);
    }
    case wire::PppoePadt: {
        if (u->session_id == 0 || d.sessionId() != u->session_id ||
            std::memcmp(u->last_src, u->server_mac, 6) != 0)
            return false;
        if (malformed()) return false;
        const bool wasGranted = u->granted != 0;
        u->session_id = 0;
        u->step = wire::PppoePadt;
        u->dropPending();
        if (!wasGranted) {
            fail(u, pppoe::withPeerText(pppoe::msg::kPadt, error));
        } else {
            u->session_end = pppoe::withPeerText(pppoe::msg::kSessionClosed, error);
            LOG_INFO(pppoe::logger()) << pppoe::msg::kUser << u->LogStr() << pppoe::msg::kClosedByServer;
        }
        return true;
    }
    default:
        return false;
    }
}

