// The PPP control packet layer against frames python3-scapy crafted
// (fixtures/ppp_frames.txt, made by fixtures/make_ppp_frames.py): each code is
// read field by field and built byte for byte, everything we build passes
// tshark, replies repeat a request's options verbatim, and malformed input
// never takes the walk past the bytes present.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "protocols/ppplcplayer.h"
#include "support/tshark.h"
#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

using namespace wire;
using testsupport::fromHex;
using testsupport::toHex;

namespace {

const MacAddress kClient("00:0c:29:00:00:fe");
const MacAddress kServer("00:0c:29:00:00:01");
constexpr uint16_t kSession = 0x1234;

std::string fixturePath(const char* file)
{
    return std::string(ZORTA_SOURCE_DIR "/tests/protocols/fixtures/") + file;
}

std::map<std::string, std::string> loadFixtures(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string name, hex;
    while (in >> name >> hex)
        out[name] = hex;
    return out;
}

const std::map<std::string, std::string>& fixtures()
{
    static const auto f = [] {
        std::ifstream in(fixturePath("ppp_frames.txt"));
        std::stringstream ss;
        ss << in.rdbuf();
        return loadFixtures(ss.str());
    }();
    return f;
}

std::vector<uint8_t> fixtureBytes(const std::string& name)
{
    const auto it = fixtures().find(name);
    EXPECT_NE(it, fixtures().end()) << name;
    return it == fixtures().end() ? std::vector<uint8_t>{} : fromHex(it->second);
}

// The session frame the server sends, carrying one of our control packets.
Packet inSession(const PppLCPLayer& ppp)
{
    Packet p;
    p.emplaceLayer<EthLayer>(kServer, kClient, 0x8864);
    p.emplaceLayer<PppoeSessionLayer>(kSession, ppp.pppProtocol());
    p.addLayer(ppp.clone());
    p.computeCalculateFields();
    return p;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> range(uint8_t from, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(from + i);
    return v;
}

PppLCPLayer lcpOptions(uint8_t code, uint8_t id)
{
    PppLCPLayer l(code, id, 4, PppProtoLcp);
    l.addOption(PppLCPOptionBuilder::u16(LcpOptMru, 1480));
    const uint8_t chap[] = {0xC2, 0x23, 0x05};
    l.addOption(PppLCPOptionBuilder(LcpOptAuthProtocol, chap, 3));
    l.addOption(PppLCPOptionBuilder::u32(LcpOptMagicNumber, 0x12345678));
    return l;
}

PppLCPLayer withData(uint16_t proto, uint8_t code, uint8_t id, const std::vector<uint8_t>& data)
{
    PppLCPLayer l(code, id, 4, proto);
    l.addPayload(data);
    return l;
}

PppLCPLayer ipcp(uint8_t code, uint8_t id, uint32_t address)
{
    PppLCPLayer l(code, id, 4, PppProtoIpcp);
    l.addOption(PppLCPOptionBuilder::u32(IpcpOptIpAddress, address));
    return l;
}

std::vector<uint8_t> echoData(uint32_t magic)
{
    std::vector<uint8_t> d = {uint8_t(magic >> 24), uint8_t(magic >> 16), uint8_t(magic >> 8), uint8_t(magic)};
    for (char c : std::string("ping"))
        d.push_back(uint8_t(c));
    return d;
}

// Our way of building each fixture frame, with the same values the script uses.
const std::vector<std::pair<std::string, std::function<PppLCPLayer()>>>& builders()
{
    static const std::vector<std::pair<std::string, std::function<PppLCPLayer()>>> b = {
        {"lcp_configure_request", [] { return lcpOptions(PppConfigureRequest, 1); }},
        {"lcp_configure_ack", [] { return lcpOptions(PppConfigureRequest, 1).replyWithCode(PppConfigureAck); }},
        {"lcp_configure_nak",
         [] {
             PppLCPLayer l(PppConfigureNak, 2, 4, PppProtoLcp);
             l.addOption(PppLCPOptionBuilder::u16(LcpOptAuthProtocol, PppProtoPap));
             return l;
         }},
        {"lcp_configure_reject",
         [] {
             PppLCPLayer req(PppConfigureRequest, 3, 4, PppProtoLcp);
             req.addOption(PppLCPOptionBuilder::u16(LcpOptMru, 1492));
             req.addOption(PppLCPOptionBuilder::u32(2, 0));  // async map: one we do not take
             return req.replyWithOptions(PppConfigureReject, {req.getOptionData(2)});
         }},
        {"lcp_terminate_request", [] { return withData(PppProtoLcp, PppTerminateRequest, 4, bytesOf("bye")); }},
        {"lcp_terminate_ack", [] { return PppLCPLayer(PppTerminateAck, 4, 4, PppProtoLcp); }},
        {"lcp_code_reject", [] { return withData(PppProtoLcp, PppCodeReject, 5, {0x0d, 0x09, 0x00, 0x04}); }},
        {"lcp_echo_request", [] { return withData(PppProtoLcp, PppEchoRequest, 6, echoData(0x12345678)); }},
        {"lcp_echo_reply",
         [] { return *withData(PppProtoLcp, PppEchoRequest, 6, echoData(0x12345678)).echoReply(0x78000083); }},
        {"pap_request", [] { return PppLCPLayer::papRequest(7, "ppp1", "secret"); }},
        {"pap_ack",
         [] {
             auto v = bytesOf("Login ok");
             v.insert(v.begin(), uint8_t(v.size()));
             return withData(PppProtoPap, PapAuthenticateAck, 7, v);
         }},
        {"pap_nak",
         [] {
             auto v = bytesOf("Login incorrect");
             v.insert(v.begin(), uint8_t(v.size()));
             return withData(PppProtoPap, PapAuthenticateNak, 7, v);
         }},
        {"chap_challenge", [] { return PppLCPLayer::chapMessage(ChapChallenge, 8, range(0x10, 16), "ac1"); }},
        {"chap_response", [] { return PppLCPLayer::chapMessage(ChapResponse, 8, range(0xA0, 16), "ppp1"); }},
        {"chap_success", [] { return withData(PppProtoChap, ChapSuccess, 8, bytesOf("Welcome")); }},
        {"chap_failure", [] { return withData(PppProtoChap, ChapFailure, 8, bytesOf("E=691")); }},
        {"ipcp_configure_request", [] { return ipcp(PppConfigureRequest, 9, 0xC6336401); }},
        {"ipcp_configure_ack", [] { return ipcp(PppConfigureAck, 10, 0xC633644D); }},
        {"ipcp_configure_nak", [] { return ipcp(PppConfigureNak, 10, 0xC633644D); }},
        {"ipcp_configure_reject", [] { return ipcp(PppConfigureReject, 11, 0); }},
    };
    return b;
}

struct Registered : ::testing::Environment {
    void SetUp() override { PppLCPLayer::registerParsers(); }
};
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

const PppLCPLayer* controlOf(const Packet& p) { return p.getLayer<PppLCPLayer>(); }

std::vector<std::pair<int, int>> typesAndSizes(const PppLCPLayer& l)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& o : l.options())
        out.emplace_back(o.getType(), int(o.getDataSize()));
    return out;
}

}  // namespace

