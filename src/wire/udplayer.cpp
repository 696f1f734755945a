#include "wire/udplayer.h"

#include <algorithm>

#include "wire/bytes.h"
#include "wire/ipv4layer.h"
#include "wire/parsers.h"

namespace wire {

UdpLayer::UdpLayer(uint16_t srcPort, uint16_t dstPort) : Layer(kHeaderLen)
{
    setSrcPort(srcPort);
    setDstPort(dstPort);
}

std::unique_ptr<Layer> UdpLayer::parse(const LayerSpan& span)
{
    if (span.length < kHeaderLen)
        return nullptr;
    const size_t len = rd16(span.data() + 4);
    LayerSpan s = span;
    if (len >= kHeaderLen && len < span.length)
        s.length = len;
    return std::make_unique<UdpLayer>(s);
}

uint16_t UdpLayer::srcPort() const { return rd16(data()); }
uint16_t UdpLayer::dstPort() const { return rd16(data() + 2); }
uint16_t UdpLayer::length() const { return rd16(data() + 4); }
uint16_t UdpLayer::checksum() const { return rd16(data() + 6); }
void UdpLayer::setSrcPort(uint16_t port) { wr16(data(), port); }
void UdpLayer::setDstPort(uint16_t port) { wr16(data() + 2, port); }

uint16_t UdpLayer::calculateChecksum() const
{
    const Layer* below = prevLayer();
    if (!below || below->protocol() != ProtocolType::IPv4)
        return 0;
    const auto* ip = static_cast<const IPv4Layer*>(below);
    uint8_t pseudo[12];
    ip->srcIp().copyTo(pseudo);
    ip->dstIp().copyTo(pseudo + 4);
    pseudo[8] = 0;
    pseudo[9] = 17;
    wr16(pseudo + 10, uint16_t(dataLen()));
    uint32_t sum = checksumAdd(pseudo, sizeof pseudo);
    // The checksum field itself counts as zero.
    sum = checksumAdd(data(), 6, sum);
    sum = checksumAdd(data() + 8, dataLen() - 8, sum);
    const uint16_t c = checksumFinish(sum);
    return c == 0 ? 0xFFFF : c;
}

std::string UdpLayer::toString() const
{
    return "UDP, Src port: " + std::to_string(srcPort()) + ", Dst port: " + std::to_string(dstPort());
}

void UdpLayer::computeCalculateFields()
{
    wr16(data() + 4, uint16_t(std::min<size_t>(dataLen(), 0xFFFF)));
    wr16(data() + 6, calculateChecksum());
}

std::unique_ptr<Layer> UdpLayer::parseNextLayer(const LayerSpan& rest) const
{
    return parseByUdpPorts(srcPort(), dstPort(), rest);
}

}  // namespace wire
