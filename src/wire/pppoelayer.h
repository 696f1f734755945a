#pragma once
// PPPoE (RFC 2516): the discovery stage with its tags, and the session stage
// carrying one PPP frame. The PPP frame's own layer is not built in here:
// code outside registers a parser for a PPP protocol number, and a frame of
// an unregistered protocol stays a generic payload it can wrap.

#include <vector>

#include "wire/layer.h"
#include "wire/tlv.h"

namespace wire {

enum PppoeCode : uint8_t {
    PppoeSessionData = 0x00,
    PppoePado = 0x07,
    PppoePadi = 0x09,
    PppoePadr = 0x19,
    PppoePads = 0x65,
    PppoePadt = 0xA7,
};

enum PppoeTagType : uint16_t {
    PppoeTagEndOfList = 0x0000,
    PppoeTagServiceName = 0x0101,
    PppoeTagAcName = 0x0102,
    PppoeTagHostUniq = 0x0103,
    PppoeTagAcCookie = 0x0104,
    PppoeTagVendorSpecific = 0x0105,
    PppoeTagRelaySessionId = 0x0110,
    PppoeTagServiceNameError = 0x0201,
    PppoeTagAcSystemError = 0x0202,
    PppoeTagGenericError = 0x0203,
};

// The six-byte header both stages share.
class PppoeLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 6;

    uint8_t version() const { return data()[0] >> 4; }
    uint8_t type() const { return data()[0] & 0x0F; }
    uint8_t code() const { return data()[1]; }
    uint16_t sessionId() const;
    uint16_t payloadLength() const;  // as sent
    void setVersion(uint8_t v) { data()[0] = uint8_t((v << 4) | (data()[0] & 0x0F)); }
    void setType(uint8_t t) { data()[0] = uint8_t((data()[0] & 0xF0) | (t & 0x0F)); }
    void setCode(uint8_t c) { data()[1] = c; }
    void setSessionId(uint16_t id);

    // The payload length field from the bytes that follow the header.
    void computeCalculateFields() override;

protected:
    PppoeLayer(size_t length, uint8_t version, uint8_t type, uint8_t code, uint16_t sessionId);
    explicit PppoeLayer(const LayerSpan& span) : Layer(span) {}
    // Header there, version and type 1; trimmed to the payload length when it fits.
    static bool fitSpan(const LayerSpan& span, size_t minLen, LayerSpan& out);
};

class PppoeDiscoveryLayer : public PppoeLayer {
public:
    PppoeDiscoveryLayer(uint8_t code, uint16_t sessionId, uint8_t version = 1, uint8_t type = 1);
    explicit PppoeDiscoveryLayer(const LayerSpan& span) : PppoeLayer(span) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    // Tags in order; a tag that runs past the end stops the list.
    std::vector<TlvRecord> tags() const;
    TlvRecord getTag(uint16_t tagType) const;
    size_t tagCount() const { return tags().size(); }
    // Appends a tag. False when the value does not fit a tag.
    bool addTag(uint16_t tagType, const uint8_t* value, size_t length);
    bool addTag(uint16_t tagType, const std::vector<uint8_t>& value)
    {
        return addTag(tagType, value.data(), value.size());
    }

    ProtocolType protocol() const override { return ProtocolType::PppoeDiscovery; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<PppoeDiscoveryLayer>(*this); }
};

class PppoeSessionLayer : public PppoeLayer {
public:
    static constexpr size_t kHeaderWithProtocolLen = 8;
    // Builds the layer for a PPP frame carried in a session, or returns null to
    // leave the bytes a generic payload.
    using PppParser = std::unique_ptr<Layer> (*)(const LayerSpan& span);

    // Code 0. A PPP protocol of 0 is filled from the layer above when it is IPv4.
    PppoeSessionLayer(uint16_t sessionId, uint16_t pppProtocol, uint8_t version = 1, uint8_t type = 1);
    explicit PppoeSessionLayer(const LayerSpan& span) : PppoeLayer(span) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint16_t pppProtocol() const;
    void setPppProtocol(uint16_t protocol);

    // Installs (or, with null, removes) the parser for one PPP protocol number.
    // Meant for start-up; safe against parsing on other threads.
    static void registerPppParser(uint16_t pppProtocol, PppParser parser);

    ProtocolType protocol() const override { return ProtocolType::PppoeSession; }
    size_t headerLen() const override { return kHeaderWithProtocolLen; }
    std::string toString() const override;
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<PppoeSessionLayer>(*this); }

protected:
    std::unique_ptr<Layer> parseNextLayer(const LayerSpan& rest) const override;
};

}  // namespace wire
