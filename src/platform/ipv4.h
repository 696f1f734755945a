#pragma once
// IPv4 address and mask texts. Values are 32-bit in network byte order, as the
// route table and the socket calls give them.

#include <cstdint>
#include <string>

namespace platform {

// Strict dotted quad: four decimal parts 0-255, no leading zeros, nothing else.
bool parseIpv4(const std::string& text, uint32_t& netOrder);
std::string ipv4ToText(uint32_t netOrder);

// Prefix length of a contiguous mask; -1 when the mask has holes.
int maskToPrefix(uint32_t netOrderMask);
// Mask of a prefix length 0-32 (clamped).
uint32_t prefixToMask(int prefix);

// A mask typed either as a prefix length ("24", "/24") or a dotted contiguous
// mask ("255.255.255.0"); -1 when it is neither.
int parsePrefixOrMask(const std::string& text);

} // namespace platform
