#include "wire/ethlayer.h"

#include "wire/bytes.h"
#include "wire/parsers.h"

namespace wire {

EthLayer::EthLayer(const MacAddress& src, const MacAddress& dst, uint16_t etherType) : Layer(kHeaderLen)
{
    setDstMac(dst);
    setSrcMac(src);
    wr16(data() + 12, etherType);
    typeSet_ = etherType != 0;
}

std::unique_ptr<Layer> EthLayer::parse(const LayerSpan& span)
{
    if (span.length < kHeaderLen)
        return nullptr;
    return std::make_unique<EthLayer>(span);
}

uint16_t EthLayer::etherType() const { return rd16(data() + 12); }

void EthLayer::setEtherType(uint16_t type)
{
    wr16(data() + 12, type);
    typeSet_ = type != 0;
}

std::string EthLayer::toString() const
{
    return "Ethernet II, Src: " + srcMac().toString() + ", Dst: " + dstMac().toString();
}

void EthLayer::computeCalculateFields()
{
    if (typeSet_)
        return;
    if (uint16_t t = etherTypeOf(nextLayer()))
        wr16(data() + 12, t);
}

std::unique_ptr<Layer> EthLayer::parseNextLayer(const LayerSpan& rest) const
{
    return parseByEtherType(etherType(), rest);
}

}  // namespace wire
