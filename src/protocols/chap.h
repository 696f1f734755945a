#pragma once
// The answer to a CHAP Challenge: MD5 (RFC 1994), MS-CHAPv1 (RFC 2433) or
// MS-CHAPv2 (RFC 2759), by the algorithm byte that LCP agreed on, and the check
// of an MS-CHAPv2 server's Success ("S=...").

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocols/ppplcplayer.h"

namespace chap {

enum Algorithm : uint8_t {
    kMd5 = 5,
    kMsChapV1 = 0x80,
    kMsChapV2 = 0x81,
};

constexpr size_t kMsChapResponseSize = 49;

// MD5 over the identifier, the secret and the challenge value.
std::array<uint8_t, 16> md5Response(uint8_t identifier, const std::string& secret, const uint8_t* challenge,
                                    size_t challengeLen);

// 49 bytes: 24-byte LM response (left zero: the NT response is the one used),
// 24-byte NT response, flag 1 (use the NT response).
std::vector<uint8_t> msChapV1Response(const uint8_t challenge[8], const std::string& password);
// 49 bytes: 16-byte peer challenge, 8 reserved zero bytes, 24-byte NT response, flags 0.
std::vector<uint8_t> msChapV2Response(const uint8_t authChallenge[16], const uint8_t peerChallenge[16],
                                      const std::string& userName, const std::string& password);

// What answering one Challenge produced, kept to check the server's Success.
struct Answer {
    // The Response packet's bytes (code 2, the challenge's identifier).
    std::vector<uint8_t> response;
    uint8_t identifier = 0;
    uint8_t algorithm = 0;
    std::vector<uint8_t> authChallenge;
    std::array<uint8_t, 16> peerChallenge{};
    // MS-CHAPv2: the "S=..." text the server must send back.
    std::string authenticatorResponse;
};

// Builds the Response (same identifier, our user name as the Name) to a CHAP
// Challenge. False, with the reason, when the packet is no Challenge, its
// Value-Size runs past it, its value does not fit the algorithm (8 bytes for
// MS-CHAPv1, 16 for MS-CHAPv2, at least 1 for MD5) or the algorithm is unknown.
// `peerChallenge` (16 bytes) is for tests; without it MS-CHAPv2 draws a random one.
bool answerChallenge(const wire::PppLCPLayer& challenge, uint8_t algorithm, const std::string& userName,
                     const std::string& password, Answer& out, std::string* error = nullptr,
                     const uint8_t* peerChallenge = nullptr);

// An MS-CHAPv2 Success proves the server knows the password: its message must
// carry the expected "S=" value (hex in either case). Other algorithms carry
// no proof and any Success is accepted.
bool verifySuccess(const Answer& answer, const wire::PppLCPLayer& success);

// The fields of an MS-CHAP Failure message: "E=691 R=0 C=<32 hex> V=3 M=text"
// (MS-CHAPv1 sends only E and R).
struct MsChapFailure {
    int error = 0;      // 691: authentication failure, 649: no dial-in permission, ...
    bool retry = false;
    std::vector<uint8_t> challenge;  // MS-CHAPv2: the next challenge, 16 bytes
    int version = 0;
    std::string message;
};
// False when the text carries no error code "E=<digits>". Unknown fields are
// skipped; a malformed challenge is left empty.
bool parseMsChapFailure(const std::string& text, MsChapFailure& out);
// A short text for the operator of the error codes of RFC 2433 and RFC 2759.
std::string msChapErrorText(int error);

}  // namespace chap
