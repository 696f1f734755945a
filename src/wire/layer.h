#pragma once
// A layer is a view into its packet's one byte buffer, kept as an offset and a
// length so that the buffer may grow while a packet is built. A layer made on
// its own (not yet added to a packet) holds its bytes itself until it is added.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wire {

class Packet;

enum class ProtocolType : uint32_t {
    Unknown = 0,
    Ethernet,
    Vlan,
    Arp,
    IPv4,
    Udp,
    Icmp,
    IgmpV1,
    IgmpV2,
    IgmpV3,
    Dhcp,
    Dns,
    HttpRequest,
    PppoeDiscovery,
    PppoeSession,
    Payload,
    // Layer kinds defined outside this library number themselves from here.
    FirstCustom = 0x1000,
};

const char* protocolName(ProtocolType type);
inline bool isIgmp(ProtocolType t)
{
    return t == ProtocolType::IgmpV1 || t == ProtocolType::IgmpV2 || t == ProtocolType::IgmpV3;
}
inline bool isPppoe(ProtocolType t)
{
    return t == ProtocolType::PppoeDiscovery || t == ProtocolType::PppoeSession;
}

// Where a parsed layer lies: the bytes [offset, offset + length) of the packet.
struct LayerSpan {
    Packet* packet = nullptr;
    size_t offset = 0;
    size_t length = 0;
    const uint8_t* data() const;
};

class Layer {
public:
    virtual ~Layer()
    {
        if (own_)
            releaseOwn();
    }

    // Layers are made and dropped for every frame: they come from a per-thread pool.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    virtual ProtocolType protocol() const = 0;
    // Bytes of this layer's own header; never more than dataLen().
    virtual size_t headerLen() const = 0;
    virtual std::string toString() const = 0;
    // Fills lengths, checksums and next-protocol fields this layer owns.
    virtual void computeCalculateFields() {}
    // A copy that owns its bytes and belongs to no packet.
    virtual std::unique_ptr<Layer> clone() const = 0;

    // The layer's bytes: its header and everything it carries.
    const uint8_t* data() const;
    uint8_t* data();
    size_t dataLen() const { return length_; }
    const uint8_t* payload() const { return data() + headerLen(); }
    size_t payloadLen() const { return length_ - headerLen(); }
    std::vector<uint8_t> bytes() const;
    std::vector<uint8_t> headerBytes() const;

    Packet* packet() const { return packet_; }
    bool isAttached() const { return packet_ != nullptr; }
    size_t offsetInPacket() const { return offset_; }
    Layer* nextLayer() const;
    Layer* prevLayer() const;

protected:
    explicit Layer(size_t length);               // zero-filled, owned
    Layer(const uint8_t* data, size_t length);  // copied, owned
    explicit Layer(const LayerSpan& span)         // a view into a packet
        : packet_(span.packet), offset_(span.offset), length_(span.length)
    {
    }
    Layer(const Layer& other);
    Layer& operator=(const Layer&) = delete;

    // Grows or shrinks the layer at `at` (an offset within it); new bytes are zero.
    // In a packet, the layers below that contain the spot grow with it.
    void insertBytes(size_t at, size_t count);
    void removeBytes(size_t at, size_t count);
    void insertBytes(size_t at, const uint8_t* bytes, size_t count);

    // The layer carried in [headerLen(), dataLen()), or null to let the packet
    // keep the rest as a generic payload. Only called with a non-empty rest.
    virtual std::unique_ptr<Layer> parseNextLayer(const LayerSpan& rest) const { return nullptr; }

private:
    friend class Packet;
    Packet* packet_ = nullptr;
    size_t offset_ = 0;
    size_t length_ = 0;
    size_t index_ = 0;
    // The bytes of a layer in no packet (length_ of them), from the pool.
    uint8_t* own_ = nullptr;
    size_t ownCap_ = 0;
    void reserveOwn(size_t n);
    void releaseOwn() noexcept;
};

// Generic bytes: what no parser claimed, or data a caller adds as it stands.
class PayloadLayer : public Layer {
public:
    PayloadLayer(const uint8_t* data, size_t length) : Layer(data, length) {}
    explicit PayloadLayer(const std::vector<uint8_t>& data) : Layer(data.data(), data.size()) {}
    explicit PayloadLayer(const std::string& text)
        : Layer(reinterpret_cast<const uint8_t*>(text.data()), text.size())
    {
    }
    explicit PayloadLayer(const LayerSpan& span) : Layer(span) {}

    ProtocolType protocol() const override { return ProtocolType::Payload; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<PayloadLayer>(*this); }
};

}  // namespace wire
