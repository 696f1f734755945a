#include "wire/pppoelayer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "wire/bytes.h"
#include "wire/ipv4layer.h"

namespace wire {

namespace {

// PPP parsers by protocol. Every PPP frame of a session looks here, so readers
// take no lock: a slot, once given to a protocol, keeps it, and only its parser
// changes. Writers (start-up code) serialise on the lock. Protocols beyond the
// slots go to a map under the lock.
struct ParserTable {
    static constexpr size_t kSlots = 32;
    static constexpr uint32_t kUsed = 0x10000;
    std::atomic<uint32_t> key[kSlots] = {};  // protocol | kUsed, or 0 while free
    std::atomic<PppoeSessionLayer::PppParser> parser[kSlots] = {};
    std::atomic<bool> overflowUsed{false};
    std::mutex lock;
    std::map<uint16_t, PppoeSessionLayer::PppParser> overflow;
};

ParserTable& parserTable()
{
    static ParserTable table;
    return table;
}

const char* codeName(uint8_t code)
{
    switch (code) {
    case PppoePadi: return "PADI";
    case PppoePado: return "PADO";
    case PppoePadr: return "PADR";
    case PppoePads: return "PADS";
    case PppoePadt: return "PADT";
    case PppoeSessionData: return "Session";
    default: return "Unknown";
    }
}

}  // namespace

PppoeLayer::PppoeLayer(size_t length, uint8_t version, uint8_t type, uint8_t code, uint16_t sessionId)
    : Layer(length)
{
    data()[0] = uint8_t(((version & 0x0F) << 4) | (type & 0x0F));
    data()[1] = code;
    setSessionId(sessionId);
}

uint16_t PppoeLayer::sessionId() const { return rd16(data() + 2); }
uint16_t PppoeLayer::payloadLength() const { return rd16(data() + 4); }
void PppoeLayer::setSessionId(uint16_t id) { wr16(data() + 2, id); }

void PppoeLayer::computeCalculateFields()
{
    wr16(data() + 4, uint16_t(std::min<size_t>(dataLen() - kHeaderLen, 0xFFFF)));
}

bool PppoeLayer::fitSpan(const LayerSpan& span, size_t minLen, LayerSpan& out)
{
    if (span.length < minLen)
        return false;
    const uint8_t* p = span.data();
    if (p[0] != 0x11)
        return false;
    out = span;
    const size_t want = kHeaderLen + size_t(rd16(p + 4));
    if (want >= minLen && want <= span.length)
        out.length = want;  // Ethernet padding is not part of the PPPoE payload
    return true;
}

PppoeDiscoveryLayer::PppoeDiscoveryLayer(uint8_t code, uint16_t sessionId, uint8_t version, uint8_t type)
    : PppoeLayer(kHeaderLen, version, type, code, sessionId)
{
}

std::unique_ptr<Layer> PppoeDiscoveryLayer::parse(const LayerSpan& span)
{
    LayerSpan s;
    if (!fitSpan(span, kHeaderLen, s))
        return nullptr;
    return std::make_unique<PppoeDiscoveryLayer>(s);
}

std::vector<TlvRecord> PppoeDiscoveryLayer::tags() const
{
    return TlvReader(data() + kHeaderLen, dataLen() - kHeaderLen, TlvFormat::pppoeTags()).records();
}

TlvRecord PppoeDiscoveryLayer::getTag(uint16_t tagType) const
{
    return TlvReader(data() + kHeaderLen, dataLen() - kHeaderLen, TlvFormat::pppoeTags()).find(tagType);
}

bool PppoeDiscoveryLayer::addTag(uint16_t tagType, const uint8_t* value, size_t length)
{
    if (length > 0xFFFF)
        return false;
    // After the last whole tag: bytes of a malformed tag would hide the new one.
    const TlvReader reader(data() + kHeaderLen, dataLen() - kHeaderLen, TlvFormat::pppoeTags());
    size_t off = 0;
    TlvRecord r;
    while (reader.next(off, r)) {
    }
    const size_t at = kHeaderLen + off;
    if (at < dataLen())
        removeBytes(at, dataLen() - at);
    // The value first: it may lie in this very packet, which the header would move.
    if (length)
        insertBytes(at, value, length);
    uint8_t head[4];
    wr16(head, tagType);
    wr16(head + 2, uint16_t(length));
    insertBytes(at, head, sizeof head);
    return true;
}

std::string PppoeDiscoveryLayer::toString() const
{
    char sid[8];
    std::snprintf(sid, sizeof sid, "0x%04x", sessionId());
    return std::string("PPPoE discovery ") + codeName(code()) + ", session " + sid;
}

PppoeSessionLayer::PppoeSessionLayer(uint16_t sessionId, uint16_t pppProtocol, uint8_t version, uint8_t type)
    : PppoeLayer(kHeaderWithProtocolLen, version, type, PppoeSessionData, sessionId)
{
    setPppProtocol(pppProtocol);
}

std::unique_ptr<Layer> PppoeSessionLayer::parse(const LayerSpan& span)
{
    LayerSpan s;
    if (!fitSpan(span, kHeaderWithProtocolLen, s))
        return nullptr;
    return std::make_unique<PppoeSessionLayer>(s);
}

uint16_t PppoeSessionLayer::pppProtocol() const { return rd16(data() + 6); }
void PppoeSessionLayer::setPppProtocol(uint16_t protocol) { wr16(data() + 6, protocol); }

void PppoeSessionLayer::registerPppParser(uint16_t pppProtocol, PppParser parser)
{
    ParserTable& t = parserTable();
    std::lock_guard<std::mutex> g(t.lock);
    const uint32_t key = pppProtocol | ParserTable::kUsed;
    for (size_t i = 0; i < ParserTable::kSlots; ++i) {
        const uint32_t k = t.key[i].load(std::memory_order_relaxed);
        if (k == key) {
            t.parser[i].store(parser, std::memory_order_release);
            return;
        }
        if (k == 0) {
            if (!parser)
                break;
            t.parser[i].store(parser, std::memory_order_relaxed);
            t.key[i].store(key, std::memory_order_release);
            return;
        }
    }
    if (parser) {
        t.overflow[pppProtocol] = parser;
        t.overflowUsed.store(true, std::memory_order_release);
    } else {
        t.overflow.erase(pppProtocol);
    }
}

std::string PppoeSessionLayer::toString() const
{
    char b[64];
    std::snprintf(b, sizeof b, "PPPoE session 0x%04x, PPP protocol 0x%04x", sessionId(), pppProtocol());
    return b;
}

void PppoeSessionLayer::computeCalculateFields()
{
    if (pppProtocol() == 0 && nextLayer() && nextLayer()->protocol() == ProtocolType::IPv4)
        setPppProtocol(0x0021);
    PppoeLayer::computeCalculateFields();
}

std::unique_ptr<Layer> PppoeSessionLayer::parseNextLayer(const LayerSpan& rest) const
{
    const uint16_t proto = pppProtocol();
    if (proto == 0x0021)
        return IPv4Layer::parse(rest);
    ParserTable& t = parserTable();
    const uint32_t key = proto | ParserTable::kUsed;
    PppParser parser = nullptr;
    bool found = false;
    for (size_t i = 0; i < ParserTable::kSlots; ++i) {
        const uint32_t k = t.key[i].load(std::memory_order_acquire);
        if (k == 0)
            break;  // slots fill in order and are never given back
        if (k == key) {
            parser = t.parser[i].load(std::memory_order_acquire);
            found = true;
            break;
        }
    }
    if (!found && t.overflowUsed.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.overflow.find(proto);
        if (it != t.overflow.end())
            parser = it->second;
    }
    return parser ? parser(rest) : nullptr;
}

}  // namespace wire
