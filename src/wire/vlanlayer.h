#pragma once
// One 802.1Q / 802.1ad tag: priority, DEI (CFI), VLAN ID and the type that follows.

#include "wire/layer.h"

namespace wire {

class VlanLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 4;

    // An EtherType of 0 is filled from the layer above by computeCalculateFields.
    VlanLayer(uint16_t vlanId, bool cfi, uint8_t priority, uint16_t etherType = 0);
    explicit VlanLayer(const LayerSpan& span) : Layer(span), typeSet_(true) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint16_t vlanId() const;
    bool cfi() const;
    uint8_t priority() const;
    uint16_t etherType() const;
    void setVlanId(uint16_t id);
    void setCfi(bool cfi);
    void setPriority(uint8_t priority);
    void setEtherType(uint16_t type);

    ProtocolType protocol() const override { return ProtocolType::Vlan; }
    size_t headerLen() const override { return kHeaderLen; }
    std::string toString() const override;
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<VlanLayer>(*this); }

protected:
    std::unique_ptr<Layer> parseNextLayer(const LayerSpan& rest) const override;

private:
    bool typeSet_ = false;
};

}  // namespace wire
