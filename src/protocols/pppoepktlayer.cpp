#include "protocols/pppoepktlayer.h"

#include <cstdio>
#include <cstring>

#include "protocols/ppplcplayer.h"
#include "protocols/pppoestage.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "records/textutil.h"
#include "utils/lebytes.h"
#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

namespace pppoe {
const utils::Logger& logger()
{
    static const utils::Logger log("PPPoEPktLayer");
    return log;
}

std::string text(const char* field, size_t size)
{
    return std::string(field, records::boundedLength(field, size));
}

std::string malformedLength(const wire::PppoeLayer& layer)
{
    // The parser cut the layer to the length field wherever the frame held that much.
    const size_t held = layer.dataLen() - wire::PppoeLayer::kHeaderLen;
    if (layer.payloadLength() == held) return std::string();
    return "PPPoE length " + std::to_string(layer.payloadLength()) + ", the frame holds " + std::to_string(held) +
           " bytes";
}
}  // namespace pppoe

namespace {
using pppoe::logger;
using utils::getLe;
using utils::putLe;

bool terminated(const uint8_t* field, size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}

// Why a PPP control packet of the user's session is malformed, or empty: its
// options, or the length byte of its PAP message or CHAP value, run past the
// packet's own length.
std::string malformedPpp(const wire::PppLCPLayer& p)
{
    const uint16_t proto = p.pppProtocol();
    const uint8_t code = p.code();
    if ((proto == wire::PppProtoLcp || proto == wire::PppProtoIpcp) && code >= wire::PppConfigureRequest &&
        code <= wire::PppConfigureReject && p.optionsMalformed())
        return "an option runs past the packet's length";
    std::string message;
    if (proto == wire::PppProtoPap && (code == wire::PapAuthenticateAck || code == wire::PapAuthenticateNak) &&
        !p.readPapMessage(message))
        return "the message length runs past the packet";
    wire::ChapMessage chap;
    if (proto == wire::PppProtoChap && code == wire::ChapChallenge && !p.readChap(chap))
        return "the value size runs past the packet";
    return std::string();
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
    // copyState is PktUser's and may be handed any user: only a PPPoE user's session is taken.
    auto* u = dynamic_cast<const PppoE_User*>(from);
    if (!u || u == this) return;
    static_cast<PppoeSession&>(*this) = *u;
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

PPPoEPktLayer::PPPoEPktLayer() : tPacker<PppoE_User>(PROTO_PPPOE)
{
    wire::PppLCPLayer::registerParsers();
}

PPPoEPktLayer::~PPPoEPktLayer()
{
    Stop();
}

bool PPPoEPktLayer::receives(const PppoE_User& user) const
{
    return user.state == PS_SEND || user.state == PS_PROCESS || holdsLink(user);
}

bool PPPoEPktLayer::setUser(PppoE_User& user, int index, const tDataSet* layer)
{
    if (PacketLayer::SetPktUser(&user, index, layer)) return true;
    auto* rec = tPPPoESet::of(layer);
    if (!rec) return false;
    PppoE_User* u = &user;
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
        pppoe::authFromKind(*u);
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

wire::Packet* PPPoEPktLayer::updatePacket(PppoE_User& user)
{
    PppoE_User* u = &user;
    if (u->state == PS_SUCCESS || u->state == PS_TIMEOUT || u->state == PS_FAILED) {
        // A new attempt: close a session the last one left open, then discover again.
        u->last_error.clear();
        u->session_end.clear();
        if (u->step == 0 && u->session_id != 0) {
            u->step = wire::PppoePadt;
            u->phase = PppoE_User::PhaseClosing;
            u->dropPending();
            setEtherType(u);
        } else {
            resetDiscovery(u);
        }
    }
    return PacketLayer::UpdatePacket(u);
}

void PPPoEPktLayer::queue(PppoE_User* u, uint16_t protocol, std::vector<uint8_t> bytes)
{
    if (bytes.size() >= 1) u->ppp_code = bytes[0];
    u->push(protocol, std::move(bytes));
    // An established session answers its server without starting an attempt.
    const bool held = u->state == PS_SUCCESS && u->established();
    if (!held) u->state = PS_PROCESS;
}

void PPPoEPktLayer::fail(PppoE_User* u, const std::string& why)
{
    LOG_INFO(logger()) << pppoe::msg::kUser << u->LogStr() << " " << why;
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

void PPPoEPktLayer::beforeSend(PppoE_User& user)
{
    user.markSending(user.step == 0);
}

void PPPoEPktLayer::afterSend(PppoE_User& user)
{
    PppoE_User* u = &user;
    const bool sentPayload = u->takeSent();
    if (u->step == wire::PppoePadt) {
        // Only a PADT that went out closes the session; one queued meanwhile
        // (a refusal taken while the port sent) goes with the next tick.
        if (u->state != PS_SEND) return;
        const bool failing = u->fail_pending;
        resetDiscovery(u, failing);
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
    if (u->next()) u->state = PS_PROCESS;
    if (u->fail_after_send && proto == wire::PppProtoLcp && code == wire::PppTerminateAck) {
        u->fail_after_send = false;
        fail(u, pppoe::msg::kTerminated);
        Notify(2, int(u->id), nullptr);
        return;
    }
    // Our Ack of the server's request counts once it is out.
    if (code == wire::PppConfigureAck) {
        if (proto == wire::PppProtoLcp) u->lcp.ackSent();
        if (proto == wire::PppProtoIpcp) u->ipcp.ackSent();
    }
    const uint16_t before = u->state;
    advance(u);
    if (u->state != before || code == wire::PppConfigureAck) Notify(2, int(u->id), nullptr);
}

void PPPoEPktLayer::advance(PppoE_User* u)
{
    if (u->phase == PppoE_User::PhaseLcp && u->lcp.opened()) {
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
    if (u->phase == PppoE_User::PhaseIpcp && u->ipcp.opened() && u->payload.empty()) {
        u->phase = PppoE_User::PhaseOpen;
        u->granted = 1;
        u->own_ip = u->ipv4;
        LOG_INFO(logger()) << pppoe::msg::kUser << u->LogStr() << pppoe::msg::kIpcpOpened;
        UpdateSuccedUser(u, true);
    }
}

bool PPPoEPktLayer::parseUser(PppoE_User& user, wire::Layer* layer)
{
    PppoE_User* u = &user;
    if (!layer) return false;
    // A layer's kind is its class's: each kind below has one class.
    switch (layer->protocol()) {
    case wire::ProtocolType::Ethernet:
        if (!PacketLayer::ParseUser(u, layer)) return false;
        std::memcpy(u->last_src, layer->data() + 6, 6);
        return true;
    case wire::ProtocolType::PppoeDiscovery:
        return parseDiscovery(u, static_cast<const wire::PppoeDiscoveryLayer&>(*layer));
    case wire::ProtocolType::PppoeSession: {
        auto& s = static_cast<const wire::PppoeSessionLayer&>(*layer);
        if (u->step != 0 || u->session_id == 0 || s.sessionId() != u->session_id ||
            std::memcmp(u->last_src, u->server_mac, 6) != 0)
            return false;
        const std::string badLength = pppoe::malformedLength(s);
        if (!badLength.empty()) return dropMalformed(u, s.toString() + ": " + badLength);
        wire::Layer* next = layer->nextLayer();
        if (!next) return false;
        if (next->protocol() == wire::kPppControlType)
            return parsePpp(u, static_cast<const wire::PppLCPLayer&>(*next));
        if (next->protocol() != wire::ProtocolType::Payload) return false;
        if (!wire::PppLCPLayer::wellFormed(next->data(), next->dataLen())) {
            const size_t said = next->dataLen() >= 4 ? size_t(next->data()[2] << 8 | next->data()[3]) : 0;
            return dropMalformed(u, s.toString() + ": PPP length " + std::to_string(said) + ", the frame holds " +
                                        std::to_string(next->dataLen()) + " bytes");
        }
        wire::PppLCPLayer p(next->data(), next->dataLen(), s.pppProtocol());
        return parsePpp(u, p);
    }
    default:
        // The PPP packet after an accepted session header was taken with it.
        if (layer->protocol() == wire::kPppControlType || layer->protocol() == wire::ProtocolType::Payload) {
            wire::Layer* prev = layer->prevLayer();
            return prev && prev->protocol() == wire::ProtocolType::PppoeSession;
        }
        return PacketLayer::ParseUser(u, layer);
    }
}

bool PPPoEPktLayer::parsePpp(PppoE_User* u, const wire::PppLCPLayer& p)
{
    if (p.malformed()) return false;
    const std::string malformed = malformedPpp(p);
    if (!malformed.empty()) {
        char what[40];
        std::snprintf(what, sizeof what, "PPP 0x%04x code %u: ", unsigned(p.pppProtocol()), unsigned(p.code()));
        return dropMalformed(u, what + malformed);
    }
    switch (p.pppProtocol()) {
    case wire::PppProtoLcp: return parseLcp(u, p);
    case wire::PppProtoPap:
    case wire::PppProtoChap: return parseAuth(u, p);
    case wire::PppProtoIpcp: return parseIpcp(u, p);
    default: return rejectProtocol(u, p);
    }
}
