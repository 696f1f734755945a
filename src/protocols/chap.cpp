#include "protocols/chap.h"

#include <nettle/md5.h>

#include <algorithm>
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

namespace {

bool parseNumber(const std::string& s, int& out)
{
    if (s.empty() || s.size() > 9)
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

bool parseMsChapFailure(const std::string& text, MsChapFailure& out)
{
    out = MsChapFailure{};
    bool haveError = false;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos + 2 > text.size() || text[pos + 1] != '=')
            break;
        const char key = text[pos];
        if (key == 'M') {
            out.message = text.substr(pos + 2);  // the message runs to the end
            break;
        }
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string value = text.substr(pos + 2, end - pos - 2);
        pos = end;
        int n = 0;
        if (key == 'E' && parseNumber(value, n)) {
            out.error = n;
            haveError = true;
        } else if (key == 'R' && parseNumber(value, n)) {
            out.retry = n != 0;
        } else if (key == 'V' && parseNumber(value, n)) {
            out.version = n;
        } else if (key == 'C' && value.size() == 32) {
            std::vector<uint8_t> c;
            for (size_t i = 0; i < 32; i += 2) {
                const int hi = hexDigit(value[i]), lo = hexDigit(value[i + 1]);
                if (hi < 0 || lo < 0)
                    break;
                c.push_back(uint8_t(hi << 4 | lo));
            }
            if (c.size() == 16)
                out.challenge = c;
        }
    }
    return haveError;
}

std::string msChapErrorText(int error)
{
    switch (error) {
    case 646: return "不在允许登录的时段";
    case 647: return "账户已停用";
    case 648: return "密码已过期";
    case 649: return "没有拨入权限";
    case 691: return "用户名或密码错误";
    case 709: return "修改密码出错";
    default: return "错误" + std::to_string(error);
    }
}

}  // namespace chap
