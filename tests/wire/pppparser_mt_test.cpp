// Capture threads parse while start-up code installs PPP parsers: the parser
// table must stay consistent and every parse must see either kind.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wire/sampleframes.h"  // tests/wire

using namespace wire;

namespace {

class MtPppLayer : public Layer {
public:
    explicit MtPppLayer(const LayerSpan& s) : Layer(s) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& s) { return std::make_unique<MtPppLayer>(s); }
    ProtocolType protocol() const override { return ProtocolType(uint32_t(ProtocolType::FirstCustom) + 7); }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override { return "ppp"; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<MtPppLayer>(*this); }
};

}  // namespace

TEST(PppParserMt, ParsingWhileParsersChange)
{
    const auto frame = sampleframes::builders().at("pppoe_session_lcp")().rawPacket().bytes();
    std::atomic<bool> stop{false};
    std::atomic<int> custom{0}, payload{0}, other{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                Packet p(frame.data(), frame.size());
                const ProtocolType k = p.lastLayer()->protocol();
                if (k == ProtocolType::Payload)
                    ++payload;
                else if (k == ProtocolType(uint32_t(ProtocolType::FirstCustom) + 7))
                    ++custom;
                else
                    ++other;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        PppoeSessionLayer::registerPppParser(0xC021, &MtPppLayer::parse);
        PppoeSessionLayer::registerPppParser(0x8021, &MtPppLayer::parse);
        PppoeSessionLayer::registerPppParser(0xC021, nullptr);
        PppoeSessionLayer::registerPppParser(0x8021, nullptr);
    }
    PppoeSessionLayer::registerPppParser(0xC021, &MtPppLayer::parse);
    const int seenBefore = custom.load();
    while (custom.load() == seenBefore)
        std::this_thread::yield();
    stop = true;
    for (auto& t : readers)
        t.join();
    PppoeSessionLayer::registerPppParser(0xC021, nullptr);
    EXPECT_EQ(other.load(), 0);
    EXPECT_GT(custom.load(), 0);
}
