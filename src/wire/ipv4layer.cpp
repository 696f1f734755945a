#include "wire/ipv4layer.h"

#include <algorithm>
#include <cstring>

#include "wire/bytes.h"
#include "wire/parsers.h"

namespace wire {

IPv4Layer::IPv4Layer(const IPv4Address& src, const IPv4Address& dst) : Layer(kMinHeaderLen)
{
    data()[0] = 0x45;
    data()[8] = 64;
    setSrcIp(src);
    setDstIp(dst);
}

std::unique_ptr<Layer> IPv4Layer::parse(const LayerSpan& span)
{
    if (span.length < kMinHeaderLen)
        return nullptr;
    const uint8_t* p = span.data();
    const size_t hl = size_t(p[0] & 0x0F) * 4;
    const size_t total = rd16(p + 2);
    if ((p[0] >> 4) != 4 || hl < kMinHeaderLen || hl > span.length || total < hl)
        return nullptr;
    LayerSpan trimmed = span;
    trimmed.length = std::min(total, span.length);  // drop Ethernet padding
    return std::make_unique<IPv4Layer>(trimmed);
}

uint16_t IPv4Layer::totalLength() const { return rd16(data() + 2); }
uint16_t IPv4Layer::identification() const { return rd16(data() + 4); }
uint16_t IPv4Layer::flagsAndFragment() const { return rd16(data() + 6); }
uint16_t IPv4Layer::headerChecksum() const { return rd16(data() + 10); }
void IPv4Layer::setIdentification(uint16_t id) { wr16(data() + 4, id); }
void IPv4Layer::setFlagsAndFragment(uint16_t v) { wr16(data() + 6, v); }

void IPv4Layer::setProtocol(uint8_t protocol)
{
    data()[9] = protocol;
    protocolSet_ = true;
}

size_t IPv4Layer::headerLen() const
{
    return std::min(std::max<size_t>(size_t(ihl()) * 4, kMinHeaderLen), dataLen());
}

TlvReader IPv4Layer::optionReader() const
{
    const size_t hl = headerLen();
    return TlvReader(data() + kMinHeaderLen, hl > kMinHeaderLen ? hl - kMinHeaderLen : 0,
                     TlvFormat::ipv4Options());
}

std::vector<TlvRecord> IPv4Layer::options() const { return optionReader().records(); }

TlvRecord IPv4Layer::getOption(uint8_t type) const { return optionReader().find(type); }

bool IPv4Layer::addOption(uint8_t type, const uint8_t* value, size_t length)
{
    if (type == 0)
        return false;
    // No option longer than the whole option area can fit.
    uint8_t opt[kMaxOptionsLen];
    size_t optLen = 1;
    opt[0] = type;
    if (type != 1) {
        if (length + 2 > kMaxOptionsLen)
            return false;
        opt[1] = uint8_t(length + 2);
        if (length)
            std::memcpy(opt + 2, value, length);
        optLen = length + 2;
    }
    const size_t oldArea = headerLen() - kMinHeaderLen;
    size_t used = 0;
    {
        const TlvReader reader = optionReader();
        size_t off = 0;
        TlvRecord r;
        while (reader.next(off, r))
            used = r.offset + r.totalLength;
    }
    const size_t newUsed = used + optLen;
    const size_t newArea = (newUsed + 3) & ~size_t(3);
    if (newArea > kMaxOptionsLen)
        return false;
    if (newArea > oldArea)
        insertBytes(kMinHeaderLen + oldArea, newArea - oldArea);
    uint8_t* area = data() + kMinHeaderLen;
    std::memcpy(area + used, opt, optLen);
    std::memset(area + newUsed, 0, newArea - newUsed);  // end-of-list padding
    data()[0] = uint8_t(0x40 | ((kMinHeaderLen + newArea) / 4));
    return true;
}

std::string IPv4Layer::toString() const
{
    return "IPv4, Src: " + srcIp().toString() + ", Dst: " + dstIp().toString();
}

void IPv4Layer::computeCalculateFields()
{
    uint8_t* p = data();
    wr16(p + 2, uint16_t(std::min<size_t>(dataLen(), 0xFFFF)));
    if (!protocolSet_) {
        if (const Layer* next = nextLayer()) {
            const ProtocolType t = next->protocol();
            if (t == ProtocolType::Udp)
                p[9] = 17;
            else if (t == ProtocolType::Icmp)
                p[9] = 1;
            else if (isIgmp(t))
                p[9] = 2;
        }
    }
    wr16(p + 10, 0);
    wr16(p + 10, internetChecksum(p, headerLen()));
}

std::unique_ptr<Layer> IPv4Layer::parseNextLayer(const LayerSpan& rest) const
{
    if (fragmentOffset() != 0)
        return nullptr;  // not the first fragment: no header of the layer above here
    return parseByIpProtocol(ipProtocol(), rest);
}

}  // namespace wire