TEST(PppFixtures, AreWhatTheScriptMakes)
{
    ASSERT_FALSE(fixtures().empty()) << "no fixtures at " << fixturePath("ppp_frames.txt");
    std::string out, error;
    if (!testsupport::runProgram({"/usr/bin/python3", fixturePath("make_ppp_frames.py")}, &out, &error, 120)) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "python3-scapy is needed under CI: " << error;
        GTEST_SKIP() << "python3 with scapy not available: " << error;
    }
    EXPECT_EQ(loadFixtures(out), fixtures());
}

TEST(PppLayer, ReadsEveryCodeFieldByField)
{
    struct Case {
        std::string name;
        uint16_t proto;
        uint8_t code;
        uint8_t id;
        uint16_t length;
        std::vector<std::pair<int, int>> options;  // LCP/IPCP: type and data size, in order
        std::function<void(const PppLCPLayer&)> more;
    };
    const std::vector<Case> cases = {
        {"lcp_configure_request", PppProtoLcp, 1, 1, 19, {{1, 2}, {3, 3}, {5, 4}},
         [](const PppLCPLayer& l) {
             EXPECT_EQ(l.getOptionData(LcpOptMru).getValue16(), 1480);
             const auto auth = l.getOptionData(LcpOptAuthProtocol);
             EXPECT_EQ(auth.getValue16(), 0xC223);
             EXPECT_EQ(auth.getData()[2], 5);
             EXPECT_EQ(l.getOptionData(LcpOptMagicNumber).getValue32(), 0x12345678u);
             EXPECT_EQ(l.toString(), "PPP LCP layer (Configure_Request)");
         }},
        {"lcp_configure_ack", PppProtoLcp, 2, 1, 19, {{1, 2}, {3, 3}, {5, 4}}, nullptr},
        {"lcp_configure_nak", PppProtoLcp, 3, 2, 8, {{3, 2}},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.getOptionData(3).getValue16(), 0xC023); }},
        {"lcp_configure_reject", PppProtoLcp, 4, 3, 10, {{2, 4}},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.getOptionData(2).getValue32(), 0u); }},
        {"lcp_terminate_request", PppProtoLcp, 5, 4, 7, {},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.messageText(), "bye"); }},
        {"lcp_terminate_ack", PppProtoLcp, 6, 4, 4, {},
         [](const PppLCPLayer& l) { EXPECT_TRUE(l.getFirstOptionData().isNull()); }},
        {"lcp_code_reject", PppProtoLcp, 7, 5, 8, {},
         [](const PppLCPLayer& l) { EXPECT_EQ(toHex(std::vector<uint8_t>(l.data() + 4, l.data() + 8)), "0d090004"); }},
        {"lcp_echo_request", PppProtoLcp, 9, 6, 12, {},
         [](const PppLCPLayer& l) {
             EXPECT_EQ(std::vector<uint8_t>(l.data() + 4, l.data() + l.dataLen()), echoData(0x12345678));
         }},
        {"lcp_echo_reply", PppProtoLcp, 10, 6, 12, {}, nullptr},
        {"pap_request", PppProtoPap, 1, 7, 16, {},
         [](const PppLCPLayer& l) {
             PapRequest r;
             ASSERT_TRUE(l.readPapRequest(r));
             EXPECT_EQ(r.peerId, "ppp1");
             EXPECT_EQ(r.password, "secret");
         }},
        {"pap_ack", PppProtoPap, 2, 7, 13, {},
         [](const PppLCPLayer& l) {
             std::string m;
             ASSERT_TRUE(l.readPapMessage(m));
             EXPECT_EQ(m, "Login ok");
         }},
        {"pap_nak", PppProtoPap, 3, 7, 20, {},
         [](const PppLCPLayer& l) {
             std::string m;
             ASSERT_TRUE(l.readPapMessage(m));
             EXPECT_EQ(m, "Login incorrect");
         }},
        {"chap_challenge", PppProtoChap, 1, 8, 24, {},
         [](const PppLCPLayer& l) {
             ChapMessage m;
             ASSERT_TRUE(l.readChap(m));
             EXPECT_EQ(m.value, range(0x10, 16));
             EXPECT_EQ(m.name, "ac1");
         }},
        {"chap_response", PppProtoChap, 2, 8, 25, {},
         [](const PppLCPLayer& l) {
             ChapMessage m;
             ASSERT_TRUE(l.readChap(m));
             EXPECT_EQ(m.value, range(0xA0, 16));
             EXPECT_EQ(m.name, "ppp1");
         }},
        {"chap_success", PppProtoChap, 3, 8, 11, {},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.messageText(), "Welcome"); }},
        {"chap_failure", PppProtoChap, 4, 8, 9, {},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.messageText(), "E=691"); }},
        {"ipcp_configure_request", PppProtoIpcp, 1, 9, 10, {{3, 4}},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.getOptionData(IpcpOptIpAddress).getValue32(), 0xC6336401u); }},
        {"ipcp_configure_ack", PppProtoIpcp, 2, 10, 10, {{3, 4}}, nullptr},
        {"ipcp_configure_nak", PppProtoIpcp, 3, 10, 10, {{3, 4}},
         [](const PppLCPLayer& l) { EXPECT_EQ(l.getOptionData(IpcpOptIpAddress).getValue32(), 0xC633644Du); }},
        {"ipcp_configure_reject", PppProtoIpcp, 4, 11, 10, {{3, 4}}, nullptr},
        // The 26 bytes of Ethernet padding after it are no part of the packet.
        {"lcp_echo_request_padded", PppProtoLcp, 9, 6, 12, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = fixtureBytes(c.name);
        const Packet p(bytes.data(), bytes.size());
        ASSERT_EQ(p.layerCount(), 3u);
        ASSERT_NE(p.getLayer<PppoeSessionLayer>(), nullptr);
        const PppLCPLayer* l = controlOf(p);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->protocol(), kPppControlType);
        EXPECT_EQ(l->pppProtocol(), c.proto);
        EXPECT_EQ(l->code(), c.code);
        EXPECT_EQ(l->getMesageType(), c.code);
        EXPECT_EQ(l->identifier(), c.id);
        EXPECT_EQ(l->lengthField(), c.length);
        EXPECT_EQ(l->dataLen(), c.length);
        EXPECT_FALSE(l->malformed());
        if ((c.proto == PppProtoLcp && c.code <= 4) || c.proto == PppProtoIpcp) {
            EXPECT_EQ(typesAndSizes(*l), c.options);
            EXPECT_EQ(l->getOptionsCount(), c.options.size());
            EXPECT_FALSE(l->optionsMalformed());
        }
        if (c.more)
            c.more(*l);
    }
}

