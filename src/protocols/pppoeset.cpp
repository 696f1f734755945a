#include "protocols/pppoeset.h"

#include <cstdio>
#include <cstring>

#include "protocols/descriptors.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoepktlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/image.h"
#include "records/protoset.h"
#include "records/textutil.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

namespace {
// Tags a frame carries at most once.
bool singleTag(uint16_t t) {
    return t == tPPPoESet::TAG_SERVICE_NAME || t == tPPPoESet::TAG_HOST_UNIQ ||
           t == tPPPoESet::TAG_AC_COOKIE || t == tPPPoESet::TAG_RELAY_SESSION_ID;
}
}  // namespace

tPPPoESet::tPPPoESet() : tRecord(PROTO_PPPOE) {
    setName("ppp1");
    setPassword("qzvk");
}

std::string tPPPoESet::codeStr(unsigned char c) {
    switch (c) {
        case 0x00: return "PPP Session";
        case 0x07: return "Active Discovery Offer(PADO)";
        case 0x09: return "Active Discovery Initiation(PADI)";
        case 0x0A: return "Active Discovery Offer(PADG)";
        case 0x0B: return "Active Discovery Offer(PADC)";
        case 0x0C: return "Active Discovery Offer(PADQ)";
        case 0x19: return "Active Discovery Request(PADR)";
        case 0x65: return "Active Discovery Session-confirmation(PADS)";
        case 0xA7: return "Active Discovery Terminate(PADT)";
        case 0xD3: return "Active Discovery Offer(PADM)";
        case 0xD4: return "Active Discovery NAK(PADN)";
        default: return std::string();
    }
}

std::string tPPPoESet::tagName(unsigned short t) {
    switch (t) {
        case TAG_SERVICE_NAME: return "Service-Name";
        case TAG_AC_NAME: return "AC-Name";
        case TAG_HOST_UNIQ: return "Host-Uniq";
        case TAG_AC_COOKIE: return "AC-Cookie";
        case TAG_VENDOR_SPECIFIC: return "Vendor-Specific";
        case TAG_RELAY_SESSION_ID: return "Replay-Session-Id";
        case TAG_SERVICE_NAME_ERROR: return "Service-Name-Error";
        case TAG_AC_SYSTEM_ERROR: return "AC-System-Error";
        case TAG_GENERIC_ERROR: return "Generic-Error";
        default: return std::string();
    }
}

void tPPPoESet::setName(char const* text) {
    std::memset(name, 0, sizeof name);
    records::copyText(name, sizeof name, text ? text : "");
}

void tPPPoESet::setPassword(char const* text) {
    std::memset(password, 0, sizeof password);
    records::copyText(password, sizeof password, text ? text : "");
}

bool tPPPoESet::addTag(tMagicOpt const& tag) {
    int n = usedTags();
    if (n >= kMaxTags) return false;
    tags[n] = tag;
    tag_count = n + 1;
    return true;
}

int tPPPoESet::countTags(unsigned short t) const {
    int n = 0;
    for (int k = 0; k < usedTags(); ++k)
        if (tags[k].code == t) ++n;
    return n;
}

void tPPPoESet::removeTag(int k) {
    int n = usedTags();
    for (int j = k; j + 1 < n; ++j) tags[j] = tags[j + 1];
    tags[n - 1] = tMagicOpt();
    tag_count = n - 1;
}

bool tPPPoESet::checkSet(std::string& error) const {
    if (version != 1 || type != 1) {
        error = "PPPoE版本和类型必须为1";
        return false;
    }
    if (tag_count < 0 || tag_count > kMaxTags) {
        error = "PPPoE标签数量超过16";
        return false;
    }
    size_t total = wire::PppoeLayer::kHeaderLen;
    for (int k = 0; k < usedTags(); ++k) total += 4 + static_cast<size_t>(tags[k].length);
    if (code == 0x09 && total > kMaxPadiLen) {
        error = "PADI超过1484字节";
        return false;
    }
    return true;
}

