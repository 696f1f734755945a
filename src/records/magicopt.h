#pragma once
// A type-length-value option step value (DHCP options, IPv4 options, PPPoE
// tags). The step is added to the last (up to) four data bytes, big-endian.
// Nothing is ever written or read past `length`; input that does not fit
// the 256-byte data area is refused.

#include <cstdint>
#include <string>

#include "records/stepvalue.h"

class tMagicOpt : public tStepValue {
public:
    static constexpr size_t kImageSize = 288;
    static constexpr int kDataSize = 256;

    tMagicOpt();
    // More than 256 bytes (or a negative length) is refused: the option stays empty.
    tMagicOpt(unsigned short code, unsigned char const* bytes, int length);
    // Hex text as bytes, or the characters themselves; refused when it does not fit.
    tMagicOpt(unsigned short code, char const* text, bool hex);

    // Replaces the data; false (and no change) when it does not fit.
    bool setBytes(unsigned char const* bytes, int length);
    bool setText(char const* text, bool hex);
    // Switches between raw bytes and characters; false (no change) when the
    // hexadecimal text of the bytes would not fit.
    bool setHex(bool hex);

    // Writes user i's `length` bytes to out (when given); returns the length.
    unsigned At(int i, void* out = nullptr) const override;
    std::string str(int i) const;
    std::string toIpAddr(int offset) const;
    std::string toMacAddr(int offset) const;
    unsigned toInt(int offset) const;

    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path, unsigned short format = 0) const override;
    int itemCount(tTreeIndex const& path) const override;

    // DHCP message type names, shared with the DHCP record.
    static std::string dhcpTypeName(unsigned char type);

    void store(records::ImageWriter& w, size_t off) const;
    bool load(records::ImageReader& r, size_t off);
    bool operator==(tMagicOpt const& o) const;
    bool operator!=(tMagicOpt const& o) const { return !(*this == o); }

    unsigned short code;
    int length;
    unsigned char data[kDataSize];
    unsigned char hex;

private:
    int usable() const;  // length clamped to the data area
    std::string chars(int from) const;
    std::string codeRowText(int row) const;
    bool loadInto(records::ImageReader& r, size_t off);
};
