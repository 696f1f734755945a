#include "protocols/pppoepktlayer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "protocols/ppplcplayer.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/protoset.h"
#include "records/textutil.h"
#include "utils/lebytes.h"
#include "utils/log.h"
#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

namespace {
utils::Logger logger("PPPoEPktLayer");

constexpr uint16_t kEtherDiscovery = 0x8863;
constexpr uint16_t kEtherSession = 0x8864;
// RFC 2516: no PPP frame larger than this fits a 1500-byte Ethernet payload.
constexpr uint16_t kPppoeMaxMru = 1492;
constexpr uint16_t kMinMru = 64;

using utils::getLe;
using utils::putLe;

std::string text(const char* field, size_t size)
{
    return std::string(field, records::boundedLength(field, size));
}

bool terminated(const uint8_t* field, size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}

uint8_t preferredAlgorithm(uint8_t kind)
{
    // A stored kind may name the CHAP algorithm it prefers; plain CHAP is MD5.
    if (kind == chap::kMsChapV1 || kind == chap::kMsChapV2) return kind;
    return chap::kMd5;
}

bool chapAlgorithmKnown(uint8_t a)
{
    return a == chap::kMd5 || a == chap::kMsChapV1 || a == chap::kMsChapV2;
}

bool errorTag(uint16_t t)
{
    return t == wire::PppoeTagServiceNameError || t == wire::PppoeTagAcSystemError ||
           t == wire::PppoeTagGenericError;
}

std::string tagText(const wire::TlvRecord& t)
{
    return std::string(reinterpret_cast<const char*>(t.value), t.valueLength);
}
}  // namespace

PppoE_User::PppoE_User() = default;

std::string PppoE_User::ProcStr() const
{
    if (step != 0) return tPPPoESet::codeStr(uint8_t(step));
    switch (phase) {
    case PhaseLcp: return "LCP";
    case PhaseAuth: return auth_protocol == wire::PppProtoPap ? "PAP" : "CHAP";
    case PhaseIpcp: return "IPCP";
    case PhaseOpen: return "Opened";
    case PhaseClosing: return "Terminate";
    default: return tPPPoESet::codeStr(0);
    }
}

std::vector<tPppoeTag> const& PppoE_User::pppoeEchoTags() const
{
    // Only the PADR answers the offer; a PADI or PADT carries no cookie.
    static const std::vector<tPppoeTag> none;
    return step == wire::PppoePadr ? echo_tags : none;
}

void PppoE_User::copyOther(const PktUser* from)
{
    auto* u = dynamic_cast<const PppoE_User*>(from);
    if (!u || u == this) return;
    ppp_code = u->ppp_code;
    ppp_protocol = u->ppp_protocol;
    std::memcpy(name, u->name, sizeof name);
    std::memcpy(password, u->password, sizeof password);
    session_id = u->session_id;
    identifier = u->identifier;
    payload = u->payload;
    std::memcpy(server_mac, u->server_mac, 6);
    auth_protocol = u->auth_protocol;
    chap_algorithm = u->chap_algorithm;
    mru = u->mru;
    magic = u->magic;
    ipv4 = u->ipv4;
    granted = u->granted;
    std::memcpy(ac_name, u->ac_name, sizeof ac_name);
    auth_kind = u->auth_kind;
    queued = u->queued;
    echo_tags = u->echo_tags;
    host_uniq = u->host_uniq;
    std::memcpy(discovery_mac, u->discovery_mac, 6);
    std::memcpy(last_src, u->last_src, 6);
    phase = u->phase;
    lcp_ours_acked = u->lcp_ours_acked;
    lcp_theirs_acked = u->lcp_theirs_acked;
    ipcp_ours_acked = u->ipcp_ours_acked;
    ipcp_theirs_acked = u->ipcp_theirs_acked;
    send_mru = u->send_mru;
    send_magic = u->send_magic;
    lcp_id = u->lcp_id;
    auth_id = u->auth_id;
    ipcp_id = u->ipcp_id;
    lcp_request = u->lcp_request;
    lcp_failures = u->lcp_failures;
    ipcp_failures = u->ipcp_failures;
    requests_seen = u->requests_seen;
    peer_mru = u->peer_mru;
    fail_after_send = u->fail_after_send;
    fail_pending = u->fail_pending;
    in_flight = u->in_flight;
    outstanding = u->outstanding;
    outstanding_sent = u->outstanding_sent;
    restarts = u->restarts;
    chap_answer = u->chap_answer;
    last_error = u->last_error;
}

