#pragma once
// IPv4 header with options. Options are padded with end-of-list to a multiple
// of four bytes; the header holds at most 40 bytes of them.

#include <vector>

#include "wire/ipv4address.h"
#include "wire/layer.h"
#include "wire/tlv.h"

namespace wire {

class IPv4Layer : public Layer {
public:
    static constexpr size_t kMinHeaderLen = 20;
    static constexpr size_t kMaxOptionsLen = 40;

    // Version 4, header length 20, TTL 64. The protocol is filled from the layer
    // above by computeCalculateFields unless set with setProtocol.
    IPv4Layer(const IPv4Address& src, const IPv4Address& dst);
    explicit IPv4Layer(const LayerSpan& span) : Layer(span), protocolSet_(true) {}
    // Null unless version 4, a header length of 20..60 within the bytes, and a
    // total length of at least the header; the span is trimmed to the total length.
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint8_t version() const { return data()[0] >> 4; }
    uint8_t ihl() const { return data()[0] & 0x0F; }
    uint8_t tos() const { return data()[1]; }
    uint16_t totalLength() const;
    uint16_t identification() const;
    uint16_t flagsAndFragment() const;  // the raw 16-bit field
    uint8_t flags() const { return uint8_t(flagsAndFragment() >> 13); }
    uint16_t fragmentOffset() const { return flagsAndFragment() & 0x1FFF; }  // in 8-byte units
    uint8_t ttl() const { return data()[8]; }
    uint8_t ipProtocol() const { return data()[9]; }
    uint16_t headerChecksum() const;
    IPv4Address srcIp() const { return IPv4Address(data() + 12); }
    IPv4Address dstIp() const { return IPv4Address(data() + 16); }

    void setTos(uint8_t tos) { data()[1] = tos; }
    void setIdentification(uint16_t id);
    void setFlagsAndFragment(uint16_t value);
    void setTtl(uint8_t ttl) { data()[8] = ttl; }
    void setProtocol(uint8_t protocol);
    void setSrcIp(const IPv4Address& a) { a.copyTo(data() + 12); }
    void setDstIp(const IPv4Address& a) { a.copyTo(data() + 16); }

    // Appends an option of that type carrying `value` (type and length bytes are
    // added; type 1, no-operation, is one byte and takes no value). False, and
    // nothing changes, when the options would exceed 40 bytes or the type is 0.
    bool addOption(uint8_t type, const uint8_t* value, size_t length);
    bool addOption(uint8_t type, const std::vector<uint8_t>& value)
    {
        return addOption(type, value.data(), value.size());
    }
    // Options in order up to end-of-list; views valid until the packet changes.
    std::vector<TlvRecord> options() const;
    TlvRecord getOption(uint8_t type) const;
    size_t optionCount() const { return options().size(); }

    ProtocolType protocol() const override { return ProtocolType::IPv4; }
    size_t headerLen() const override;
    std::string toString() const override;
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<IPv4Layer>(*this); }

protected:
    std::unique_ptr<Layer> parseNextLayer(const LayerSpan& rest) const override;

private:
    TlvReader optionReader() const;
    bool protocolSet_ = false;
};

}  // namespace wire
