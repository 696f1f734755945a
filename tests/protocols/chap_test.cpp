// CHAP answers: the hash primitives against their RFC vectors, MS-CHAPv1 and
// MS-CHAPv2 against the worked examples of RFC 2433 and RFC 2759, CHAP-MD5
// against Python's hashlib, and the Response packets and Success checks that a
// real access concentrator expects.

#include <gtest/gtest.h>

#include <cstdlib>

#include "protocols/chap.h"
#include "protocols/mschap.h"
#include "protocols/ppplcplayer.h"
#include "support/tshark.h"

using namespace wire;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

std::string hexOf(const uint8_t* p, size_t n) { return toHex(std::vector<uint8_t>(p, p + n)); }

std::string md4Hex(const std::string& s)
{
    uint8_t d[16];
    mschap::Md4(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
    return hexOf(d, 16);
}

std::string ntHashHex(const std::string& password)
{
    uint8_t h[16];
    mschap::NtPasswordHash(password, h);
    return hexOf(h, 16);
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

PppLCPLayer challengePacket(uint8_t id, const std::vector<uint8_t>& value, const std::string& name = "ac1")
{
    return PppLCPLayer::chapMessage(ChapChallenge, id, value, name);
}

PppLCPLayer chapText(uint8_t code, uint8_t id, const std::string& text)
{
    PppLCPLayer l(code, id, 4, PppProtoChap);
    l.addPayload(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return l;
}

const std::vector<uint8_t> kAuthChallenge = fromHex("5B5D7C7D7B3F2F3E3C2C602132262628");
const std::vector<uint8_t> kPeerChallenge = fromHex("21402324255E262A28295F2B3A337C7E");

}  // namespace

TEST(ChapCrypto, Md4AndMd5FollowTheirRfcVectors)
{
    struct Case {
        std::string text, md4, md5;
    };
    const std::string digits = "1234567890";
    std::string eighty;
    for (int i = 0; i < 8; ++i)
        eighty += digits;
    const std::vector<Case> cases = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {eighty, "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(md4Hex(c.text), c.md4);
        // MD5 through the CHAP answer: identifier, secret and challenge are simply
        // concatenated, so any split of the text must give the text's digest.
        if (c.text.size() >= 2) {
            const auto v = chap::md5Response(uint8_t(c.text[0]), c.text.substr(1, c.text.size() / 2 - 1),
                                             reinterpret_cast<const uint8_t*>(c.text.data()) + c.text.size() / 2,
                                             c.text.size() - c.text.size() / 2);
            EXPECT_EQ(hexOf(v.data(), 16), c.md5);
        }
    }
}

TEST(ChapCrypto, DesUsesTheSevenByteKeyAsDesDoes)
{
    struct Case {
        std::string key7, clear, cypher;
    };
    const std::vector<Case> cases = {
        // FIPS 46 worked example, key 133457799BBCDFF1 (its parity bits do not matter).
        {"12695bc9b7b7f8", "0123456789abcdef", "85e813540f0ab405"},
        // The all-zero key is a weak DES key; the answer must still use it.
        {"00000000000000", "0000000000000000", "8ca64de9c1b123a7"},
    };
    for (const auto& c : cases) {
        const auto key = fromHex(c.key7), clear = fromHex(c.clear);
        uint8_t out[8];
        mschap::DesEncrypt(clear.data(), key.data(), out);
        EXPECT_EQ(hexOf(out, 8), c.cypher) << c.key7;
    }
}

TEST(ChapCrypto, MsChapV1WorkedExample)
{
    // RFC 2433, appendix B.
    uint8_t unicode[8];
    mschap::Ascii2Unicode(reinterpret_cast<const uint8_t*>("MyPw"), 4, unicode);
    EXPECT_EQ(hexOf(unicode, 8), "4d00790050007700");
    EXPECT_EQ(lower(toHex(mschap::passwordUtf16("MyPw"))), "4d00790050007700");
    EXPECT_EQ(ntHashHex("MyPw"), "fc156af7edcd6c0edde3337d427f4eac");

    const auto challenge = fromHex("102DB5DF085D3041");
    uint8_t nt[24];
    mschap::NtChallengeResponse(challenge.data(), "MyPw", nt);
    EXPECT_EQ(hexOf(nt, 24), lower("4E9D3C8F9CFD385D5BF4D3246791956CA4C351AB409A3D61"));

    const auto v1 = chap::msChapV1Response(challenge.data(), "MyPw");
    ASSERT_EQ(v1.size(), 49u);
    EXPECT_EQ(toHex(std::vector<uint8_t>(v1.begin(), v1.begin() + 24)), std::string(48, '0'));
    EXPECT_EQ(toHex(std::vector<uint8_t>(v1.begin() + 24, v1.begin() + 48)), hexOf(nt, 24));
    EXPECT_EQ(v1[48], 1);

    // The first 16 bytes under the hash as key material are the first two blocks.
    uint8_t hash[16], bis[16];
    mschap::NtPasswordHash("MyPw", hash);
    mschap::ChallengeResponseBIS(challenge.data(), hash, bis);
    EXPECT_EQ(hexOf(bis, 16), hexOf(nt, 16));
}

TEST(ChapCrypto, MsChapV2WorkedExample)
{
    // RFC 2759, section 9.2.
    uint8_t ch[8];
    mschap::ChallengeHash(kPeerChallenge.data(), kAuthChallenge.data(), "User", ch);
    EXPECT_EQ(hexOf(ch, 8), "d02e4386bce91226");
    EXPECT_EQ(ntHashHex("clientPass"), "44ebba8d5312b8d611474411f56989ae");

    uint8_t nt[24];
    mschap::GenerateNTResponse(kAuthChallenge.data(), kPeerChallenge.data(), "User", "clientPass", nt);
    EXPECT_EQ(hexOf(nt, 24), lower("82309ECD8D708B5EA08FAA3981CD83544233114A3D85D6DF"));
    EXPECT_EQ(mschap::GenerateAuthenticatorResponse("clientPass", nt, kPeerChallenge.data(), kAuthChallenge.data(),
                                                    "User"),
              "S=407A5589115FD0D6209F510FE9C04566932CDA56");

    // A Windows domain in front of the name is not part of the hash.
    uint8_t withDomain[8];
    mschap::ChallengeHash(kPeerChallenge.data(), kAuthChallenge.data(), "EXAMPLE\\User", withDomain);
    EXPECT_EQ(hexOf(withDomain, 8), "d02e4386bce91226");

    const auto v2 = chap::msChapV2Response(kAuthChallenge.data(), kPeerChallenge.data(), "User", "clientPass");
    ASSERT_EQ(v2.size(), 49u);
    EXPECT_EQ(toHex(std::vector<uint8_t>(v2.begin(), v2.begin() + 16)), toHex(kPeerChallenge));
    EXPECT_EQ(toHex(std::vector<uint8_t>(v2.begin() + 16, v2.begin() + 24)), std::string(16, '0'));
    EXPECT_EQ(toHex(std::vector<uint8_t>(v2.begin() + 24, v2.begin() + 48)), hexOf(nt, 24));
    EXPECT_EQ(v2[48], 0);
}

TEST(ChapCrypto, PasswordsAreHashedAsUtf16)
{
    auto md4Of = [](const std::vector<uint8_t>& b) {
        uint8_t d[16];
        mschap::Md4(b.data(), b.size(), d);
        return hexOf(d, 16);
    };
    struct Case {
        std::string name, password, utf16;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"latin small a with diaeresis", "p\xC3\xA4", "7000e400"},
        {"CJK", "\xE5\xAF\x86", "c65b"},
        {"outside the BMP: a surrogate pair", "\xF0\x9F\x94\x91", "3dd811dd"},
        {"a stray byte is taken as Latin-1", "a\xFF", "6100ff00"},
        {"an overlong form is no character", "\xC0\xAF", "c000af00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(mschap::passwordUtf16(c.password)), c.utf16);
        EXPECT_EQ(ntHashHex(c.password), md4Of(fromHex(c.utf16)));
    }
    EXPECT_EQ(ntHashHex(""), "31d6cfe0d16ae931b73c59d7e0c089c0");

    // Up to 256 characters count in full; longer passwords are cut there.
    const std::string p200(200, 'x'), p256(256, 'x'), p300(300, 'x');
    std::vector<uint8_t> wide200(400);
    mschap::Ascii2Unicode(reinterpret_cast<const uint8_t*>(p200.data()), 200, wide200.data());
    EXPECT_EQ(ntHashHex(p200), md4Of(wide200));
    EXPECT_NE(ntHashHex(p200), ntHashHex(std::string(128, 'x')));
    EXPECT_EQ(ntHashHex(p300), ntHashHex(p256));
    EXPECT_EQ(mschap::passwordUtf16(std::string(255, 'x') + "\xF0\x9F\x94\x91").size(), 510u);

    const char* four[4] = {"MyPw", "clientPass", "", "p\xC3\xA4"};
    uint8_t hashes[4][16];
    mschap::NtPasswordHashSEE2(four, hashes);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hexOf(hashes[i], 16), ntHashHex(four[i])) << i;
}

TEST(ChapMd5, MatchesPythonHashlib)
{
    struct Case {
        uint8_t id;
        std::string secret;
        std::vector<uint8_t> challenge;
    };
    const std::vector<Case> cases = {
        {0x01, "secret", fromHex("00112233445566778899aabbccddeeff")},
        {0xFF, "", fromHex("01")},
        {0x00, "p\xC3\xA4ss w0rd", std::vector<uint8_t>(64, 0x5A)},
        {0x7E, std::string("nul\0inside", 10), fromHex("deadbeef")},
    };
    std::string script = "import hashlib,sys\nfor a in sys.argv[1:]:\n"
                         "    print(hashlib.md5(bytes.fromhex(a)).hexdigest())\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    for (const auto& c : cases) {
        std::vector<uint8_t> all(c.secret.begin(), c.secret.end());
        all.insert(all.begin(), c.id);
        all.insert(all.end(), c.challenge.begin(), c.challenge.end());
        argv.push_back(toHex(all));
    }
    std::string out, error;
    if (!testsupport::runProgram(argv, &out, &error, 60)) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "/usr/bin/python3 is needed under CI: " << error;
        GTEST_SKIP() << "/usr/bin/python3 not available: " << error;
    }
    std::istringstream lines(out);
    for (const auto& c : cases) {
        std::string want;
        ASSERT_TRUE(std::getline(lines, want));
        const auto got = chap::md5Response(c.id, c.secret, c.challenge.data(), c.challenge.size());
        EXPECT_EQ(hexOf(got.data(), 16), want) << int(c.id);
    }
}