void PppoE_User::writeOther(std::vector<uint8_t>& image) const
{
    if (image.size() < kImageSize) image.resize(kImageSize, 0);
    image[kPppCodeAt] = ppp_code;
    putLe(image, kPppProtocolAt, ppp_protocol);
    std::memcpy(&image[kNameAt], name, sizeof name);
    image[kNameAt + sizeof name - 1] = 0;
    std::memcpy(&image[kPasswordAt], password, sizeof password);
    image[kPasswordAt + sizeof password - 1] = 0;
    putLe(image, kSessionAt, session_id);
    putLe(image, kIdentifierAt, identifier);
    putLe(image, kPayloadLenAt, int32_t(payload.size()));
    std::memcpy(&image[kServerMacAt], server_mac, 6);
    putLe(image, kAuthProtocolAt, auth_protocol);
    image[kChapAlgorithmAt] = chap_algorithm;
    putLe(image, kMruAt, mru);
    putLe(image, kMagicAt, magic);
    std::memcpy(&image[kIpAt], &ipv4, 4);
    image[kGrantedAt] = granted;
    std::memcpy(&image[kAcNameAt], ac_name, sizeof ac_name);
    image[kAcNameAt + sizeof ac_name - 1] = 0;
}

bool PppoE_User::readOther(const uint8_t* data, size_t size)
{
    if (!data || size < kImageSize) return false;
    if (!terminated(data + kNameAt, sizeof name) || !terminated(data + kPasswordAt, sizeof password) ||
        !terminated(data + kAcNameAt, sizeof ac_name))
        return false;
    ppp_code = data[kPppCodeAt];
    ppp_protocol = getLe<uint16_t>(data, kPppProtocolAt);
    std::memcpy(name, data + kNameAt, sizeof name);
    std::memcpy(password, data + kPasswordAt, sizeof password);
    session_id = getLe<uint32_t>(data, kSessionAt) & 0xFFFF;
    identifier = getLe<uint32_t>(data, kIdentifierAt);
    // The pending packet itself is not stored: a loaded user has none.
    dropPending();
    std::memcpy(server_mac, data + kServerMacAt, 6);
    auth_protocol = getLe<uint16_t>(data, kAuthProtocolAt);
    chap_algorithm = data[kChapAlgorithmAt];
    mru = getLe<uint16_t>(data, kMruAt);
    magic = getLe<uint32_t>(data, kMagicAt);
    std::memcpy(&ipv4, data + kIpAt, 4);
    granted = data[kGrantedAt] ? 1 : 0;
    std::memcpy(ac_name, data + kAcNameAt, sizeof ac_name);
    return true;
}

PPPoEPktLayer::PPPoEPktLayer() : PacketLayer(PROTO_PPPOE)
{
    wire::PppLCPLayer::registerParsers();
}

PPPoEPktLayer::~PPPoEPktLayer()
{
    Stop();
}