TEST(PppLayer, BuildsEveryCodeByteForByte)
{
    for (const auto& [name, build] : builders()) {
        SCOPED_TRACE(name);
        const PppLCPLayer l = build();
        EXPECT_EQ(l.lengthField(), l.dataLen());
        EXPECT_EQ(toHex(inSession(l).rawPacket().bytes()), toHex(fixtureBytes(name)));
    }
}

TEST(PppLayer, TsharkDecodesEveryFrameWeBuild)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    std::vector<testsupport::Frame> frames;
    for (const auto& b : builders())
        frames.push_back(inSession(b.second()).rawPacket().bytes());
    const auto result = testsupport::tsharkDecode(
        frames, {"ppp.protocol", "ppp.code", "ppp.identifier", "pap.code", "chap.code", "chap.identifier",
                 "lcp.opt.mru", "lcp.opt.auth_protocol", "lcp.opt.algorithm", "lcp.opt.magic_number",
                 "pap.peer_id", "pap.password", "chap.name", "chap.value_size", "ipcp.opt.ip_address"});
    ASSERT_TRUE(result.ran) << result.error;
    ASSERT_EQ(result.frames.size(), frames.size());
    EXPECT_EQ(testsupport::tsharkProblems(result), "");
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& name = builders()[i].first;
        const auto& f = result.frames[i];
        const PppLCPLayer l = builders()[i].second();
        char proto[8];
        std::snprintf(proto, sizeof proto, "0x%04x", l.pppProtocol());
        EXPECT_EQ(f.value("ppp.protocol"), proto) << name;
        const std::string codeField = l.pppProtocol() == PppProtoPap    ? "pap.code"
                                      : l.pppProtocol() == PppProtoChap ? "chap.code"
                                                                        : "ppp.code";
        EXPECT_EQ(f.value(codeField), std::to_string(l.code())) << name;
    }
    auto at = [&](const std::string& name) -> const testsupport::TsharkFrame& {
        for (size_t i = 0; i < builders().size(); ++i)
            if (builders()[i].first == name)
                return result.frames[i];
        ADD_FAILURE() << name;
        return result.frames[0];
    };
    EXPECT_EQ(at("lcp_configure_request").value("lcp.opt.mru"), "1480");
    EXPECT_EQ(at("lcp_configure_request").value("lcp.opt.auth_protocol"), "0xc223");
    EXPECT_EQ(at("lcp_configure_request").value("lcp.opt.algorithm"), "5");
    EXPECT_EQ(at("lcp_configure_ack").value("lcp.opt.magic_number"), "0x12345678");
    EXPECT_EQ(at("pap_request").value("pap.peer_id"), "ppp1");
    EXPECT_EQ(at("pap_request").value("pap.password"), "secret");
    EXPECT_EQ(at("chap_response").value("chap.name"), "ppp1");
    EXPECT_EQ(at("chap_response").value("chap.value_size"), "16");
    EXPECT_EQ(at("ipcp_configure_nak").value("ipcp.opt.ip_address"), "198.51.100.77");
}

