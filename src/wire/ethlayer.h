#pragma once
// Ethernet II header: destination, source, EtherType.

#include "wire/layer.h"
#include "wire/macaddress.h"

namespace wire {

class EthLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 14;

    // An EtherType of 0 is filled from the layer above by computeCalculateFields;
    // any other value is kept as set (an outer 0x88A8 tag, for example).
    EthLayer(const MacAddress& src, const MacAddress& dst, uint16_t etherType = 0);
    explicit EthLayer(const LayerSpan& span) : Layer(span), typeSet_(true) {}
    // Null when the bytes are too short for the header.
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    MacAddress dstMac() const { return MacAddress(data()); }
    MacAddress srcMac() const { return MacAddress(data() + 6); }
    uint16_t etherType() const;
    void setDstMac(const MacAddress& mac) { mac.copyTo(data()); }
    void setSrcMac(const MacAddress& mac) { mac.copyTo(data() + 6); }
    void setEtherType(uint16_t type);

    ProtocolType protocol() const override { return ProtocolType::Ethernet; }
    size_t headerLen() const override { return kHeaderLen; }
    std::string toString() const override;
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<EthLayer>(*this); }

protected:
    std::unique_ptr<Layer> parseNextLayer(const LayerSpan& rest) const override;

private:
    bool typeSet_ = false;
};

}  // namespace wire
