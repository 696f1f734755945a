#include "wire/igmplayer.h"

#include <cstdio>

#include "wire/bytes.h"

namespace wire {

uint16_t IgmpLayer::checksum() const { return rd16(data() + 2); }

uint16_t IgmpLayer::calculateChecksum() const
{
    uint32_t sum = checksumAdd(data(), 2);
    sum = checksumAdd(data() + 4, dataLen() - 4, sum);
    return checksumFinish(sum);
}

void IgmpLayer::computeCalculateFields() { wr16(data() + 2, calculateChecksum()); }

std::unique_ptr<Layer> IgmpLayer::parse(const LayerSpan& span)
{
    if (span.length < 8)
        return nullptr;
    const uint8_t* p = span.data();
    switch (p[0]) {
    case IgmpMembershipQuery:
        // RFC 3376 7.1: eight bytes is v1 (no max response time) or v2; 12 or more is v3.
        if (span.length >= IgmpV3QueryLayer::kFixedLen)
            return std::make_unique<IgmpV3QueryLayer>(span);
        if (p[1] == 0)
            return std::make_unique<IgmpV1Layer>(span);
        return std::make_unique<IgmpV2Layer>(span);
    case IgmpV1Report:
        return std::make_unique<IgmpV1Layer>(span);
    case IgmpV2Report:
    case IgmpLeaveGroup:
        return std::make_unique<IgmpV2Layer>(span);
    case IgmpV3Report:
        return std::make_unique<IgmpV3ReportLayer>(span);
    default:
        return nullptr;
    }
}

static std::string hex2(uint8_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

IgmpV1Layer::IgmpV1Layer(uint8_t type, const IPv4Address& group) : IgmpLayer(size_t(kLen))
{
    data()[0] = type;
    setGroupAddress(group);
}

std::string IgmpV1Layer::toString() const
{
    return "IGMPv1, type " + hex2(type()) + ", group " + groupAddress().toString();
}

IgmpV2Layer::IgmpV2Layer(uint8_t type, const IPv4Address& group, uint8_t maxResponseTime)
    : IgmpLayer(size_t(kLen))
{
    data()[0] = type;
    data()[1] = maxResponseTime;
    setGroupAddress(group);
}

std::string IgmpV2Layer::toString() const
{
    return "IGMPv2, type " + hex2(type()) + ", group " + groupAddress().toString();
}

IgmpV3QueryLayer::IgmpV3QueryLayer(const IPv4Address& group, uint8_t maxResponseCode, uint8_t sqrv)
    : IgmpLayer(size_t(kFixedLen))
{
    data()[0] = IgmpMembershipQuery;
    data()[1] = maxResponseCode;
    setGroupAddress(group);
    data()[8] = sqrv;
}

uint16_t IgmpV3QueryLayer::sourceCount() const { return rd16(data() + 10); }

std::vector<IPv4Address> IgmpV3QueryLayer::sources() const
{
    std::vector<IPv4Address> out;
    const size_t present = (dataLen() - kFixedLen) / 4;
    const size_t n = std::min<size_t>(sourceCount(), present);
    for (size_t i = 0; i < n; ++i)
        out.emplace_back(data() + kFixedLen + 4 * i);
    return out;
}

bool IgmpV3QueryLayer::addSource(const IPv4Address& source)
{
    const uint16_t n = sourceCount();
    if (n == 0xFFFF)
        return false;
    const size_t at = kFixedLen + 4 * size_t(n);
    if (at > dataLen())
        return false;  // the count already claims more than is here
    insertBytes(at, source.bytes(), 4);
    wr16(data() + 10, uint16_t(n + 1));
    return true;
}

std::string IgmpV3QueryLayer::toString() const
{
    return "IGMPv3 query, group " + groupAddress().toString() + ", " + std::to_string(sourceCount()) +
           " sources";
}

IgmpV3ReportLayer::IgmpV3ReportLayer() : IgmpLayer(size_t(kFixedLen)) { data()[0] = IgmpV3Report; }

uint16_t IgmpV3ReportLayer::groupRecordCount() const { return rd16(data() + 6); }

std::vector<IgmpGroupRecord> IgmpV3ReportLayer::groupRecords() const
{
    std::vector<IgmpGroupRecord> out;
    size_t off = kFixedLen;
    const size_t len = dataLen();
    for (uint16_t i = 0; i < groupRecordCount(); ++i) {
        if (len - off < 8)
            break;
        const uint8_t* r = data() + off;
        const size_t nsrc = rd16(r + 2);
        const size_t aux = size_t(r[1]) * 4;
        const size_t size = 8 + nsrc * 4 + aux;
        if (size > len - off)
            break;
        IgmpGroupRecord rec;
        rec.recordType = r[0];
        rec.group = IPv4Address(r + 4);
        for (size_t k = 0; k < nsrc; ++k)
            rec.sources.emplace_back(r + 8 + 4 * k);
        rec.auxData.assign(r + 8 + nsrc * 4, r + size);
        out.push_back(std::move(rec));
        off += size;
    }
    return out;
}

bool IgmpV3ReportLayer::addGroupRecord(uint8_t recordType, const IPv4Address& group,
                                       const std::vector<IPv4Address>& sources)
{
    const uint16_t n = groupRecordCount();
    if (n == 0xFFFF || sources.size() > 0xFFFF)
        return false;
    // Records go after the last whole record; a count that claims more refuses.
    const auto records = groupRecords();
    if (records.size() != n)
        return false;
    size_t at = kFixedLen;
    for (const auto& r : records)
        at += 8 + 4 * r.sources.size() + r.auxData.size();
    std::vector<uint8_t> rec(8 + 4 * sources.size(), 0);
    rec[0] = recordType;
    wr16(rec.data() + 2, uint16_t(sources.size()));
    group.copyTo(rec.data() + 4);
    for (size_t k = 0; k < sources.size(); ++k)
        sources[k].copyTo(rec.data() + 8 + 4 * k);
    insertBytes(at, rec.data(), rec.size());
    wr16(data() + 6, uint16_t(n + 1));
    return true;
}

std::string IgmpV3ReportLayer::toString() const
{
    return "IGMPv3 report, " + std::to_string(groupRecordCount()) + " group records";
}

}  // namespace wire
