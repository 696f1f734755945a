#pragma once
// Type-length-value records as DHCP options, PPPoE tags, IPv4 options and PPP
// options lay them out. The reader never trusts a length: a record that would
// run past the end stops the walk and marks the area malformed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

struct TlvFormat {
    uint8_t typeSize = 1;            // 1 or 2 bytes, big-endian
    uint8_t lengthSize = 1;          // 1 or 2 bytes, big-endian
    bool lengthCountsHeader = false;  // the length covers type and length bytes too
    int padType = -1;                 // a one-byte record without length (skipped), or -1
    int endType = -1;                 // a one-byte record that ends the list, or -1
    int noopType = -1;                // a one-byte record without length that is reported, or -1

    static TlvFormat dhcpOptions() { return {1, 1, false, 0, 255, -1}; }
    static TlvFormat pppoeTags() { return {2, 2, false, -1, -1, -1}; }
    static TlvFormat ipv4Options() { return {1, 1, true, -1, 0, 1}; }
    static TlvFormat pppOptions() { return {1, 1, true, -1, -1, -1}; }

    size_t headerSize() const { return size_t(typeSize) + lengthSize; }
};

// One record, a view into the bytes it was read from.
struct TlvRecord {
    uint16_t type = 0;
    const uint8_t* value = nullptr;
    size_t valueLength = 0;
    size_t offset = 0;       // of the record's first byte within the walked area
    size_t totalLength = 0;  // type, length and value bytes
};

class TlvReader {
public:
    TlvReader(const uint8_t* data, size_t length, TlvFormat format);

    // Every record up to the end record, the end of the area or the first malformed one.
    std::vector<TlvRecord> records() const;
    // The first record of that type, or a record with a null value and totalLength 0.
    TlvRecord find(uint16_t type) const;
    bool contains(uint16_t type) const { return find(type).totalLength != 0; }
    size_t count() const { return records().size(); }
    // True when a record ran past the end of the area.
    bool malformed() const;
    // Bytes used by the records, the end record included (where the next record would go).
    size_t usedLength() const;

    // Step one record from `offset`; false at the end, on the end record or when malformed.
    bool next(size_t& offset, TlvRecord& out, bool* isEnd = nullptr, bool* bad = nullptr) const;

private:
    const uint8_t* data_;
    size_t length_;
    TlvFormat format_;
};

class TlvBuilder {
public:
    // The bytes of one record; an empty vector when the value does not fit the length field.
    static std::vector<uint8_t> build(const TlvFormat& format, uint16_t type, const uint8_t* value,
                                      size_t valueLength);
    static std::vector<uint8_t> build(const TlvFormat& format, uint16_t type,
                                      const std::vector<uint8_t>& value)
    {
        return build(format, type, value.data(), value.size());
    }
};

}  // namespace wire