TEST(ChapAnswer, BuildsTheResponseEachAlgorithmExpects)
{
    // MD5: Value-Size 16, so for user "ppp1" the length is 4 + 1 + 16 + 4 = 25.
    chap::Answer md5;
    const auto ch16 = fromHex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(chap::answerChallenge(challengePacket(0x42, ch16), chap::kMd5, "ppp1", "secret", md5));
    {
        const PppLCPLayer r(md5.response.data(), md5.response.size(), PppProtoChap);
        EXPECT_EQ(r.code(), ChapResponse);
        EXPECT_EQ(r.identifier(), 0x42);
        EXPECT_EQ(r.lengthField(), 25);
        ChapMessage m;
        ASSERT_TRUE(r.readChap(m));
        const auto want = chap::md5Response(0x42, "secret", ch16.data(), ch16.size());
        EXPECT_EQ(m.value, std::vector<uint8_t>(want.begin(), want.end()));
        EXPECT_EQ(m.name, "ppp1");
    }

    chap::Answer v1;
    ASSERT_TRUE(chap::answerChallenge(challengePacket(3, fromHex("102DB5DF085D3041")), chap::kMsChapV1, "ppp1",
                                      "MyPw", v1));
    {
        const PppLCPLayer r(v1.response.data(), v1.response.size(), PppProtoChap);
        ChapMessage m;
        ASSERT_TRUE(r.readChap(m));
        EXPECT_EQ(m.value, chap::msChapV1Response(fromHex("102DB5DF085D3041").data(), "MyPw"));
        EXPECT_EQ(lower(toHex(std::vector<uint8_t>(m.value.begin() + 24, m.value.begin() + 48))),
                  lower("4E9D3C8F9CFD385D5BF4D3246791956CA4C351AB409A3D61"));
        EXPECT_EQ(r.lengthField(), 4 + 1 + 49 + 4);
    }

    chap::Answer v2;
    ASSERT_TRUE(chap::answerChallenge(challengePacket(9, kAuthChallenge), chap::kMsChapV2, "User", "clientPass", v2,
                                      nullptr, kPeerChallenge.data()));
    {
        const PppLCPLayer r(v2.response.data(), v2.response.size(), PppProtoChap);
        EXPECT_EQ(r.identifier(), 9);
        ChapMessage m;
        ASSERT_TRUE(r.readChap(m));
        ASSERT_EQ(m.value.size(), 49u);
        EXPECT_EQ(lower(toHex(std::vector<uint8_t>(m.value.begin() + 24, m.value.begin() + 48))),
                  lower("82309ECD8D708B5EA08FAA3981CD83544233114A3D85D6DF"));
        EXPECT_EQ(m.name, "User");
        EXPECT_EQ(v2.authenticatorResponse, "S=407A5589115FD0D6209F510FE9C04566932CDA56");
    }

    // Without a given peer challenge each answer draws its own.
    chap::Answer a, b;
    ASSERT_TRUE(chap::answerChallenge(challengePacket(1, kAuthChallenge), chap::kMsChapV2, "u", "p", a));
    ASSERT_TRUE(chap::answerChallenge(challengePacket(1, kAuthChallenge), chap::kMsChapV2, "u", "p", b));
    EXPECT_NE(toHex(std::vector<uint8_t>(a.peerChallenge.begin(), a.peerChallenge.end())),
              toHex(std::vector<uint8_t>(b.peerChallenge.begin(), b.peerChallenge.end())));
}

