#pragma once
// The Microsoft CHAP computations: MS-CHAPv1 (RFC 2433) and MS-CHAPv2 (RFC 2759),
// over plain byte buffers, with nothing allocated on the heap but the texts.
// Passwords are taken as UTF-8 and hashed in their UTF-16LE form, as Windows
// peers and servers hash them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mschap {

// Passwords longer than this many UTF-16 code units are cut to it (RFC 2433's limit).
constexpr size_t kMaxPasswordUnits = 256;

// MD4 (RFC 1320) of the bytes.
void Md4(const uint8_t* data, size_t len, uint8_t digest[16]);

// Each byte as a 16-bit little-endian code unit with a zero high byte: 2 * len bytes.
void Ascii2Unicode(const uint8_t* text, size_t len, uint8_t* out);
// UTF-8 to UTF-16LE, cut to kMaxPasswordUnits units. A byte that does not start
// a valid UTF-8 sequence is taken as the Latin-1 character of that value.
std::vector<uint8_t> passwordUtf16(const std::string& password);

// MD4 of the password's UTF-16LE form.
void NtPasswordHash(const char* password, uint8_t hash[16]);
void NtPasswordHash(const std::string& password, uint8_t hash[16]);
// The four hashes of four passwords.
void NtPasswordHashSEE2(const char* const passwords[4], uint8_t hashes[4][16]);

// One single-DES encryption of the block under the 7-byte key, expanded to 8
// bytes with the parity bits left 0 (DES ignores them).
void DesEncrypt(const uint8_t clear[8], const uint8_t key7[7], uint8_t cypher[8]);
// The 24-byte answer: the challenge under bytes 0-6, 7-13 and 14-20 of the hash
// padded with five zero bytes.
void ChallengeResponse(const uint8_t challenge[8], const uint8_t passwordHash[16], uint8_t response[24]);
// Two encryptions of the challenge, under bytes 0-6 and 7-13 of the key material.
void ChallengeResponseBIS(const uint8_t challenge[8], const uint8_t key[16], uint8_t out[16]);

// MS-CHAPv1: the NT response to an 8-byte challenge.
void NtChallengeResponse(const uint8_t challenge[8], const std::string& password, uint8_t response[24]);

// MS-CHAPv2. The user name is taken without a leading "DOMAIN\" part.
void ChallengeHash(const uint8_t peerChallenge[16], const uint8_t authChallenge[16], const std::string& userName,
                   uint8_t challenge[8]);
void GenerateNTResponse(const uint8_t authChallenge[16], const uint8_t peerChallenge[16],
                        const std::string& userName, const std::string& password, uint8_t response[24]);
// "S=" and 40 upper-case hex digits: what the server's Success must carry.
std::string GenerateAuthenticatorResponse(const std::string& password, const uint8_t ntResponse[24],
                                          const uint8_t peerChallenge[16], const uint8_t authChallenge[16],
                                          const std::string& userName);

}  // namespace mschap
