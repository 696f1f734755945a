#include "wire/dhcplayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wire/bytes.h"

namespace wire {

namespace {
const char* typeName(uint8_t t)
{
    switch (t) {
    case DhcpDiscover: return "Discover";
    case DhcpOffer: return "Offer";
    case DhcpRequest: return "Request";
    case DhcpDecline: return "Decline";
    case DhcpAck: return "ACK";
    case DhcpNak: return "NAK";
    case DhcpRelease: return "Release";
    case DhcpInform: return "Inform";
    default: return "Unknown";
    }
}
}  // namespace

DhcpLayer::DhcpLayer(uint8_t messageType, const MacAddress& clientMac) : Layer(kFixedLen + 4)
{
    fillHeader(messageType, clientMac);
    data()[243] = 255;
}

DhcpLayer::DhcpLayer(uint8_t messageType, const MacAddress& clientMac, const uint8_t* options, size_t optionsLength)
    : Layer(std::max(kMinMessageLen, kFixedLen + 3 + optionsLength + 1))
{
    fillHeader(messageType, clientMac);
    uint8_t* p = data();
    if (optionsLength)
        std::memcpy(p + kFixedLen + 3, options, optionsLength);
    p[kFixedLen + 3 + optionsLength] = 255;
}

void DhcpLayer::fillHeader(uint8_t messageType, const MacAddress& clientMac)
{
    uint8_t* p = data();
    p[0] = 1;
    p[1] = 1;
    p[2] = 6;
    clientMac.copyTo(p + 28);
    wr32(p + 236, kMagicCookie);
    p[240] = 53;
    p[241] = 1;
    p[242] = messageType;
}

std::unique_ptr<Layer> DhcpLayer::parse(const LayerSpan& span)
{
    if (span.length < kFixedLen || rd32(span.data() + 236) != kMagicCookie)
        return nullptr;
    return std::make_unique<DhcpLayer>(span);
}

uint32_t DhcpLayer::transactionId() const { return rd32(data() + 4); }
uint16_t DhcpLayer::secs() const { return rd16(data() + 8); }
uint16_t DhcpLayer::flags() const { return rd16(data() + 10); }
uint32_t DhcpLayer::magicCookie() const { return rd32(data() + 236); }
void DhcpLayer::setTransactionId(uint32_t xid) { wr32(data() + 4, xid); }
void DhcpLayer::setSecs(uint16_t s) { wr16(data() + 8, s); }
void DhcpLayer::setFlags(uint16_t f) { wr16(data() + 10, f); }

void DhcpLayer::setClientMac(const MacAddress& mac)
{
    std::memset(data() + 28, 0, 16);
    mac.copyTo(data() + 28);
}

std::vector<uint8_t> DhcpLayer::clientHardwareAddress() const
{
    return std::vector<uint8_t>(data() + 28, data() + 44);
}

static std::string fieldText(const uint8_t* p, size_t max)
{
    const void* nul = std::memchr(p, 0, max);
    return std::string(reinterpret_cast<const char*>(p), nul ? static_cast<const uint8_t*>(nul) - p : max);
}

std::string DhcpLayer::serverName() const { return fieldText(data() + 44, 64); }
std::string DhcpLayer::bootFileName() const { return fieldText(data() + 108, 128); }

void DhcpLayer::setServerName(const uint8_t* bytes, size_t length)
{
    std::memset(data() + 44, 0, 64);
    if (bytes)
        std::memcpy(data() + 44, bytes, std::min<size_t>(length, 64));
}

void DhcpLayer::setBootFileName(const uint8_t* bytes, size_t length)
{
    std::memset(data() + 108, 0, 128);
    if (bytes)
        std::memcpy(data() + 108, bytes, std::min<size_t>(length, 128));
}

TlvReader DhcpLayer::optionReader() const
{
    return TlvReader(data() + kFixedLen, dataLen() - kFixedLen, TlvFormat::dhcpOptions());
}

std::vector<TlvRecord> DhcpLayer::options() const { return optionReader().records(); }

TlvRecord DhcpLayer::getOption(uint8_t code) const
{
    TlvRecord r;
    getOptions(&code, 1, &r);
    return r;
}

void DhcpLayer::getOptions(const uint8_t* codes, size_t count, TlvRecord* out) const
{
    for (size_t k = 0; k < count; ++k)
        out[k] = TlvRecord{};
    // DHCP's own layout, walked here rather than by the general reader: a reply
    // carries a dozen options and is read for several of them. Pad (0) and end
    // (255) have no length; a length past the end stops the walk.
    if (dataLen() < kFixedLen)
        return;
    const uint8_t* area = data() + kFixedLen;
    const size_t len = dataLen() - kFixedLen;
    // Where each wanted code goes (its first place in codes), -1 for the others.
    int16_t slot[256];
    std::memset(slot, 0xff, sizeof slot);
    size_t left = 0;
    for (size_t k = 0; k < count && k < 0x7fff; ++k)
        if (slot[codes[k]] < 0) {
            slot[codes[k]] = int16_t(k);
            ++left;
        }
    const bool repeated = left < count;
    size_t off = 0;
    while (left && off < len) {
        const uint8_t code = area[off];
        if (code == 255)
            break;
        if (code == 0) {
            ++off;
            continue;
        }
        if (len - off < 2 || area[off + 1] > len - off - 2)
            break;
        const size_t valueLen = area[off + 1];
        if (slot[code] >= 0) {
            out[slot[code]] = TlvRecord{code, area + off + 2, valueLen, off, 2 + valueLen};
            slot[code] = -1;  // the first one counts
            --left;
        }
        off += 2 + valueLen;
    }
    // A code asked for twice gets the same answer twice.
    for (size_t k = 1; repeated && k < count; ++k)
        for (size_t j = 0; j < k; ++j)
            if (codes[j] == codes[k]) {
                out[k] = out[j];
                break;
            }
}

uint8_t DhcpLayer::messageType() const
{
    const TlvRecord r = getOption(53);
    return r.valueLength >= 1 ? r.value[0] : 0;
}

void DhcpLayer::setMessageType(uint8_t type)
{
    const TlvRecord r = getOption(53);
    if (r.valueLength >= 1)
        data()[kFixedLen + r.offset + 2] = type;
    else
        addOption(53, &type, 1);
}

size_t DhcpLayer::optionsEnd(bool* hasEnd) const
{
    TlvReader reader = optionReader();
    size_t off = 0;
    TlvRecord r;
    bool end = false, bad = false;
    while (reader.next(off, r, &end, &bad)) {
    }
    *hasEnd = end;
    return kFixedLen + off;
}

bool DhcpLayer::addOption(uint8_t code, const uint8_t* value, size_t length)
{
    if (code == 0 || code == 255 || length > 255)
        return false;
    uint8_t opt[2 + 255];
    opt[0] = code;
    opt[1] = uint8_t(length);
    if (length)
        std::memcpy(opt + 2, value, length);
    addOptions(opt, 2 + length);
    return true;
}

void DhcpLayer::addOptions(const uint8_t* encoded, size_t length)
{
    if (length == 0)
        return;
    bool hasEnd = false;
    const size_t at = optionsEnd(&hasEnd);
    // Whatever followed a malformed option is dropped so the new ones are reachable.
    if (!hasEnd && at < dataLen())
        removeBytes(at, dataLen() - at);
    insertBytes(at, encoded, length);
    if (!hasEnd) {
        const uint8_t end = 255;
        insertBytes(at + length, &end, 1);
    }
}

std::string DhcpLayer::toString() const
{
    char xid[16];
    std::snprintf(xid, sizeof xid, "0x%08x", transactionId());
    return std::string("DHCP ") + typeName(messageType()) + ", xid " + xid;
}

void DhcpLayer::computeCalculateFields()
{
    if (dataLen() < kMinMessageLen)
        insertBytes(dataLen(), kMinMessageLen - dataLen());
}

}  // namespace wire
