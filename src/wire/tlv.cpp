#include "wire/tlv.h"

#include <cstring>

#include "wire/bytes.h"

namespace wire {

TlvReader::TlvReader(const uint8_t* data, size_t length, TlvFormat format)
    : data_(data), length_(data ? length : 0), format_(format)
{
}

bool TlvReader::next(size_t& offset, TlvRecord& out, bool* isEnd, bool* bad) const
{
    if (isEnd)
        *isEnd = false;
    if (bad)
        *bad = false;
    while (offset < length_) {
        const uint8_t* p = data_ + offset;
        // One-byte records exist only with one-byte types.
        if (format_.typeSize == 1) {
            if (format_.endType >= 0 && p[0] == format_.endType) {
                if (isEnd)
                    *isEnd = true;
                return false;
            }
            if (format_.padType >= 0 && p[0] == format_.padType) {
                ++offset;
                continue;
            }
            if (format_.noopType >= 0 && p[0] == format_.noopType) {
                out = TlvRecord{p[0], nullptr, 0, offset, 1};
                ++offset;
                return true;
            }
        }
        const size_t hs = format_.headerSize();
        if (length_ - offset < hs) {
            if (bad)
                *bad = true;
            return false;
        }
        const uint16_t type = format_.typeSize == 2 ? rd16(p) : p[0];
        const size_t len = format_.lengthSize == 2 ? rd16(p + format_.typeSize) : p[format_.typeSize];
        size_t valueLen = len;
        if (format_.lengthCountsHeader) {
            if (len < hs) {
                if (bad)
                    *bad = true;
                return false;
            }
            valueLen = len - hs;
        }
        if (valueLen > length_ - offset - hs) {
            if (bad)
                *bad = true;
            return false;
        }
        out = TlvRecord{type, p + hs, valueLen, offset, hs + valueLen};
        offset += hs + valueLen;
        return true;
    }
    return false;
}

std::vector<TlvRecord> TlvReader::records() const
{
    std::vector<TlvRecord> out;
    size_t off = 0;
    TlvRecord r;
    while (next(off, r))
        out.push_back(r);
    return out;
}

TlvRecord TlvReader::find(uint16_t type) const
{
    size_t off = 0;
    TlvRecord r;
    while (next(off, r))
        if (r.type == type)
            return r;
    return TlvRecord{};
}

bool TlvReader::malformed() const
{
    size_t off = 0;
    TlvRecord r;
    bool end = false, bad = false;
    while (next(off, r, &end, &bad)) {
    }
    return bad;
}

size_t TlvReader::usedLength() const
{
    size_t off = 0;
    TlvRecord r;
    bool end = false, bad = false;
    while (next(off, r, &end, &bad)) {
    }
    if (bad)
        return off;
    return end ? off + 1 : off;
}

std::vector<uint8_t> TlvBuilder::build(const TlvFormat& format, uint16_t type, const uint8_t* value,
                                       size_t valueLength)
{
    const size_t hs = format.headerSize();
    const size_t lenField = format.lengthCountsHeader ? valueLength + hs : valueLength;
    const size_t maxField = format.lengthSize == 2 ? 0xFFFF : 0xFF;
    if (lenField > maxField || (format.typeSize == 1 && type > 0xFF))
        return {};
    std::vector<uint8_t> out(hs + valueLength);
    if (format.typeSize == 2)
        wr16(out.data(), type);
    else
        out[0] = uint8_t(type);
    if (format.lengthSize == 2)
        wr16(out.data() + format.typeSize, uint16_t(lenField));
    else
        out[format.typeSize] = uint8_t(lenField);
    if (valueLength)
        std::memcpy(out.data() + hs, value, valueLength);
    return out;
}

}  // namespace wire
