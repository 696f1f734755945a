#include "wire/icmplayer.h"

#include <cstring>

#include "wire/bytes.h"

namespace wire {

IcmpLayer::IcmpLayer(uint8_t type, uint8_t code) : Layer(kHeaderLen)
{
    data()[0] = type;
    data()[1] = code;
}

IcmpLayer::IcmpLayer(uint8_t type, uint16_t id, uint16_t sequence, uint64_t timestamp,
                     const std::vector<uint8_t>& bytes)
    : Layer(kHeaderLen + kTimestampLen + bytes.size())
{
    uint8_t* p = data();
    p[0] = type;
    wr16(p + 4, id);
    wr16(p + 6, sequence);
    for (size_t i = 0; i < kTimestampLen; ++i)
        p[kHeaderLen + i] = uint8_t(timestamp >> (8 * i));
    if (!bytes.empty())
        std::memcpy(p + kHeaderLen + kTimestampLen, bytes.data(), bytes.size());
}

std::unique_ptr<Layer> IcmpLayer::parse(const LayerSpan& span)
{
    if (span.length < kHeaderLen)
        return nullptr;
    return std::make_unique<IcmpLayer>(span);
}

uint16_t IcmpLayer::checksum() const { return rd16(data() + 2); }
uint16_t IcmpLayer::echoId() const { return rd16(data() + 4); }
uint16_t IcmpLayer::echoSequence() const { return rd16(data() + 6); }

uint64_t IcmpLayer::echoTimestamp() const
{
    if (dataLen() < kHeaderLen + kTimestampLen)
        return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < kTimestampLen; ++i)
        v |= uint64_t(data()[kHeaderLen + i]) << (8 * i);
    return v;
}

std::vector<uint8_t> IcmpLayer::echoData() const
{
    const size_t start = kHeaderLen + kTimestampLen;
    if (dataLen() <= start)
        return {};
    return std::vector<uint8_t>(data() + start, data() + dataLen());
}

uint16_t IcmpLayer::calculateChecksum() const
{
    uint32_t sum = checksumAdd(data(), 2);
    sum = checksumAdd(data() + 4, dataLen() - 4, sum);
    return checksumFinish(sum);
}

std::string IcmpLayer::toString() const
{
    std::string s = "ICMP, ";
    if (isEchoRequest())
        s += "echo request";
    else if (isEchoReply())
        s += "echo reply";
    else
        s += "type " + std::to_string(type()) + " code " + std::to_string(code());
    if (isEchoRequest() || isEchoReply())
        s += ", id " + std::to_string(echoId()) + ", seq " + std::to_string(echoSequence());
    return s;
}

void IcmpLayer::computeCalculateFields() { wr16(data() + 2, calculateChecksum()); }

}  // namespace wire