void tPPPoESet::computeCalculateFields(tDevSet* device, tDataSet* layer) {
    if (!layer || layer->proto != PROTO_ETHERNET) return;
    auto* eth = tEthernetSet::of(layer);
    if (!eth) return;
    const int n = device ? device->user_count : 1;
    if (n >= 2) {
        eth->src.count = n;
        if (eth->src.step == 0) eth->src.step = 1;
    } else {
        eth->src.step = 0;
        eth->src.count = 1;
    }
    if (code == 0) {
        eth->ether_type = 0x8864;
        return;
    }
    eth->ether_type = 0x8863;
    // Exactly one Host-Uniq and one Service-Name, however often this runs.
    for (unsigned short t : {TAG_HOST_UNIQ, TAG_SERVICE_NAME}) {
        bool seen = false;
        for (int k = 0; k < usedTags();) {
            if (tags[k].code != t) {
                ++k;
            } else if (seen) {
                removeTag(k);
            } else {
                seen = true;
                ++k;
            }
        }
    }
    bool hasHost = countTags(TAG_HOST_UNIQ) > 0;
    if (!hasHost) hasHost = addTag(tMagicOpt(TAG_HOST_UNIQ, eth->src.mac, 6));
    // A Host-Uniq that is the client's MAC follows it from user to user, so
    // that each user's offers come back to it alone.
    for (int k = 0; k < usedTags(); ++k) {
        tMagicOpt& h = tags[k];
        if (h.code == TAG_HOST_UNIQ && h.length == 6 && std::memcmp(h.data, eth->src.mac, 6) == 0) {
            h.step = eth->src.step;
            h.count = eth->src.count;
            h.hex = 1;
        }
    }
    if (countTags(TAG_SERVICE_NAME) == 0) addTag(tMagicOpt(TAG_SERVICE_NAME, "", false));
}

bool tPPPoESet::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    const int i = user->index;
    // A cross-cast that must stay: tUserLink knows no protocol, and the record builds
    // for any user; only this protocol's own user carries the values.
    auto const* d = dynamic_cast<tPppoeUserData const*>(user);
    const uint8_t c = d ? d->pppoeCode() : code;
    const uint16_t sid = d ? d->pppoeSessionId() : static_cast<uint16_t>(session_id.At(i));
    const uint8_t ver = static_cast<uint8_t>(version & 0x0F);
    const uint8_t typ = static_cast<uint8_t>(type & 0x0F);
    if (c == 0) {
        static const std::vector<uint8_t> none;
        std::vector<uint8_t> const& ppp = d ? d->pppPayload() : none;
        if (ppp.size() + wire::PppoeSessionLayer::kHeaderWithProtocolLen > kMaxPppoeLen) return false;
        packet->emplaceLayer<wire::PppoeSessionLayer>(sid, d ? d->pppProtocol() : 0, ver, typ);
        packet->emplaceLayer<wire::PayloadLayer>(ppp);
        return true;
    }
    auto disc = std::make_unique<wire::PppoeDiscoveryLayer>(c, sid, ver, typ);
    const size_t limit = c == wire::PppoePadi ? kMaxPadiLen : kMaxPppoeLen;
    static const std::vector<tPppoeTag> noEcho;
    std::vector<tPppoeTag> const& echo = d ? d->pppoeEchoTags() : noEcho;
    auto echoed = [&echo](uint16_t t) {
        for (auto const& e : echo)
            if (e.type == t) return true;
        return false;
    };
    std::vector<uint16_t> sent;
    auto once = [&sent](uint16_t t) {
        if (!singleTag(t)) return true;
        for (uint16_t s : sent)
            if (s == t) return false;
        sent.push_back(t);
        return true;
    };
    unsigned char value[tMagicOpt::kDataSize + 4];
    for (int k = 0; k < usedTags(); ++k) {
        tMagicOpt const& tag = tags[k];
        // An End-Of-List tag would hide every tag after it.
        if (tag.code == wire::PppoeTagEndOfList || echoed(tag.code)) continue;
        size_t len = tag.At(i, value);
        if (disc->dataLen() + 4 + len > limit || !once(tag.code)) continue;
        disc->addTag(tag.code, value, len);
    }
    for (auto const& e : echo) {
        if (e.type == wire::PppoeTagEndOfList || disc->dataLen() + 4 + e.value.size() > limit ||
            !once(e.type))
            continue;
        disc->addTag(e.type, e.value);
    }
    packet->addLayer(std::move(disc));
    return true;
}

void tPPPoESet::buildFromPacket() {
    if (!src_layer || !wire::isPppoe(src_layer->protocol()) ||
        src_layer->dataLen() < wire::PppoeLayer::kHeaderLen)
        return;
    const uint8_t* b = src_layer->data();
    // The version is the high nibble, the type the low one.
    version = static_cast<unsigned char>(b[0] >> 4);
    type = static_cast<unsigned char>(b[0] & 0x0F);
    code = b[1];
    session_id = tIntGroup(static_cast<unsigned>(b[2] << 8 | b[3]));
    tag_count = 0;
    for (auto& t : tags) t = tMagicOpt();
    // Must stay checked: src_layer is whatever the parse left here (raw payload when
    // the frame was short), and only its class says it is this protocol's.
    auto const* disc = dynamic_cast<wire::PppoeDiscoveryLayer const*>(src_layer);
    if (!disc) return;
    // The record keeps 16 tags of up to 256 value bytes each.
    for (wire::TlvRecord const& t : disc->tags()) {
        if (tag_count >= kMaxTags) break;
        int len = static_cast<int>(t.valueLength > tMagicOpt::kDataSize ? tMagicOpt::kDataSize : t.valueLength);
        tags[tag_count++] = tMagicOpt(t.type, t.value, len);
    }
}

