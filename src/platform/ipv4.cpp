#include "platform/ipv4.h"

#include <arpa/inet.h>

namespace platform {

bool parseIpv4(const std::string& text, uint32_t& netOrder) {
    // inet_pton alone accepts what we want, but check the characters first so
    // embedded NULs cannot shorten the text it sees.
    if (text.empty() || text.size() > 15) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    netOrder = a.s_addr;
    return true;
}

std::string ipv4ToText(uint32_t netOrder) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = netOrder;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

int maskToPrefix(uint32_t netOrderMask) {
    uint32_t m = ntohl(netOrderMask);
    int prefix = 0;
    while (prefix < 32 && (m & (0x80000000u >> prefix))) ++prefix;
    if (prefix < 32 && (m << prefix) != 0) return -1;
    return prefix;
}

uint32_t prefixToMask(int prefix) {
    if (prefix <= 0) return 0;
    if (prefix >= 32) return 0xFFFFFFFFu;
    return htonl(~((1u << (32 - prefix)) - 1u));
}

int parsePrefixOrMask(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t[0] == '/') t.erase(0, 1);
    if (t.empty()) return -1;
    if (t.find('.') != std::string::npos) {
        uint32_t m = 0;
        if (!parseIpv4(t, m)) return -1;
        return maskToPrefix(m);
    }
    if (t.size() > 2) return -1;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    if (t.size() == 2 && t[0] == '0') return -1;
    return v <= 32 ? v : -1;
}

} // namespace platform
