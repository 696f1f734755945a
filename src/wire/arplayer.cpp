#include "wire/arplayer.h"

#include "wire/bytes.h"

namespace wire {

ArpLayer::ArpLayer(uint16_t opcode, const MacAddress& senderMac, const MacAddress& targetMac,
                   const IPv4Address& senderIp, const IPv4Address& targetIp)
    : Layer(kHeaderLen)
{
    uint8_t* p = data();
    wr16(p, 1);
    wr16(p + 2, 0x0800);
    p[4] = 6;
    p[5] = 4;
    wr16(p + 6, opcode);
    senderMac.copyTo(p + 8);
    senderIp.copyTo(p + 14);
    targetMac.copyTo(p + 18);
    targetIp.copyTo(p + 24);
}

std::unique_ptr<Layer> ArpLayer::parse(const LayerSpan& span)
{
    if (span.length < kHeaderLen || span.data()[4] != 6 || span.data()[5] != 4)
        return nullptr;
    LayerSpan s = span;
    s.length = kHeaderLen;
    return std::make_unique<ArpLayer>(s);
}

uint16_t ArpLayer::hardwareType() const { return rd16(data()); }
uint16_t ArpLayer::protocolType() const { return rd16(data() + 2); }
uint16_t ArpLayer::opcode() const { return rd16(data() + 6); }
void ArpLayer::setOpcode(uint16_t op) { wr16(data() + 6, op); }

std::string ArpLayer::toString() const
{
    if (opcode() == Request)
        return "ARP request, who has " + targetIp().toString() + "? Tell " + senderIp().toString();
    if (opcode() == Reply)
        return "ARP reply, " + senderIp().toString() + " is at " + senderMac().toString();
    return "ARP, opcode " + std::to_string(opcode());
}

}  // namespace wire