int tPPPoESet::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return 8;
    tTreeIndex below = path.treeIndex();
    if (path.index() == 3) return session_id.itemCount(below);
    if (path.index() == 7 && below.isNull()) return usedTags();
    return 0;
}

std::string tPPPoESet::fieldName(tTreeIndex const& path) const {
    static const char* const names[] = {"Version", "Type",     "Code",           "Session ID",
                                        "Name",    "Password", "Payload length", "PPPoE Tags"};
    int row = path.index();
    if (path.isNull() || row < 0 || row > 7) return std::string();
    tTreeIndex below = path.treeIndex();
    if (below.isNull()) return names[row];
    if (row == 3) return session_id.fieldName(below);
    if (row == 7 && below.index() >= 0 && below.index() < usedTags() && below.treeIndex().isNull())
        return tagName(tags[below.index()].code);
    return std::string();
}

std::string tPPPoESet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    int row = path.index();
    tTreeIndex below = path.treeIndex();
    if (row == 3) return session_id.valueString(below, 0);
    if (row == 7) {
        if (below.isNull() || below.index() < 0 || below.index() >= usedTags() || !below.treeIndex().isNull())
            return std::string();
        tMagicOpt const& t = tags[below.index()];
        return tagName(t.code).empty() ? std::string() : t.str(0);
    }
    if (!below.isNull()) return std::string();
    char buf[8];
    switch (row) {
        case 0: return std::to_string(version);
        case 1: return std::to_string(type);
        case 2:
            std::snprintf(buf, sizeof buf, "0x%02X", code);
            return codeStr(code) + "(" + buf + ")";
        case 4: return std::string(name, records::boundedLength(name, sizeof name));
        case 5: {
            std::string pw(password, records::boundedLength(password, sizeof password));
            return pwdString(pw.c_str());
        }
        case 6:
            if (!src_layer) return "自动计算";
            return std::to_string(src_layer->dataLen() - wire::PppoeLayer::kHeaderLen);
        default: return std::string();
    }
}

std::string tPPPoESet::hdrString() const {
    return std::string("PPPoE ") + (code != 0 ? "Discovery" : "Session");
}

bool tPPPoESet::operator==(tPPPoESet const& o) const {
    if (!(proto == o.proto && std::memcmp(name, o.name, sizeof name) == 0 &&
          std::memcmp(password, o.password, sizeof password) == 0 && auth == o.auth &&
          version == o.version && type == o.type && code == o.code && session_id == o.session_id &&
          tag_count == o.tag_count))
        return false;
    for (int k = 0; k < kMaxTags; ++k)
        if (tags[k] != o.tags[k]) return false;
    return true;
}

void tPPPoESet::writeFields(records::ImageWriter& w) const {
    w.raw(32, name, sizeof name);
    w.raw(96, password, sizeof password);
    w.u8(160, auth);
    w.u8(161, version);
    w.u8(162, type);
    w.u8(163, code);
    session_id.store(w, 168);
    w.i32(192, tag_count);
    for (int k = 0; k < kMaxTags; ++k) tags[k].store(w, 200 + 288 * static_cast<size_t>(k));
}

bool tPPPoESet::readFields(records::ImageReader& r) {
    if (!r.raw(32, name, sizeof name) || !r.raw(96, password, sizeof password)) return false;
    if (records::boundedLength(name, sizeof name) == sizeof name) return r.fail("用户名没有结尾");
    if (records::boundedLength(password, sizeof password) == sizeof password)
        return r.fail("密码没有结尾");
    auth = r.u8(160);
    version = r.u8(161);
    type = r.u8(162);
    code = r.u8(163);
    if (!session_id.load(r, 168)) return false;
    tag_count = r.i32(192);
    if (tag_count < 0 || tag_count > kMaxTags) return r.fail("标签数超出范围");
    for (int k = 0; k < kMaxTags; ++k)
        if (!tags[k].load(r, 200 + 288 * static_cast<size_t>(k))) return false;
    return r.ok();
}

tProtoDesc protocols::pppoeDescriptor()
{
    tProtoDesc d = describe(PROTO_PPPOE, "PPPoE", overEthernet(), {PROTO_PPPOE},
                            {wire::ProtocolType::PppoeDiscovery, wire::ProtocolType::PppoeSession},
                            &makeRecord<tPPPoESet>, &makePacker<PPPoEPktLayer>);
    d.registerWire = &wire::PppLCPLayer::registerParsers;
    return d;
}

namespace {
const tProtoRegistration kRegistration(protocols::pppoeDescriptor());
}  // namespace
