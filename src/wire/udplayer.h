#pragma once
// UDP header; the checksum covers the IPv4 pseudo-header of the layer below.

#include "wire/layer.h"

namespace wire {

class UdpLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 8;

    UdpLayer(uint16_t srcPort, uint16_t dstPort);
    explicit UdpLayer(const LayerSpan& span) : Layer(span) {}
    // Null when shorter than the header; trimmed to the length field when that is sane.
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint16_t srcPort() const;
    uint16_t dstPort() const;
    uint16_t length() const;
    uint16_t checksum() const;
    void setSrcPort(uint16_t port);
    void setDstPort(uint16_t port);
    // The checksum this datagram should carry (0xFFFF in place of a computed 0);
    // 0 when there is no IPv4 layer below to take the pseudo-header from.
    uint16_t calculateChecksum() const;

    ProtocolType protocol() const override { return ProtocolType::Udp; }
    size_t headerLen() const override { return kHeaderLen; }
    std::string toString() const override;
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<UdpLayer>(*this); }

protected:
    std::unique_ptr<Layer> parseNextLayer(const LayerSpan& rest) const override;
};

}  // namespace wire
