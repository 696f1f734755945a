#include "protocols/chap.h"

#include <nettle/md5.h>

#include <cctype>
#include <cstring>
#include <random>

#include "protocols/mschap.h"

namespace chap {

std::array<uint8_t, 16> md5Response(uint8_t identifier, const std::string& secret, const uint8_t* challenge,
                                    size_t challengeLen)
{
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, 1, &identifier);
    md5_update(&ctx, secret.size(), reinterpret_cast<const uint8_t*>(secret.data()));
    md5_update(&ctx, challengeLen, challenge);
    std::array<uint8_t, 16> out;
    md5_digest(&ctx, out.size(), out.data());
    return out;
}

std::vector<uint8_t> msChapV1Response(const uint8_t challenge[8], const std::string& password)
{
    std::vector<uint8_t> out(kMsChapResponseSize, 0);
    mschap::NtChallengeResponse(challenge, password, out.data() + 24);
    out[48] = 1;
    return out;
}

std::vector<uint8_t> msChapV2Response(const uint8_t authChallenge[16], const uint8_t peerChallenge[16],
                                      const std::string& userName, const std::string& password)
{
    std::vector<uint8_t> out(kMsChapResponseSize, 0);
    std::memcpy(out.data(), peerChallenge, 16);
    mschap::GenerateNTResponse(authChallenge, peerChallenge, userName, password, out.data() + 24);
    return out;
}

namespace {

bool fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool answerChallenge(const wire::PppLCPLayer& challenge, uint8_t algorithm, const std::string& userName,
                     const std::string& password, Answer& out, std::string* error,
                     const uint8_t* peerChallenge)
{
    if (challenge.code() != wire::ChapChallenge)
        return fail(error, "not a CHAP Challenge");
    wire::ChapMessage msg;
    if (!challenge.readChap(msg))
        return fail(error, "CHAP Value-Size runs past the packet");
    const uint8_t id = challenge.identifier();
    std::vector<uint8_t> value;
    out.peerChallenge.fill(0);
    out.authenticatorResponse.clear();
    switch (algorithm) {
    case kMd5: {
        const auto v = md5Response(id, password, msg.value.data(), msg.value.size());
        value.assign(v.begin(), v.end());
        break;
    }
    case kMsChapV1:
        if (msg.value.size() != 8)
            return fail(error, "MS-CHAPv1 challenge is not 8 bytes");
        value = msChapV1Response(msg.value.data(), password);
        break;
    case kMsChapV2: {
        if (msg.value.size() != 16)
            return fail(error, "MS-CHAPv2 challenge is not 16 bytes");
        if (peerChallenge) {
            std::memcpy(out.peerChallenge.data(), peerChallenge, 16);
        } else {
            std::random_device rd;
            for (auto& b : out.peerChallenge)
                b = uint8_t(rd());
        }
        value = msChapV2Response(msg.value.data(), out.peerChallenge.data(), userName, password);
        out.authenticatorResponse = mschap::GenerateAuthenticatorResponse(
            password, value.data() + 24, out.peerChallenge.data(), msg.value.data(), userName);
        break;
    }
    default:
        return fail(error, "unknown CHAP algorithm");
    }
    out.algorithm = algorithm;
    out.authChallenge = msg.value;
    out.identifier = id;
    out.response = wire::PppLCPLayer::chapMessage(wire::ChapResponse, id, value, userName).bytes();
    return true;
}

bool verifySuccess(const Answer& answer, const wire::PppLCPLayer& success)
{
    if (success.code() != wire::ChapSuccess || success.identifier() != answer.identifier || answer.response.empty())
        return false;
    if (answer.algorithm != kMsChapV2)
        return true;
    const std::string text = success.messageText();
    const std::string& want = answer.authenticatorResponse;
    if (want.size() != 42 || text.size() < want.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != want[i])
            return false;
    // "S=<hex>" ends the text or is followed by " M=<message>".
    return text.size() == want.size() || text[want.size()] == ' ';
}

}  // namespace chap
