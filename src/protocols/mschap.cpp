#include "protocols/mschap.h"

#include <nettle/des.h>
#include <nettle/md4.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>

namespace mschap {

namespace {

// The two constants of RFC 2759's GenerateAuthenticatorResponse.
const char kMagic1[] = "Magic server to client signing constant";
const char kMagic2[] = "Pad to make it do more than one iteration";

void putUnit(std::vector<uint8_t>& out, uint32_t unit)
{
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
}

// Length of the valid UTF-8 sequence at p (1 to 4) and its code point, or 0.
size_t decodeUtf8(const uint8_t* p, size_t n, uint32_t& cp)
{
    const uint8_t b = p[0];
    size_t len;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::string withoutDomain(const std::string& userName)
{
    const size_t slash = userName.rfind('\\');
    return slash == std::string::npos ? userName : userName.substr(slash + 1);
}

}  // namespace

void Md4(const uint8_t* data, size_t len, uint8_t digest[16])
{
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, len, data);
    md4_digest(&ctx, MD4_DIGEST_SIZE, digest);
}

void Ascii2Unicode(const uint8_t* text, size_t len, uint8_t* out)
{
    for (size_t i = 0; i < len; ++i) {
        out[2 * i] = text[i];
        out[2 * i + 1] = 0;
    }
}

std::vector<uint8_t> passwordUtf16(const std::string& password)
{
    std::vector<uint8_t> out;
    const auto* p = reinterpret_cast<const uint8_t*>(password.data());
    const size_t n = password.size();
    size_t i = 0;
    while (i < n && out.size() < 2 * kMaxPasswordUnits) {
        uint32_t cp = 0;
        size_t len = decodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            cp = p[i];
            len = 1;
        }
        if (cp >= 0x10000) {
            // A surrogate pair is never split by the cut.
            if (out.size() + 4 > 2 * kMaxPasswordUnits)
                break;
            cp -= 0x10000;
            putUnit(out, 0xD800 | (cp >> 10));
            putUnit(out, 0xDC00 | (cp & 0x3FF));
        } else {
            putUnit(out, cp);
        }
        i += len;
    }
    return out;
}

void NtPasswordHash(const std::string& password, uint8_t hash[16])
{
    const auto unicode = passwordUtf16(password);
    Md4(unicode.data(), unicode.size(), hash);
}

void NtPasswordHash(const char* password, uint8_t hash[16])
{
    NtPasswordHash(std::string(password ? password : ""), hash);
}

void NtPasswordHashSEE2(const char* const passwords[4], uint8_t hashes[4][16])
{
    for (int i = 0; i < 4; ++i)
        NtPasswordHash(passwords[i], hashes[i]);
}

void DesEncrypt(const uint8_t clear[8], const uint8_t key7[7], uint8_t cypher[8])
{
    const uint8_t* k = key7;
    uint8_t key[8];
    key[0] = uint8_t(k[0] & 0xFE);
    key[1] = uint8_t(((k[0] << 7) | (k[1] >> 1)) & 0xFE);
    key[2] = uint8_t(((k[1] << 6) | (k[2] >> 2)) & 0xFE);
    key[3] = uint8_t(((k[2] << 5) | (k[3] >> 3)) & 0xFE);
    key[4] = uint8_t(((k[3] << 4) | (k[4] >> 4)) & 0xFE);
    key[5] = uint8_t(((k[4] << 3) | (k[5] >> 5)) & 0xFE);
    key[6] = uint8_t(((k[5] << 2) | (k[6] >> 6)) & 0xFE);
    key[7] = uint8_t(k[6] << 1);
    des_ctx ctx;
    // A weak key is reported but still scheduled; the answer must use it as it is.
    (void)des_set_key(&ctx, key);
    des_encrypt(&ctx, DES_BLOCK_SIZE, cypher, clear);
}

void ChallengeResponse(const uint8_t challenge[8], const uint8_t passwordHash[16], uint8_t response[24])
{
    uint8_t z[21] = {0};
    std::memcpy(z, passwordHash, 16);
    DesEncrypt(challenge, z, response);
    DesEncrypt(challenge, z + 7, response + 8);
    DesEncrypt(challenge, z + 14, response + 16);
}

void ChallengeResponseBIS(const uint8_t challenge[8], const uint8_t key[16], uint8_t out[16])
{
    DesEncrypt(challenge, key, out);
    DesEncrypt(challenge, key + 7, out + 8);
}

void NtChallengeResponse(const uint8_t challenge[8], const std::string& password, uint8_t response[24])
{
    uint8_t hash[16];
    NtPasswordHash(password, hash);
    ChallengeResponse(challenge, hash, response);
}

void ChallengeHash(const uint8_t peerChallenge[16], const uint8_t authChallenge[16], const std::string& userName,
                   uint8_t challenge[8])
{
    const std::string user = withoutDomain(userName);
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, 16, peerChallenge);
    sha1_update(&ctx, 16, authChallenge);
    sha1_update(&ctx, user.size(), reinterpret_cast<const uint8_t*>(user.data()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof digest, digest);
    std::memcpy(challenge, digest, 8);
}

void GenerateNTResponse(const uint8_t authChallenge[16], const uint8_t peerChallenge[16],
                        const std::string& userName, const std::string& password, uint8_t response[24])
{
    uint8_t challenge[8];
    ChallengeHash(peerChallenge, authChallenge, userName, challenge);
    NtChallengeResponse(challenge, password, response);
}

std::string GenerateAuthenticatorResponse(const std::string& password, const uint8_t ntResponse[24],
                                          const uint8_t peerChallenge[16], const uint8_t authChallenge[16],
                                          const std::string& userName)
{
    uint8_t hash[16], hashHash[16];
    NtPasswordHash(password, hash);
    Md4(hash, 16, hashHash);

    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, 16, hashHash);
    sha1_update(&ctx, 24, ntResponse);
    sha1_update(&ctx, sizeof kMagic1 - 1, reinterpret_cast<const uint8_t*>(kMagic1));
    sha1_digest(&ctx, sizeof digest, digest);

    uint8_t challenge[8];
    ChallengeHash(peerChallenge, authChallenge, userName, challenge);
    sha1_init(&ctx);
    sha1_update(&ctx, sizeof digest, digest);
    sha1_update(&ctx, 8, challenge);
    sha1_update(&ctx, sizeof kMagic2 - 1, reinterpret_cast<const uint8_t*>(kMagic2));
    sha1_digest(&ctx, sizeof digest, digest);

    static const char hex[] = "0123456789ABCDEF";
    std::string out = "S=";
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

}  // namespace mschap
