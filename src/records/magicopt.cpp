#include "records/magicopt.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "records/image.h"
#include "records/textutil.h"

tMagicOpt::tMagicOpt() : code(0), length(0), hex(1) { std::memset(data, 0, sizeof data); }

tMagicOpt::tMagicOpt(unsigned short code, unsigned char const* bytes, int length) : tMagicOpt() {
    this->code = code;
    setBytes(bytes, length);
}

tMagicOpt::tMagicOpt(unsigned short code, char const* text, bool hex) : tMagicOpt() {
    this->code = code;
    this->hex = hex ? 1 : 0;
    setText(text, hex);
}

bool tMagicOpt::setBytes(unsigned char const* bytes, int len) {
    if (len < 0 || len > kDataSize || (len > 0 && !bytes)) return false;
    std::memset(data, 0, sizeof data);
    if (len > 0) std::memcpy(data, bytes, static_cast<size_t>(len));
    length = len;
    bool printable = true;
    for (int i = 0; i < len; ++i)
        if (!std::isprint(data[i])) printable = false;
    hex = printable ? 0 : 1;
    return true;
}

bool tMagicOpt::setText(char const* text, bool asHex) {
    if (!text) text = "";
    unsigned char buf[kDataSize];
    int n;
    if (asHex) {
        n = records::parseHex(text, buf, sizeof buf);
        if (n < 0) return false;
    } else {
        size_t len = std::strlen(text);
        if (len >= static_cast<size_t>(kDataSize)) return false;  // room for the terminator
        n = static_cast<int>(len);
        std::memcpy(buf, text, len);
    }
    std::memset(data, 0, sizeof data);
    std::memcpy(data, buf, static_cast<size_t>(n));
    length = n;
    hex = asHex ? 1 : 0;
    return true;
}

int tMagicOpt::usable() const {
    if (length < 0) return 0;
    return length > kDataSize ? kDataSize : length;
}

std::string tMagicOpt::chars(int from) const {
    int n = usable();
    if (from < 0 || from >= n) return std::string();
    return std::string(reinterpret_cast<const char*>(data) + from,
                       records::boundedLength(reinterpret_cast<const char*>(data) + from,
                                              static_cast<size_t>(n - from)));
}

bool tMagicOpt::setHex(bool toHex) {
    if ((hex != 0) == toHex) return true;
    if (length < 1) {
        hex = toHex ? 1 : 0;
        return true;
    }
    if (toHex) {
        std::string text = chars(0);
        unsigned char buf[kDataSize];
        int n = records::parseHex(text.c_str(), buf, sizeof buf);
        if (n < 0) return false;
        std::memset(data, 0, sizeof data);
        std::memcpy(data, buf, static_cast<size_t>(n));
        length = n;
    } else {
        std::string text = records::hexText(data, usable());
        if (text.size() >= static_cast<size_t>(kDataSize)) return false;
        std::memset(data, 0, sizeof data);
        std::memcpy(data, text.data(), text.size());
        length = static_cast<int>(text.size());
    }
    hex = toHex ? 1 : 0;
    return true;
}

unsigned tMagicOpt::At(int i, void* out) const {
    int n = usable();
    if (n < 1) return 0;
    if (out) {
        auto* o = static_cast<unsigned char*>(out);
        std::memcpy(o, data, static_cast<size_t>(n));
        // The step lands on the last four bytes, or on all of a shorter option.
        int w = n < 4 ? n : 4;
        uint32_t v = 0;
        for (int k = n - w; k < n; ++k) v = v << 8 | o[k];
        v += static_cast<uint32_t>(tDelta(i));
        for (int k = n - 1; k >= n - w; --k) {
            o[k] = static_cast<unsigned char>(v);
            v >>= 8;
        }
    }
    return static_cast<unsigned>(n);
}

std::string tMagicOpt::str(int i) const {
    if (hex) {
        unsigned char buf[kDataSize];
        int n = static_cast<int>(At(i, buf));
        return records::hexText(buf, n);
    }
    return chars(0);
}

std::string tMagicOpt::toIpAddr(int offset) const {
    if (!hex) return chars(offset);
    if (offset < 0 || offset + 4 > usable()) return std::string();
    return records::dottedText(toInt(offset));
}

std::string tMagicOpt::toMacAddr(int offset) const {
    if (offset < 0 || offset + 6 > usable()) return std::string();
    return records::macText(data + offset);
}

unsigned tMagicOpt::toInt(int offset) const {
    if (offset < 0 || offset + 4 > usable()) return 0;
    const unsigned char* p = data + offset;
    return static_cast<unsigned>(p[0]) << 24 | static_cast<unsigned>(p[1]) << 16 |
           static_cast<unsigned>(p[2]) << 8 | p[3];
}