TEST(ChapAnswer, RefusesChallengesItCannotAnswer)
{
    struct Case {
        std::string name;
        std::vector<uint8_t> packet;
        uint8_t algorithm;
    };
    const std::vector<Case> cases = {
        {"a Response, not a Challenge", PppLCPLayer::chapMessage(ChapResponse, 1, fromHex("0011"), "x").bytes(),
         chap::kMd5},
        {"Value-Size past the end", fromHex("01010008 10aabbcc"), chap::kMd5},
        {"empty value", fromHex("01010005 00"), chap::kMd5},
        {"MS-CHAPv1 with a 16-byte challenge", challengePacket(1, kAuthChallenge).bytes(), chap::kMsChapV1},
        {"MS-CHAPv1 with a 7-byte challenge", challengePacket(1, fromHex("01020304050607")).bytes(), chap::kMsChapV1},
        {"MS-CHAPv2 with an 8-byte challenge", challengePacket(1, fromHex("102DB5DF085D3041")).bytes(),
         chap::kMsChapV2},
        {"unknown algorithm", challengePacket(1, kAuthChallenge).bytes(), 0x06},
    };
    for (const auto& c : cases) {
        const PppLCPLayer l(c.packet.data(), c.packet.size(), PppProtoChap);
        chap::Answer out;
        std::string error;
        EXPECT_FALSE(chap::answerChallenge(l, c.algorithm, "u", "p", out, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(out.response.empty()) << c.name;
    }
}

TEST(ChapAnswer, SuccessMustMatchOurIdentifierAndProveThePassword)
{
    chap::Answer v2;
    ASSERT_TRUE(chap::answerChallenge(challengePacket(9, kAuthChallenge), chap::kMsChapV2, "User", "clientPass", v2,
                                      nullptr, kPeerChallenge.data()));
    chap::Answer md5;
    ASSERT_TRUE(chap::answerChallenge(challengePacket(4, fromHex("0102")), chap::kMd5, "u", "p", md5));

    struct Case {
        std::string name;
        const chap::Answer* answer;
        PppLCPLayer success;
        bool ok;
    };
    const std::string s = "S=407A5589115FD0D6209F510FE9C04566932CDA56";
    const std::vector<Case> cases = {
        {"v2 proof with a message", &v2, chapText(ChapSuccess, 9, s + " M=Access granted"), true},
        {"v2 proof alone", &v2, chapText(ChapSuccess, 9, s), true},
        {"v2 proof in lower case", &v2, chapText(ChapSuccess, 9, "S=" + lower(s.substr(2))), true},
        {"v2 proof of another password", &v2, chapText(ChapSuccess, 9, "S=507A5589115FD0D6209F510FE9C04566932CDA56"),
         false},
        {"v2 proof cut short", &v2, chapText(ChapSuccess, 9, s.substr(0, 41)), false},
        {"v2 proof run on", &v2, chapText(ChapSuccess, 9, s + "0"), false},
        {"v2 without proof", &v2, chapText(ChapSuccess, 9, "Welcome"), false},
        {"v2 another identifier", &v2, chapText(ChapSuccess, 10, s), false},
        {"v2 a Failure", &v2, chapText(ChapFailure, 9, "E=691 R=0"), false},
        {"md5 our identifier", &md5, chapText(ChapSuccess, 4, "Welcome"), true},
        {"md5 another identifier", &md5, chapText(ChapSuccess, 5, "Welcome"), false},
        {"md5 a Failure", &md5, chapText(ChapFailure, 4, ""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chap::verifySuccess(*c.answer, c.success), c.ok) << c.name;
}

TEST(ChapAnswer, TsharkDecodesOurResponses)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    std::vector<testsupport::Frame> frames;
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> algos = {
        {chap::kMd5, fromHex("00112233445566778899aabbccddeeff")},
        {chap::kMsChapV1, fromHex("102DB5DF085D3041")},
        {chap::kMsChapV2, kAuthChallenge},
    };
    for (const auto& [alg, value] : algos) {
        chap::Answer a;
        ASSERT_TRUE(chap::answerChallenge(challengePacket(7, value), alg, "ppp1", "pw", a));
        // Ethernet, PPPoE session 0x0001, PPP protocol CHAP, then the Response.
        std::vector<uint8_t> f = fromHex("000c29000001 000c290000fe 8864 1100 0001");
        const size_t len = 2 + a.response.size();
        f.push_back(uint8_t(len >> 8));
        f.push_back(uint8_t(len));
        f.push_back(0xC2);
        f.push_back(0x23);
        f.insert(f.end(), a.response.begin(), a.response.end());
        frames.push_back(f);
    }
    const auto result = testsupport::tsharkDecode(frames, {"chap.code", "chap.value_size", "chap.name"});
    ASSERT_TRUE(result.ran) << result.error;
    EXPECT_EQ(testsupport::tsharkProblems(result), "");
    const char* sizes[] = {"16", "49", "49"};
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(result.frames[i].value("chap.code"), "2") << i;
        EXPECT_EQ(result.frames[i].value("chap.value_size"), sizes[i]) << i;
        EXPECT_EQ(result.frames[i].value("chap.name"), "ppp1") << i;
    }
}

TEST(ChapAnswer, ReadsMsChapFailureMessages)
{
    struct Case {
        std::string text;
        bool ok;
        int error;
        bool retry;
        std::string challenge;
        int version;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"E=691 R=0 C=5B5D7C7D7B3F2F3E3C2C602132262628 V=3 M=Authentication failed", true, 691, false,
         "5b5d7c7d7b3f2f3e3c2c602132262628", 3, "Authentication failed"},
        {"E=649 R=1", true, 649, true, "", 0, ""},
        {"E=691 R=1 C=5B5D7C7D7B3F2F3E3C2C6021322626 V=3", true, 691, true, "", 3, ""},  // short challenge
        {"E=691 R=0 C=ZZ5D7C7D7B3F2F3E3C2C602132262628", true, 691, false, "", 0, ""},
        {"M=no code here", false, 0, false, "", 0, "no code here"},
        {"E=abc R=1", false, 0, true, "", 0, ""},
        {"", false, 0, false, "", 0, ""},
        {"Authentication failed", false, 0, false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        chap::MsChapFailure f;
        EXPECT_EQ(chap::parseMsChapFailure(c.text, f), c.ok);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.retry, c.retry);
        EXPECT_EQ(toHex(f.challenge), c.challenge);
        EXPECT_EQ(f.version, c.version);
        EXPECT_EQ(f.message, c.message);
    }
    EXPECT_EQ(chap::msChapErrorText(691), "用户名或密码错误");
    EXPECT_EQ(chap::msChapErrorText(1), "错误1");
}
