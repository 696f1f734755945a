#pragma once
// ICMP. Echo request and reply carry an identifier, a sequence number, an
// 8-byte time stamp and then data. The time stamp is written little-endian,
// the way a PC keeps a time value in memory, which is how analysers look for it.

#include <vector>

#include "wire/layer.h"

namespace wire {

class IcmpLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 8;
    static constexpr size_t kTimestampLen = 8;
    enum Type : uint8_t { EchoReply = 0, DestinationUnreachable = 3, EchoRequest = 8, TimeExceeded = 11 };

    // Any message: type and code, the other four header bytes zero.
    IcmpLayer(uint8_t type, uint8_t code);
    // An echo request or reply.
    IcmpLayer(uint8_t type, uint16_t id, uint16_t sequence, uint64_t timestamp,
              const std::vector<uint8_t>& data);
    explicit IcmpLayer(const LayerSpan& span) : Layer(span) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint8_t type() const { return data()[0]; }
    uint8_t code() const { return data()[1]; }
    uint16_t checksum() const;
    bool isEchoRequest() const { return type() == EchoRequest; }
    bool isEchoReply() const { return type() == EchoReply; }
    uint16_t echoId() const;
    uint16_t echoSequence() const;
    // 0 when the message is too short to carry one.
    uint64_t echoTimestamp() const;
    // The data after the time stamp.
    std::vector<uint8_t> echoData() const;
    void setType(uint8_t type) { data()[0] = type; }
    void setCode(uint8_t code) { data()[1] = code; }
    uint16_t calculateChecksum() const;

    ProtocolType protocol() const override { return ProtocolType::Icmp; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override;
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<IcmpLayer>(*this); }
};

}  // namespace wire
