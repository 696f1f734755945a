#pragma once
// IGMP messages: version 1 and 2 (eight bytes), the version 3 query with its
// source list, and the version 3 report with its group records. Counts read
// from the wire are never trusted past the bytes that are there.

#include <vector>

#include "wire/ipv4address.h"
#include "wire/layer.h"

namespace wire {

enum IgmpType : uint8_t {
    IgmpMembershipQuery = 0x11,
    IgmpV1Report = 0x12,
    IgmpV2Report = 0x16,
    IgmpLeaveGroup = 0x17,
    IgmpV3Report = 0x22,
};

// What all IGMP layers share: type, checksum over the whole message.
class IgmpLayer : public Layer {
public:
    uint8_t type() const { return data()[0]; }
    void setType(uint8_t t) { data()[0] = t; }
    uint16_t checksum() const;
    uint16_t calculateChecksum() const;

    size_t headerLen() const override { return dataLen(); }
    void computeCalculateFields() override;

    // The layer for an IGMP message, or null when the type or size is unknown.
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

protected:
    using Layer::Layer;
};

// Eight-byte message with a group address (versions 1 and 2).
class IgmpV1Layer : public IgmpLayer {
public:
    static constexpr size_t kLen = 8;
    explicit IgmpV1Layer(uint8_t type, const IPv4Address& group = IPv4Address());
    explicit IgmpV1Layer(const LayerSpan& span) : IgmpLayer(span) {}

    IPv4Address groupAddress() const { return IPv4Address(data() + 4); }
    void setGroupAddress(const IPv4Address& a) { a.copyTo(data() + 4); }

    ProtocolType protocol() const override { return ProtocolType::IgmpV1; }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<IgmpV1Layer>(*this); }
};

class IgmpV2Layer : public IgmpLayer {
public:
    static constexpr size_t kLen = 8;
    IgmpV2Layer(uint8_t type, const IPv4Address& group, uint8_t maxResponseTime);
    explicit IgmpV2Layer(const LayerSpan& span) : IgmpLayer(span) {}

    uint8_t maxResponseTime() const { return data()[1]; }
    void setMaxResponseTime(uint8_t v) { data()[1] = v; }
    IPv4Address groupAddress() const { return IPv4Address(data() + 4); }
    void setGroupAddress(const IPv4Address& a) { a.copyTo(data() + 4); }

    ProtocolType protocol() const override { return ProtocolType::IgmpV2; }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<IgmpV2Layer>(*this); }
};

class IgmpV3QueryLayer : public IgmpLayer {
public:
    static constexpr size_t kFixedLen = 12;
    // sqrv: the byte after the group address (S flag 0x08, QRV in the low three bits).
    IgmpV3QueryLayer(const IPv4Address& group, uint8_t maxResponseCode, uint8_t sqrv);
    explicit IgmpV3QueryLayer(const LayerSpan& span) : IgmpLayer(span) {}

    uint8_t maxResponseCode() const { return data()[1]; }
    IPv4Address groupAddress() const { return IPv4Address(data() + 4); }
    uint8_t sqrv() const { return data()[8]; }
    bool suppressFlag() const { return (data()[8] & 0x08) != 0; }
    uint8_t qrv() const { return data()[8] & 0x07; }
    uint8_t qqic() const { return data()[9]; }
    // The count field as sent; sources() gives only those actually present.
    uint16_t sourceCount() const;
    std::vector<IPv4Address> sources() const;
    void setGroupAddress(const IPv4Address& a) { a.copyTo(data() + 4); }
    void setSqrv(uint8_t v) { data()[8] = v; }
    void setQqic(uint8_t v) { data()[9] = v; }
    // False once the count field is full.
    bool addSource(const IPv4Address& source);

    ProtocolType protocol() const override { return ProtocolType::IgmpV3; }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<IgmpV3QueryLayer>(*this); }
};

struct IgmpGroupRecord {
    uint8_t recordType = 0;
    IPv4Address group;
    std::vector<IPv4Address> sources;
    std::vector<uint8_t> auxData;
};

class IgmpV3ReportLayer : public IgmpLayer {
public:
    static constexpr size_t kFixedLen = 8;
    IgmpV3ReportLayer();
    explicit IgmpV3ReportLayer(const LayerSpan& span) : IgmpLayer(span) {}

    // The count field as sent; groupRecords() gives only the whole records present.
    uint16_t groupRecordCount() const;
    std::vector<IgmpGroupRecord> groupRecords() const;
    // False once the count field (or a record's source count) would overflow.
    bool addGroupRecord(uint8_t recordType, const IPv4Address& group,
                        const std::vector<IPv4Address>& sources = {});

    ProtocolType protocol() const override { return ProtocolType::IgmpV3; }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<IgmpV3ReportLayer>(*this); }
};

}  // namespace wire
