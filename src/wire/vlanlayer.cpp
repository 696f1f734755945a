#include "wire/vlanlayer.h"

#include "wire/bytes.h"
#include "wire/parsers.h"

namespace wire {

VlanLayer::VlanLayer(uint16_t vlanId, bool cfi, uint8_t priority, uint16_t etherType) : Layer(kHeaderLen)
{
    setVlanId(vlanId);
    setCfi(cfi);
    setPriority(priority);
    wr16(data() + 2, etherType);
    typeSet_ = etherType != 0;
}

std::unique_ptr<Layer> VlanLayer::parse(const LayerSpan& span)
{
    if (span.length < kHeaderLen)
        return nullptr;
    return std::make_unique<VlanLayer>(span);
}

uint16_t VlanLayer::vlanId() const { return rd16(data()) & 0x0FFF; }
bool VlanLayer::cfi() const { return (data()[0] & 0x10) != 0; }
uint8_t VlanLayer::priority() const { return data()[0] >> 5; }
uint16_t VlanLayer::etherType() const { return rd16(data() + 2); }

void VlanLayer::setVlanId(uint16_t id) { wr16(data(), uint16_t((rd16(data()) & 0xF000) | (id & 0x0FFF))); }
void VlanLayer::setCfi(bool cfi) { data()[0] = uint8_t((data()[0] & ~0x10) | (cfi ? 0x10 : 0)); }
void VlanLayer::setPriority(uint8_t p) { data()[0] = uint8_t((data()[0] & 0x1F) | ((p & 7) << 5)); }

void VlanLayer::setEtherType(uint16_t type)
{
    wr16(data() + 2, type);
    typeSet_ = type != 0;
}

std::string VlanLayer::toString() const
{
    return "VLAN, ID: " + std::to_string(vlanId()) + ", Priority: " + std::to_string(priority()) +
           ", DEI: " + std::to_string(cfi() ? 1 : 0);
}

void VlanLayer::computeCalculateFields()
{
    if (typeSet_)
        return;
    if (uint16_t t = etherTypeOf(nextLayer()))
        wr16(data() + 2, t);
}

std::unique_ptr<Layer> VlanLayer::parseNextLayer(const LayerSpan& rest) const
{
    return parseByEtherType(etherType(), rest);
}

}  // namespace wire