std::string tMagicOpt::dhcpTypeName(unsigned char type) {
    switch (type) {
        case 1: return "DISCOVER";
        case 2: return "OFFER";
        case 3: return "REQUEST";
        case 4: return "DECLINE";
        case 5: return "DHCP_ACK";
        case 6: return "DHCP_NAK";
        case 7: return "RELEASE";
        case 12: return "PING";
        default: return "UNKNOWN";
    }
}

int tMagicOpt::itemCount(tTreeIndex const& path) const {
    if (!path.isNull()) return 0;
    switch (code) {
        case 61: return 3;
        case 81: return 5;
        case 55: return usable() + 1;
        default: return 2;
    }
}

std::string tMagicOpt::fieldName(tTreeIndex const& path) const {
    int row = path.index();
    if (row == 0) return "Length";
    switch (code) {
        case 0: return "Padding";
        case 1: return "Subnet Mask";
        case 6: return "Domain Name Server";
        case 12: return "Host Name";
        case 15: return "Domain Name";
        case 50: return "Request IP Address";
        case 51: return "IP Address Release Time";
        case 52: return "Option Overload";
        case 53: return "DHCP";
        case 54: return "Server Identifier";
        case 55: return "Parameter Request List Item";
        case 56: return "Message";
        case 57: return "Maximum DHCP Message Size";
        case 60: return "Vendor class identifier";
        case 61: return "Client identifier";
        case 81:
            switch (row) {
                case 1: return "Flags";
                case 2: return "A-RR result";
                case 3: return "PTR-RR result";
                case 4: return "Client name";
                default: return "Value";
            }
        default: return "Value";
    }
}

static std::string byteText(const unsigned char* data, int n, int k, bool asHex) {
    if (k < 0 || k >= n) return std::string();
    char buf[8];
    std::snprintf(buf, sizeof buf, asHex ? "0x%02X" : "%u", static_cast<unsigned>(data[k]));
    return buf;
}

std::string tMagicOpt::codeRowText(int row) const {
    int n = usable();
    switch (code) {
        case 0: case 15: case 52: case 56: return str(0);
        case 1: case 2: case 3: case 4: case 5: case 6:
        case 12: case 50: case 54: case 60: return toIpAddr(0);
        case 51:
            if (n < 4) return std::string();
            return std::to_string(toInt(0) / 60) + " minutes";
        case 53:
            if (n < 1) return std::string();
            return dhcpTypeName(data[0]) + "(" + std::to_string(data[0]) + ")";
        case 55: return byteText(data, n, row - 1, false);
        case 57:
            if (n < 2) return std::string();
            return std::to_string(static_cast<unsigned>(data[0]) << 8 | data[1]);
        case 61:
            if (row == 1) return n < 1 ? std::string() : "Etherent (" + std::to_string(data[0]) + ")";
            return toMacAddr(1);
        case 81:
            switch (row) {
                case 1: return byteText(data, n, 0, true);
                case 2: return byteText(data, n, 1, false);
                case 3: return byteText(data, n, 2, false);
                case 4: return chars(3);
                default: return str(0);
            }
        default: return "Unknown";
    }
}

std::string tMagicOpt::valueString(tTreeIndex const& path, unsigned short) const {
    int row = path.index();
    if (row == 0) return std::to_string(length);
    // The own row reads as the first value row.
    return codeRowText(path.isNull() ? 1 : row);
}

void tMagicOpt::store(records::ImageWriter& w, size_t off) const {
    storeHead(w, off);
    w.u16(off + 16, code);
    w.i32(off + 20, length);
    w.raw(off + 24, data, sizeof data);
    w.u8(off + 280, hex);
}

bool tMagicOpt::load(records::ImageReader& r, size_t off) {
    // All or nothing: a refused image leaves the value as it was.
    tMagicOpt v(*this);
    if (!v.loadInto(r, off) || !r.ok()) return false;
    *this = v;
    return true;
}

bool tMagicOpt::loadInto(records::ImageReader& r, size_t off) {
    loadHead(r, off);
    unsigned short c = r.u16(off + 16);
    int len = r.i32(off + 20);
    unsigned char buf[kDataSize];
    if (!r.raw(off + 24, buf, sizeof buf)) return false;
    unsigned char h = r.u8(off + 280);
    if (len < 0 || len > kDataSize) return r.fail("选项长度超出范围");
    code = c;
    length = len;
    std::memcpy(data, buf, sizeof data);
    hex = h;
    return r.ok();
}

bool tMagicOpt::operator==(tMagicOpt const& o) const {
    return step == o.step && count == o.count && code == o.code && length == o.length &&
           hex == o.hex && std::memcmp(data, o.data, sizeof data) == 0;
}
