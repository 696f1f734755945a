#pragma once
// Small text helpers shared by the records: bounded copies into fixed arrays
// and the hexadecimal / MAC texts the field trees show.

#include <cstddef>
#include <cstdint>
#include <string>

namespace records {

// Copies src into dst[cap] with a terminator. A text that does not fit is cut
// on a UTF-8 character boundary; returns false when it was cut.
bool copyText(char* dst, size_t cap, const char* src);

// Length of a text held in a fixed array, never past cap.
size_t boundedLength(const char* text, size_t cap);

// Upper-case hex pairs, sep between bytes when not 0.
std::string hexText(const uint8_t* bytes, int length, char sep = 0);

// Hex digits of either case in pairs, high nibble first; a lone digit before a
// separator or at the end is one byte; other characters between bytes are
// skipped. Returns the byte count, or -1 when more than cap bytes would result.
int parseHex(const char* text, uint8_t* out, size_t cap);

// "00:1A:2B:3C:4D:5E" of six bytes.
std::string macText(const uint8_t* six);

// One byte from each group of two hex digits and a separator; at most cap bytes.
int parseMac(const char* text, uint8_t* out, size_t cap);

// Dotted text of a host-order IPv4 address.
std::string dottedText(uint32_t hostOrder);

// A stored address text to network order: what parseDottedStrict takes reads as
// the operator typed it (leading zeros decimal); any other text as inet_addr
// reads it (all ones when invalid), as stored projects always did.
uint32_t parseDotted(const char* text);

// What an operator may type as an address: four decimal octets 0-255 (one to
// three digits each) separated by dots, blanks around the text ignored. No
// octal, hexadecimal or short forms. False, with out untouched, otherwise.
bool parseDottedStrict(const char* text, uint32_t& hostOrder);
// What parseDottedStrict takes, as the operator is told when a text is refused.
extern const char* const kDottedForm;

// Six pairs of hexadecimal digits separated by ':' or by '-' (one kind
// throughout), blanks around the text ignored. False, with out untouched,
// otherwise.
bool parseMacStrict(const char* text, uint8_t out[6]);

}  // namespace records