TEST(PppLayer, BuildsHeaderOptionsAndPayload)
{
    PppLCPLayer l(PppConfigureRequest, 7, 4, PppProtoLcp);
    EXPECT_EQ(toHex(l.bytes()), "01070004");
    EXPECT_EQ(l.pppProtocol(), PppProtoLcp);
    EXPECT_TRUE(l.getFirstOptionData().isNull());

    l.addOption(PppLCPOptionBuilder::u16(LcpOptMru, 1492));
    EXPECT_EQ(toHex(l.bytes()), "0107000801040" "5d4");
    EXPECT_EQ(l.getOptionsCount(), 1u);

    // Inserting before the MRU moves it; removing puts it back.
    l.addOptionAt(PppLCPOptionBuilder::u32(LcpOptMagicNumber, 0x78000083), 4);
    EXPECT_EQ(toHex(l.bytes()), "0107000e05067800008301040" "5d4");
    EXPECT_TRUE(l.removeOption(LcpOptMagicNumber));
    EXPECT_EQ(toHex(l.bytes()), "0107000801040" "5d4");
    EXPECT_FALSE(l.removeOption(LcpOptMagicNumber));
    l.removeAllOptions();
    EXPECT_EQ(toHex(l.bytes()), "01070004");

    PppLCPLayer p(PapAuthenticateAck, 1, 4, PppProtoPap);
    const uint8_t five[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(p.addPayload(five, 5));
    EXPECT_EQ(p.lengthField(), 9);

    const PppLCPLayer empty;
    EXPECT_EQ(toHex(empty.bytes()), "00000000");
    EXPECT_EQ(PppLCPLayer(12, 1, 4, PppProtoLcp).toString(), "PPP LCP layer (Unknown)");

    // An option too long for its length byte, or a packet past 65535 bytes, is refused.
    PppLCPLayer big(PppConfigureRequest, 1, 4, PppProtoLcp);
    EXPECT_TRUE(big.addOption(PppLCPOptionBuilder(9, std::vector<uint8_t>(254))).isNull());
    EXPECT_FALSE(big.addOption(PppLCPOptionBuilder(9, std::vector<uint8_t>(253))).isNull());
    EXPECT_FALSE(big.addPayload(std::vector<uint8_t>(0xFFFF)));
    EXPECT_EQ(big.lengthField(), 4 + 255);
}

TEST(PppLayer, CopyIsCutToTheLengthField)
{
    std::vector<uint8_t> frame(60, 0xEE);
    const uint8_t head[] = {0x09, 0x03, 0x00, 0x0A, 0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD};
    std::copy(head, head + 10, frame.begin());
    const PppLCPLayer l(frame.data(), frame.size(), PppProtoLcp);
    EXPECT_EQ(l.dataLen(), 10u);
    EXPECT_FALSE(l.malformed());
    EXPECT_EQ(l.pppProtocol(), PppProtoLcp);
    EXPECT_EQ(toHex(l.bytes()), "0903000a12345678abcd");
}

TEST(PppLayer, AckRepeatsTheRequestOptionsVerbatimAndInOrder)
{
    // Magic first, an unknown option 13 with one data byte, an MRU whose length
    // byte says 4, and an authentication option with a trailing algorithm byte.
    const auto raw = fromHex("01 2a 0018 0506cafebabe 0d03ff 010405dc 0305c22381 1202");
    const PppLCPLayer req(raw.data(), raw.size(), PppProtoLcp);
    ASSERT_FALSE(req.malformed());
    ASSERT_EQ(req.getOptionsCount(), 5u);

    const PppLCPLayer ack = req.replyWithCode(PppConfigureAck);
    auto want = raw;
    want[0] = PppConfigureAck;
    EXPECT_EQ(toHex(ack.bytes()), toHex(want));
    EXPECT_EQ(ack.pppProtocol(), PppProtoLcp);

    // Chosen in any order, the rejected options keep the request's order and bytes.
    const PppLCPLayer rej = req.replyWithOptions(PppConfigureReject, {req.getOptionData(18), req.getOptionData(13)});
    EXPECT_EQ(toHex(rej.bytes()), "042a00090d03ff1202");

    // An option of another packet is not taken for one of this request.
    const PppLCPLayer other(raw.data(), raw.size(), PppProtoLcp);
    EXPECT_EQ(toHex(req.replyWithOptions(PppConfigureReject, {other.getOptionData(13)}).bytes()), "042a0004");

    // Terminate-Ack and Echo-Reply repeat identifier and data as well.
    const auto term = fromHex("05 63 0008 41424344");
    EXPECT_EQ(toHex(PppLCPLayer(term.data(), term.size(), PppProtoLcp).replyWithCode(PppTerminateAck).bytes()),
              "0663000841424344");
}

TEST(PppLayer, MalformedInputIsBounded)
{
    struct Case {
        std::string name;
        std::string hex;
        bool wellFormed;
        size_t dataLen;   // of the copying constructor's layer
        size_t options;   // walked before the walk stopped
        bool optionsBad;  // the walk ended on a bad option
    };
    const std::vector<Case> cases = {
        {"empty", "", false, 4, 0, false},
        {"three bytes", "010100", false, 4, 0, false},
        {"length field below the header", "01010003", false, 4, 0, false},
        {"length field zero", "01010000 01040100", false, 8, 1, false},
        {"length beyond the data", "0101000c 010405d4", false, 8, 1, false},
        {"option length 0", "01010008 0100 0000", true, 8, 0, true},
        {"option length 1", "0101000a 010405d4 0501", true, 10, 1, true},
        {"option past the end", "0101000a 010405d4 0506", true, 10, 1, true},
        {"single trailing byte", "01010009 010405d4 05", true, 9, 1, true},
        {"option of length 2 is fine", "01010006 0902", true, 6, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = fromHex(c.hex);
        EXPECT_EQ(PppLCPLayer::wellFormed(raw.data(), raw.size()), c.wellFormed);
        const PppLCPLayer l(raw.data(), raw.size(), PppProtoLcp);
        EXPECT_EQ(l.malformed(), !c.wellFormed);
        EXPECT_EQ(l.dataLen(), c.dataLen);
        EXPECT_EQ(l.getOptionsCount(), c.options);
        EXPECT_EQ(l.optionsMalformed(), c.optionsBad);
        for (const auto& o : l.options())
            EXPECT_LE(o.getOffset() + o.getTotalSize(), l.dataLen());
        // A reply repeats what was read and stays within it.
        EXPECT_LE(l.replyWithOptions(PppConfigureReject, l.options()).dataLen(), l.dataLen());

        // Inside a session frame, only a well-formed packet becomes the control layer.
        Packet p;
        p.emplaceLayer<EthLayer>(kServer, kClient, 0x8864);
        p.emplaceLayer<PppoeSessionLayer>(kSession, PppProtoLcp);
        if (!raw.empty())
            p.emplaceLayer<PayloadLayer>(raw);
        p.computeCalculateFields();
        const Packet parsed(p.data(), p.size());
        EXPECT_EQ(controlOf(parsed) != nullptr, c.wellFormed);
    }
}

TEST(PppLayer, MessageBodiesAreBounded)
{
    struct Case {
        std::string name;
        std::string hex;
        bool chap;  // readChap succeeds
        bool pap;   // readPapRequest succeeds
        bool papMessage;
    };
    const std::vector<Case> cases = {
        {"no body", "01010004", false, false, true},
        {"value size past the end", "01010008 09aabbcc", false, false, false},
        {"value size zero", "01010005 00", false, false, true},
        {"exact value, no name", "01010007 02aabb", true, false, true},
        {"peer id past the end", "01010007 05aabb", false, false, false},
        {"password length past the end", "01010009 02616202ff", true, false, true},
        {"peer id and password fit", "0101000a 0261620278ff", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = fromHex(c.hex);
        const PppLCPLayer l(raw.data(), raw.size(), PppProtoChap);
        ChapMessage m;
        EXPECT_EQ(l.readChap(m), c.chap);
        if (c.chap) {
            EXPECT_EQ(1 + m.value.size() + m.name.size(), l.dataLen() - 4);
        }
        PapRequest r;
        EXPECT_EQ(l.readPapRequest(r), c.pap);
        std::string msg;
        EXPECT_EQ(l.readPapMessage(msg), c.papMessage);
    }
}

TEST(PppLayer, AnswersAConfigureRequestWithRejectNakOrAck)
{
    // A CHAP-MD5 user: any MRU, CHAP with MD5 only, a non-zero magic number;
    // other option types are unknown to it.
    const PppOptionJudge chapMd5User = [](const PppLCPOption& o) {
        switch (o.getType()) {
        case LcpOptMru:
            return PppOptionVerdict::accept();
        case LcpOptAuthProtocol:
            if (o.getDataSize() == 3 && o.getValue16() == PppProtoChap && o.getData()[2] == 5)
                return PppOptionVerdict::accept();
            return PppOptionVerdict::nak({0xC2, 0x23, 0x05});
        case LcpOptMagicNumber:
            return o.getValue32() ? PppOptionVerdict::accept() : PppOptionVerdict::nak({0x78, 0, 0, 0x83});
        default:
            return PppOptionVerdict::reject();
        }
    };
    struct Case {
        std::string name;
        std::string request;
        std::string reply;  // empty: no answer
    };
    const std::vector<Case> cases = {
        {"everything acceptable: Ack repeats it", "01 11 0013 010405c8 0305c22305 050612345678",
         "02 11 0013 010405c8 0305c22305 050612345678"},
        {"PAP asked: Nak names CHAP-MD5", "01 12 000e 0304c023 050612345678", "03 12 0009 0305c22305"},
        {"two to change: Nak of both, in order", "01 13 000e 0506 00000000 0304c023",
         "03 13 000f 050678000083 0305c22305"},
        {"an unknown option wins over a Nak: Reject of it alone", "01 14 0011 0304c023 0d03ff 0206000a0000",
         "04 14 000d 0d03ff 0206000a0000"},
        {"no options: Ack", "01 15 0004", "02 15 0004"},
        {"malformed options: dropped", "01 16 0009 0304c023 05", ""},
        {"length beyond the data: dropped", "01 17 0010 010405c8", ""},
        {"not a Configure-Request: no answer", "02 18 0008 010405c8", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = fromHex(c.request);
        const PppLCPLayer req(raw.data(), raw.size(), PppProtoLcp);
        const auto reply = req.answerConfigureRequest(chapMd5User);
        if (c.reply.empty()) {
            EXPECT_EQ(reply, nullptr);
            continue;
        }
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(toHex(reply->bytes()), toHex(fromHex(c.reply)));
        EXPECT_EQ(reply->pppProtocol(), PppProtoLcp);
    }
}

TEST(PppLayer, EchoReplyCarriesOurMagicNumber)
{
    struct Case {
        std::string name, request, reply;  // empty reply: none
    };
    const std::vector<Case> cases = {
        {"magic and data", "09 21 000c 12345678 70696e67", "0a 21 000c 78000083 70696e67"},
        {"magic only, any identifier", "09 ff 0008 12345678", "0a ff 0008 78000083"},
        {"too short for a magic number", "09 03 0006 1234", "0a 03 0008 78000083"},
        {"padding after the length is not echoed", "09 04 0008 12345678 0000", "0a 04 0008 78000083"},
        {"not an Echo-Request", "0a 05 0008 12345678", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = fromHex(c.request);
        const auto reply = PppLCPLayer(raw.data(), raw.size(), PppProtoLcp).echoReply(0x78000083);
        if (c.reply.empty()) {
            EXPECT_EQ(reply, nullptr);
            continue;
        }
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(toHex(reply->bytes()), toHex(fromHex(c.reply)));
    }
}