void PPPoEPktLayer::Stop()
{
    PacketLayer::Stop();
    // The timer is stopped and the receive path shut: the users are ours alone.
    std::vector<std::unique_ptr<wire::Packet>> terminates, padts;
    {
        AutoLock users(userLock());
        for (PktUser* user : users_) {
            auto* u = dynamic_cast<PppoE_User*>(user);
            // A session is open from its PADS until a PADT goes either way.
            if (!u || u->session_id == 0 || (u->step != 0 && u->step != wire::PppoePadt)) continue;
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
    LOG_INFO(logger) << LogStr() << " closed " << padts.size() << " sessions";
}

bool PPPoEPktLayer::HoldsLink(const PktUser* user) const
{
    auto* u = dynamic_cast<const PppoE_User*>(user);
    if (!u || u->state != PS_SUCCESS || !u->IsFinished() || u->step != 0 || u->session_id == 0) return false;
    return u->phase == PppoE_User::PhaseOpen || (u->phase == PppoE_User::PhaseClosing && !u->payload.empty());
}

wire::Packet* PPPoEPktLayer::HeldPacket(PktUser* user)
{
    auto* u = dynamic_cast<PppoE_User*>(user);
    if (!u || u->payload.empty()) return nullptr;
    wire::Packet* packet = PacketLayer::UpdatePacket(u);
    if (u->queued.empty()) {
        u->payload.clear();
    } else {
        u->ppp_protocol = u->queued.front().protocol;
        u->payload = std::move(u->queued.front().bytes);
        u->queued.pop_front();
    }
    if (u->phase == PppoE_User::PhaseClosing && u->payload.empty()) {
        // Our Terminate-Ack is out: the server closes the session; the success stands.
        u->session_id = 0;
        u->step = wire::PppoePadt;
        LOG_INFO(logger) << "用户" << u->LogStr() << " session closed by the server";
        Notify(2, int(u->id), nullptr);
    }
    return packet;
}

void PPPoEPktLayer::expect(PppoE_User* u, uint16_t protocol)
{
    u->outstanding = {protocol, u->queued.empty() ? u->payload : u->queued.back().bytes};
    u->outstanding_sent = PktUser::GetCurTime();
    u->restarts = 0;
}

bool PPPoEPktLayer::TimeOut(PktUser* user, uint64_t)
{
    auto* u = dynamic_cast<PppoE_User*>(user);
    // The user's own time-out bounds the restarts.
    if (!u || u->IsTimeOut() || u->step != 0 || u->session_id == 0 || u->outstanding.bytes.empty()) return false;
    if (u->restarts >= kMaxConfigure || PktUser::DiffTime(u->outstanding_sent) < kRestartMs) return false;
    ++u->restarts;
    u->outstanding_sent = PktUser::GetCurTime();
    queue(u, u->outstanding.protocol, u->outstanding.bytes);
    return true;
}

PktUser* PPPoEPktLayer::GetInitUser(PktUser* from)
{
    if (!from) return new PppoE_User();
    if (auto* u = dynamic_cast<PppoE_User*>(from)) return new PppoE_User(*u);
    auto* u = new PppoE_User();
    u->copyState(from);
    return u;
}

void PPPoEPktLayer::CopyUser(PktUser* to, PktUser* from)
{
    if (to && from && to != from) to->copyState(from);
}

bool PPPoEPktLayer::Receives(const PktUser* user) const
{
    return user->state == PS_SEND || user->state == PS_PROCESS || HoldsLink(user);
}

void PPPoEPktLayer::setEtherType(PppoE_User* u)
{
    const uint16_t t = u->step == 0 ? kEtherSession : kEtherDiscovery;
    if (u->vlan_count > 0 && u->vlan_count <= 2)
        u->next_type[u->vlan_count - 1] = t;
    else
        u->outer_type = t;
}

bool PPPoEPktLayer::SetPktUser(PktUser* user, int index, const tDataSet* layer)
{
    if (PacketLayer::SetPktUser(user, index, layer)) return true;
    auto* rec = dynamic_cast<const tPPPoESet*>(layer);
    auto* u = dynamic_cast<PppoE_User*>(user);
    if (!rec || !u) return false;
    if (u->state == PS_INIT) {
        u->own_ip = 0;
        u->ipv4 = 0;
        u->granted = 0;
        u->session_id = 0;
        u->identifier = 0;
        u->mru = PppoE_User::kDefaultMru;
        u->magic = PppoE_User::kDefaultMagic;
        u->step = rec->code;
        u->auth_kind = rec->auth;
        u->auth_protocol = 0;
        u->chap_algorithm = 0;
        if (rec->auth == tPPPoESet::AUTH_PAP) {
            u->auth_protocol = wire::PppProtoPap;
        } else if (rec->auth != tPPPoESet::AUTH_NONE) {
            u->auth_protocol = wire::PppProtoChap;
            u->chap_algorithm = preferredAlgorithm(rec->auth);
        }
        std::memset(u->name, 0, sizeof u->name);
        std::memset(u->password, 0, sizeof u->password);
        records::copyText(u->name, sizeof u->name, rec->name);
        records::copyText(u->password, sizeof u->password, rec->password);
        std::memcpy(u->discovery_mac, u->peer_mac, 6);
        u->host_uniq.clear();
        for (int k = 0; k < rec->tag_count && k < tPPPoESet::kMaxTags; ++k) {
            if (rec->tags[k].code != wire::PppoeTagHostUniq) continue;
            unsigned char value[tMagicOpt::kDataSize + 4];
            const size_t len = rec->tags[k].At(index, value);
            u->host_uniq.assign(value, value + (len > tMagicOpt::kDataSize ? tMagicOpt::kDataSize : len));
            break;
        }
    }
    // Our own MAC must be the destination; the peer's is taken where it matters.
    u->addAttr(PROTO_ETHERNET, true, false);
    setEtherType(u);
    return true;
}

void PPPoEPktLayer::resetDiscovery(PppoE_User* u)
{
    if (const std::shared_ptr<DataSetLayer>& chain = getLayer())
        for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer())
            if (auto* eth = tEthernetSet::of(l)) eth->fillUser(*u, int(u->id));
    std::memcpy(u->peer_mac, u->discovery_mac, 6);
    u->step = wire::PppoePadi;
    u->session_id = 0;
    std::memset(u->server_mac, 0, 6);
    u->echo_tags.clear();
    u->dropPending();
    u->ppp_protocol = 0;
    u->phase = PppoE_User::PhaseDiscovery;
    u->lcp_ours_acked = u->lcp_theirs_acked = false;
    u->ipcp_ours_acked = u->ipcp_theirs_acked = false;
    u->send_mru = u->send_magic = true;
    u->mru = PppoE_User::kDefaultMru;
    u->lcp_request.clear();
    u->lcp_failures = u->ipcp_failures = u->requests_seen = 0;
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
    u->auth_protocol = 0;
    u->chap_algorithm = 0;
    if (u->auth_kind == tPPPoESet::AUTH_PAP) {
        u->auth_protocol = wire::PppProtoPap;
    } else if (u->auth_kind != tPPPoESet::AUTH_NONE) {
        u->auth_protocol = wire::PppProtoChap;
        u->chap_algorithm = preferredAlgorithm(u->auth_kind);
    }
    setEtherType(u);
}

wire::Packet* PPPoEPktLayer::UpdatePacket(PktUser* user)
{
    auto* u = dynamic_cast<PppoE_User*>(user);
    if (u && (u->state == PS_SUCCESS || u->state == PS_TIMEOUT || u->state == PS_FAILED)) {
        // A new attempt: close a session the last one left open, then discover again.
        if (u->step == 0 && u->session_id != 0) {
            u->step = wire::PppoePadt;
            u->phase = PppoE_User::PhaseClosing;
            u->dropPending();
            setEtherType(u);
        } else {
            resetDiscovery(u);
        }
    }
    return PacketLayer::UpdatePacket(user);
}

void PPPoEPktLayer::queue(PppoE_User* u, uint16_t protocol, std::vector<uint8_t> bytes)
{
    if (bytes.size() >= 1) u->ppp_code = bytes[0];
    if (u->payload.empty()) {
        u->ppp_protocol = protocol;
        u->payload = std::move(bytes);
    } else {
        u->queued.push_back({protocol, std::move(bytes)});
    }
    // An established session answers its server without starting an attempt.
    const bool held = u->state == PS_SUCCESS &&
                      (u->phase == PppoE_User::PhaseOpen || u->phase == PppoE_User::PhaseClosing);
    if (!held) u->state = PS_PROCESS;
}

void PPPoEPktLayer::fail(PppoE_User* u, const std::string& why)
{
    LOG_INFO(logger) << "用户" << u->LogStr() << " " << why;
    u->last_error = why;
    u->dropPending();
    if (u->step == 0 && u->session_id != 0) {
        // Leave no half-open session at the concentrator: the PADT goes out
        // with the next tick, and the failure counts once it has.
        u->step = wire::PppoePadt;
        u->phase = PppoE_User::PhaseClosing;
        u->fail_pending = true;
        u->state = PS_PROCESS;
        setEtherType(u);
        return;
    }
    u->fail_pending = false;
    u->state = PS_FAILED;
    UpdateSuccedUser(u, false);
}

void PPPoEPktLayer::SetUserBeforeSend(PktUser* user)
{
    if (auto* u = dynamic_cast<PppoE_User*>(user)) u->in_flight = u->step == 0 && !u->payload.empty();
}

void PPPoEPktLayer::SetUserAfterSend(PktUser* user)
{
    auto* u = dynamic_cast<PppoE_User*>(user);
    if (!u) return;
    const bool sentPayload = u->in_flight;
    u->in_flight = false;
    if (u->step == wire::PppoePadt) {
        // Only a PADT that went out closes the session; one queued meanwhile
        // (a refusal taken while the port sent) goes with the next tick.
        if (u->state != PS_SEND) return;
        const bool failing = u->fail_pending;
        resetDiscovery(u);
        if (failing) {
            u->state = PS_FAILED;
            UpdateSuccedUser(u, false);
        } else {
            // The old session is closed: discover again in this attempt.
            u->state = PS_PROCESS;
        }
        Notify(2, int(u->id), nullptr);
        return;
    }
    // A frame taken while the port sent may have queued an answer (PS_PROCESS):
    // the packet that went out is still done with and must not go again.
    if (u->state != PS_SEND && !(sentPayload && u->state == PS_PROCESS)) return;
    if (u->step != 0 || u->payload.empty() || !sentPayload) return;
    const uint16_t proto = u->ppp_protocol;
    const uint8_t code = u->payload[0];
    if (u->queued.empty()) {
        u->payload.clear();
    } else {
        u->ppp_protocol = u->queued.front().protocol;
        u->payload = std::move(u->queued.front().bytes);
        u->queued.pop_front();
        u->state = PS_PROCESS;
    }
    if (u->fail_after_send && proto == wire::PppProtoLcp && code == wire::PppTerminateAck) {
        u->fail_after_send = false;
        fail(u, "server terminated the link");
        Notify(2, int(u->id), nullptr);
        return;
    }
    // Our Ack of the server's request counts once it is out.
    if (code == wire::PppConfigureAck) {
        if (proto == wire::PppProtoLcp) u->lcp_theirs_acked = true;
        if (proto == wire::PppProtoIpcp) u->ipcp_theirs_acked = true;
    }
    const uint16_t before = u->state;
    advance(u);
    if (u->state != before || code == wire::PppConfigureAck) Notify(2, int(u->id), nullptr);
}

void PPPoEPktLayer::advance(PppoE_User* u)
{
    if (u->phase == PppoE_User::PhaseLcp && u->lcp_ours_acked && u->lcp_theirs_acked) {
        if (u->auth_protocol == wire::PppProtoPap) {
            u->phase = PppoE_User::PhaseAuth;
            ReqPAP(u);
        } else if (u->auth_protocol == wire::PppProtoChap) {
            u->phase = PppoE_User::PhaseAuth;  // the server's Challenge comes next
        } else {
            u->phase = PppoE_User::PhaseIpcp;
            ReqIPCP(u);
        }
    }
    if (u->phase == PppoE_User::PhaseIpcp && u->ipcp_ours_acked && u->ipcp_theirs_acked &&
        u->payload.empty()) {
        u->phase = PppoE_User::PhaseOpen;
        u->granted = 1;
        u->own_ip = u->ipv4;
        LOG_INFO(logger) << "用户" << u->LogStr() << " IPCP opened";
        UpdateSuccedUser(u, true);
    }
}

bool PPPoEPktLayer::ParseUser(PktUser* user, wire::Layer* layer)
{
    auto* u = dynamic_cast<PppoE_User*>(user);
    if (!u || !layer) return false;
    switch (layer->protocol()) {
    case wire::ProtocolType::Ethernet:
        if (!PacketLayer::ParseUser(user, layer)) return false;
        std::memcpy(u->last_src, layer->data() + 6, 6);
        return true;
    case wire::ProtocolType::PppoeDiscovery: {
        auto* d = dynamic_cast<wire::PppoeDiscoveryLayer*>(layer);
        return d && parseDiscovery(u, *d);
    }
    case wire::ProtocolType::PppoeSession: {
        auto* s = dynamic_cast<wire::PppoeSessionLayer*>(layer);
        if (!s || u->step != 0 || u->session_id == 0 || s->sessionId() != u->session_id ||
            std::memcmp(u->last_src, u->server_mac, 6) != 0)
            return false;
        wire::Layer* next = layer->nextLayer();
        if (!next) return false;
        if (auto* p = dynamic_cast<wire::PppLCPLayer*>(next)) return parsePpp(u, *p);
        if (next->protocol() != wire::ProtocolType::Payload) return false;
        if (!wire::PppLCPLayer::wellFormed(next->data(), next->dataLen())) return false;
        wire::PppLCPLayer p(next->data(), next->dataLen(), s->pppProtocol());
        return parsePpp(u, p);
    }
    default:
        // The PPP packet after an accepted session header was taken with it.
        if (layer->protocol() == wire::kPppControlType || layer->protocol() == wire::ProtocolType::Payload) {
            wire::Layer* prev = layer->prevLayer();
            return prev && prev->protocol() == wire::ProtocolType::PppoeSession;
        }
        return PacketLayer::ParseUser(user, layer);
    }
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

    switch (d.code()) {
    case wire::PppoePado: {
        // The first good offer wins; an offer that reports an error is none.
        if (u->step != wire::PppoePadi || !error.empty()) return false;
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
        if (!error.empty() || d.sessionId() == 0) {
            resetDiscovery(u);
            fail(u, error.empty() ? "PADS with session id 0" : "PADS: " + error);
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
        const bool wasGranted = u->granted != 0;
        u->session_id = 0;
        u->step = wire::PppoePadt;
        u->dropPending();
        if (!wasGranted) fail(u, "PADT" + (error.empty() ? std::string() : ": " + error));
        return true;
    }
    default:
        return false;
    }
}

bool PPPoEPktLayer::parsePpp(PppoE_User* u, const wire::PppLCPLayer& p)
{
    if (p.malformed()) return false;
    switch (p.pppProtocol()) {
    case wire::PppProtoLcp: return parseLcp(u, p);
    case wire::PppProtoPap:
    case wire::PppProtoChap: return parseAuth(u, p);
    case wire::PppProtoIpcp: return parseIpcp(u, p);
    default: {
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
        const size_t room = (u->peer_mru >= kMinMru ? u->peer_mru : kPppoeMaxMru) - wire::PppLCPLayer::kHeaderLen - 2;
        reject.addPayload(p.data(), std::min(p.dataLen(), room));
        queue(u, wire::PppProtoLcp, reject.bytes());
        return true;
    }
    }
}

bool PPPoEPktLayer::parseLcp(PppoE_User* u, const wire::PppLCPLayer& p)
{
    switch (p.code()) {
    case wire::PppConfigureRequest:
        if (++u->requests_seen > kMaxRequests) {
            fail(u, "LCP does not converge");
            return true;
        }
        return ReplyLCP(u, p);
    case wire::PppConfigureAck: {
        if (p.identifier() != u->lcp_id || u->lcp_request.size() < 4) return false;
        // An Ack must repeat our request's options exactly.
        if (p.dataLen() != u->lcp_request.size() ||
            std::memcmp(p.data() + 4, u->lcp_request.data() + 4, p.dataLen() - 4) != 0)
            return false;
        u->lcp_ours_acked = true;
        u->lcp_failures = 0;
        u->outstanding = {};
        advance(u);
        return true;
    }
    case wire::PppConfigureNak:
    case wire::PppConfigureReject: {
        if (p.identifier() != u->lcp_id || u->lcp_ours_acked) return false;
        if (++u->lcp_failures > kMaxFailure) {
            fail(u, "LCP options refused");
            return true;
        }
        for (const auto& o : p.options()) {
            if (p.code() == wire::PppConfigureReject) {
                if (o.getType() == wire::LcpOptMru) u->send_mru = false;
                if (o.getType() == wire::LcpOptMagicNumber) u->send_magic = false;
            } else if (o.getType() == wire::LcpOptMru && o.getDataSize() == 2) {
                const uint16_t v = o.getValue16();
                if (v >= kMinMru && v <= kPppoeMaxMru) u->mru = v;
            } else if (o.getType() == wire::LcpOptMagicNumber && o.getDataSize() == 4) {
                u->magic = u->magic * 1103515245u + 12345u;
                if (u->magic == 0) u->magic = PppoE_User::kDefaultMagic;
            }
        }
        return ReqLCP(u);
    }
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
            fail(u, "server rejected protocol");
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

bool PPPoEPktLayer::parseAuth(PppoE_User* u, const wire::PppLCPLayer& p)
{
    if (p.pppProtocol() != u->auth_protocol || u->phase == PppoE_User::PhaseDiscovery) return false;
    if (p.pppProtocol() == wire::PppProtoPap) {
        if (u->phase != PppoE_User::PhaseAuth || p.identifier() != u->auth_id) return false;
        u->outstanding = {};
        if (p.code() == wire::PapAuthenticateAck) {
            u->ppp_code = p.code();
            u->phase = PppoE_User::PhaseIpcp;
            return ReqIPCP(u);
        }
        if (p.code() == wire::PapAuthenticateNak) {
            std::string msg;
            p.readPapMessage(msg);
            u->ppp_code = p.code();
            fail(u, "PAP Authenticate-Nak" + (msg.empty() ? std::string() : ": " + msg));
            return true;
        }
        return false;
    }
    switch (p.code()) {
    case wire::ChapChallenge:
        return ReplyCHAP(u, p);
    case wire::ChapSuccess:
        if (u->chap_answer.response.empty() || p.identifier() != u->chap_answer.identifier) return false;
        u->ppp_code = p.code();
        if (!chap::verifySuccess(u->chap_answer, p)) {
            fail(u, "MS-CHAPv2 server did not prove the password");
            return true;
        }
        if (u->phase != PppoE_User::PhaseAuth) return true;  // a repeated Success
        u->phase = PppoE_User::PhaseIpcp;
        return ReqIPCP(u);
    case wire::ChapFailure: {
        if (u->chap_answer.response.empty() || p.identifier() != u->chap_answer.identifier) return false;
        u->ppp_code = p.code();
        std::string msg = p.messageText();
        chap::MsChapFailure f;
        if (u->chap_algorithm != chap::kMd5 && chap::parseMsChapFailure(msg, f))
            msg = "E=" + std::to_string(f.error) + " " + chap::msChapErrorText(f.error);
        fail(u, "CHAP Failure" + (msg.empty() ? std::string() : ": " + msg));
        return true;
    }
    default:
        return false;
    }
}

bool PPPoEPktLayer::parseIpcp(PppoE_User* u, const wire::PppLCPLayer& p)
{
    // A server opens IPCP as soon as it has our LCP Ack, which may be before
    // this side has marked that Ack as sent: only before the session is it not ours.
    if (u->phase == PppoE_User::PhaseDiscovery) return false;
    switch (p.code()) {
    case wire::PppConfigureRequest:
        if (++u->requests_seen > kMaxRequests) {
            fail(u, "IPCP does not converge");
            return true;
        }
        return ReplyIPCP(u, p);
    case wire::PppConfigureAck: {
        if (u->phase != PppoE_User::PhaseIpcp || p.identifier() != u->ipcp_id) return false;
        const wire::PppLCPOption o = p.getOptionData(wire::IpcpOptIpAddress);
        uint32_t addr = 0;
        if (o && o.getDataSize() == 4) std::memcpy(&addr, o.getData(), 4);
        if (addr == 0 || addr != u->ipv4) {
            fail(u, "IPCP acknowledged no address");
            return true;
        }
        u->ipcp_ours_acked = true;
        u->outstanding = {};
        advance(u);
        return true;
    }
    case wire::PppConfigureNak: {
        if (u->phase != PppoE_User::PhaseIpcp || p.identifier() != u->ipcp_id) return false;
        if (++u->ipcp_failures > kMaxFailure) {
            fail(u, "IPCP gives no address");
            return true;
        }
        const wire::PppLCPOption o = p.getOptionData(wire::IpcpOptIpAddress);
        if (o && o.getDataSize() == 4) std::memcpy(&u->ipv4, o.getData(), 4);
        return ReqIPCP(u);
    }
    case wire::PppConfigureReject:
        if (u->phase != PppoE_User::PhaseIpcp || p.identifier() != u->ipcp_id) return false;
        fail(u, "IPCP rejected our request");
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

bool PPPoEPktLayer::ReqLCP(PppoE_User* u)
{
    u->lcp_id = uint8_t(++u->identifier);
    u->lcp_ours_acked = false;
    wire::PppLCPLayer req(wire::PppConfigureRequest, u->lcp_id, wire::PppLCPLayer::kHeaderLen, wire::PppProtoLcp);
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
                return wire::PppOptionVerdict::nak({uint8_t(kPppoeMaxMru >> 8), uint8_t(kPppoeMaxMru & 0xFF)});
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
            if (proto == wire::PppProtoChap && o.getDataSize() == 3 && chapAlgorithmKnown(o.getData()[2]))
                return wire::PppOptionVerdict::accept();
            return wire::PppOptionVerdict::nak({0xC2, 0x23, preferredAlgorithm(kind)});
        }
        default:
            // ACCM, FCS alternatives and field compression have no place on
            // PPPoE (RFC 2516), and the rest we do not implement.
            return wire::PppOptionVerdict::reject();
        }
    };
    std::unique_ptr<wire::PppLCPLayer> reply = request.answerConfigureRequest(judge);
    if (!reply) return false;
    if (reply->code() == wire::PppConfigureAck) {
        // What we acknowledged is what the session runs with.
        u->auth_protocol = 0;
        u->chap_algorithm = 0;
        if (auto a = request.getOptionData(wire::LcpOptAuthProtocol)) {
            u->auth_protocol = a.getValue16();
            if (u->auth_protocol == wire::PppProtoChap) u->chap_algorithm = a.getData()[2];
        }
        if (auto m = request.getOptionData(wire::LcpOptMru)) u->peer_mru = m.getValue16();
        // A new request after the link was up starts LCP again.
        if (u->phase != PppoE_User::PhaseLcp && u->phase != PppoE_User::PhaseDiscovery) {
            u->phase = PppoE_User::PhaseLcp;
            u->lcp_theirs_acked = false;
            u->ipcp_ours_acked = u->ipcp_theirs_acked = false;
            ReqLCP(u);
        }
    }
    u->lcp_theirs_acked = false;
    queue(u, wire::PppProtoLcp, reply->bytes());
    return true;
}

bool PPPoEPktLayer::ReqPAP(PppoE_User* u)
{
    u->auth_id = uint8_t(++u->identifier);
    wire::PppLCPLayer req = wire::PppLCPLayer::papRequest(u->auth_id, text(u->name, sizeof u->name),
                                                         text(u->password, sizeof u->password));
    queue(u, wire::PppProtoPap, req.bytes());
    expect(u, wire::PppProtoPap);
    return true;
}

bool PPPoEPktLayer::ReplyCHAP(PppoE_User* u, const wire::PppLCPLayer& challenge)
{
    if (u->auth_protocol != wire::PppProtoChap) return false;
    chap::Answer answer;
    std::string error;
    if (!chap::answerChallenge(challenge, u->chap_algorithm, text(u->name, sizeof u->name),
                               text(u->password, sizeof u->password), answer, &error)) {
        LOG_WARN(logger) << "用户" << u->LogStr() << " CHAP: " << error;
        return false;
    }
    u->chap_answer = answer;
    queue(u, wire::PppProtoChap, answer.response);
    return true;
}

bool PPPoEPktLayer::ReqIPCP(PppoE_User* u)
{
    u->ipcp_id = uint8_t(++u->identifier);
    u->ipcp_ours_acked = false;
    wire::PppLCPLayer req(wire::PppConfigureRequest, u->ipcp_id, wire::PppLCPLayer::kHeaderLen,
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
    if (reply->code() == wire::PppConfigureAck) u->peer_ip = serverAddr;
    u->ipcp_theirs_acked = false;
    queue(u, wire::PppProtoIpcp, reply->bytes());
    return true;
}

bool PPPoEPktLayer::ReplyAny(PppoE_User* u, const wire::PppLCPLayer& packet, uint8_t code)
{
    wire::PppLCPLayer reply = packet.replyWithCode(code);
    queue(u, packet.pppProtocol(), reply.bytes());
    return true;
}
