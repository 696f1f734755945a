#include "records/textutil.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace records {

size_t boundedLength(const char* text, size_t cap) {
    const void* nul = std::memchr(text, 0, cap);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : cap;
}

bool copyText(char* dst, size_t cap, const char* src) {
    if (cap == 0) return false;
    if (!src) {
        dst[0] = 0;
        return true;
    }
    size_t n = boundedLength(src, cap);
    bool fits = n < cap;
    if (!fits) {
        n = cap - 1;
        // Back off continuation bytes so a multi-byte character is not split.
        size_t k = n;
        while (k > 0 && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80) --k;
        n = k;
    }
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, cap - n);
    return fits;
}

std::string hexText(const uint8_t* bytes, int length, char sep) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    if (length < 1) return out;
    out.reserve(static_cast<size_t>(length) * 3);
    for (int i = 0; i < length; ++i) {
        if (i && sep) out.push_back(sep);
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int parseHex(const char* text, uint8_t* out, size_t cap) {
    if (!text) return 0;
    size_t n = 0;
    const char* p = text;
    while (*p) {
        int hi = hexValue(*p);
        if (hi < 0) {
            ++p;
            continue;
        }
        ++p;
        int lo = *p ? hexValue(*p) : -1;
        uint8_t b;
        if (lo < 0) {
            b = static_cast<uint8_t>(hi);
            if (*p) ++p;
        } else {
            b = static_cast<uint8_t>(hi << 4 | lo);
            ++p;
        }
        if (n >= cap) return -1;
        out[n++] = b;
    }
    return static_cast<int>(n);
}

std::string macText(const uint8_t* six) { return hexText(six, 6, ':'); }

int parseMac(const char* text, uint8_t* out, size_t cap) {
    if (!text) return 0;
    size_t len = std::strlen(text);
    size_t n = 0;
    for (size_t i = 0; i < len && n < cap; i += 3) {
        int hi = hexValue(text[i]);
        int lo = i + 1 < len ? hexValue(text[i + 1]) : -1;
        if (hi < 0) break;
        out[n++] = static_cast<uint8_t>(lo < 0 ? hi : (hi << 4 | lo));
        if (lo < 0) break;
    }
    return static_cast<int>(n);
}

std::string dottedText(uint32_t hostOrder) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 255u,
                  (hostOrder >> 8) & 255u, hostOrder & 255u);
    return buf;
}

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text between surrounding blanks, as [begin, end).
void trimmed(const char* text, const char*& begin, const char*& end) {
    begin = text;
    while (*begin && isBlank(*begin)) ++begin;
    end = begin + std::strlen(begin);
    while (end > begin && isBlank(end[-1])) --end;
}
}  // namespace

const char* const kDottedForm = "应为四个 0 到 255 的十进制数, 以点分隔 (如 192.0.2.1)";

bool parseDottedStrict(const char* text, uint32_t& hostOrder) {
    if (!text) return false;
    const char *p, *end;
    trimmed(text, p, end);
    uint32_t value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        unsigned v = 0;
        int digits = 0;
        while (p != end && *p >= '0' && *p <= '9') {
            if (++digits > 3) return false;
            v = v * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (digits == 0 || v > 255) return false;
        value = value << 8 | v;
    }
    if (p != end) return false;
    hostOrder = value;
    return true;
}

uint32_t parseDotted(const char* text) {
    uint32_t host = 0;
    if (parseDottedStrict(text, host)) return htonl(host);
    return inet_addr(text ? text : "");
}

bool parseMacStrict(const char* text, uint8_t out[6]) {
    if (!text) return false;
    const char *p, *end;
    trimmed(text, p, end);
    if (end - p != 17) return false;
    const char sep = p[2];
    if (sep != ':' && sep != '-') return false;
    uint8_t mac[6];
    for (int i = 0; i < 6; ++i, p += 3) {
        int hi = hexValue(p[0]);
        int lo = hexValue(p[1]);
        if (hi < 0 || lo < 0) return false;
        if (i < 5 && p[2] != sep) return false;
        mac[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    std::memcpy(out, mac, 6);
    return true;
}

}  // namespace records
