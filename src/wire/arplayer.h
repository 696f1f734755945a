#pragma once
// ARP for IPv4 over Ethernet: hardware type 1, protocol 0x0800, sizes 6 and 4.

#include "wire/ipv4address.h"
#include "wire/layer.h"
#include "wire/macaddress.h"

namespace wire {

class ArpLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 28;
    enum Opcode : uint16_t { Request = 1, Reply = 2 };

    ArpLayer(uint16_t opcode, const MacAddress& senderMac, const MacAddress& targetMac,
             const IPv4Address& senderIp, const IPv4Address& targetIp);
    explicit ArpLayer(const LayerSpan& span) : Layer(span) {}
    // Null unless 28 bytes with address sizes 6 and 4; trimmed to 28 (padding dropped).
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint16_t hardwareType() const;
    uint16_t protocolType() const;
    uint8_t hardwareSize() const { return data()[4]; }
    uint8_t protocolSize() const { return data()[5]; }
    uint16_t opcode() const;
    MacAddress senderMac() const { return MacAddress(data() + 8); }
    IPv4Address senderIp() const { return IPv4Address(data() + 14); }
    MacAddress targetMac() const { return MacAddress(data() + 18); }
    IPv4Address targetIp() const { return IPv4Address(data() + 24); }
    void setOpcode(uint16_t op);

    ProtocolType protocol() const override { return ProtocolType::Arp; }
    size_t headerLen() const override { return dataLen() < kHeaderLen ? dataLen() : kHeaderLen; }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<ArpLayer>(*this); }
};

}  // namespace wire
