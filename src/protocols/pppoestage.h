#pragma once
// What the PPPoE client's stage files share; not for use outside them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocols/chap.h"
#include "protocols/pppoesession.h"
#include "utils/log.h"
#include "wire/pppoelayer.h"

namespace pppoe {

constexpr uint16_t kEtherDiscovery = 0x8863;
constexpr uint16_t kEtherSession = 0x8864;
// RFC 2516: no PPP frame larger than this fits a 1500-byte Ethernet payload.
constexpr uint16_t kMaxMru = 1492;
constexpr uint16_t kMinMru = 64;

const utils::Logger& logger();

// A stored, possibly unterminated, text field.
std::string text(const char* field, size_t size);

// Why a PPPoE header from the peer is malformed, or empty: its length field says
// more (or less) than the frame holds (RFC 2516).
std::string malformedLength(const wire::PppoeLayer& layer);

// The authentication the session asks for, from the template's kind.
void authFromKind(PppoeSession& s);

inline uint8_t preferredAlgorithm(uint8_t kind)
{
    // A stored kind may name the CHAP algorithm it prefers; plain CHAP is MD5.
    if (kind == chap::kMsChapV1 || kind == chap::kMsChapV2) return kind;
    return chap::kMd5;
}

inline bool chapAlgorithmKnown(uint8_t a)
{
    return a == chap::kMd5 || a == chap::kMsChapV1 || a == chap::kMsChapV2;
}

}  // namespace pppoe
