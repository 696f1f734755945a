// PPP control packet fuzzing: any bytes are taken as a received control packet
// (copied, and parsed inside a PPPoE session frame); every reader, the replies
// and the CHAP answers must stay within the bytes.

#include "fuzzworkdir.h"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocols/chap.h"
#include "protocols/ppplcplayer.h"
#include "wire/packet.h"

using namespace wire;

namespace {

volatile size_t sink;

void touch(const PppLCPLayer& l)
{
    size_t acc = l.toString().size() + l.code() + l.identifier() + l.lengthField();
    for (const auto& o : l.options()) {
        if (o.getOffset() + o.getTotalSize() > l.dataLen())
            __builtin_trap();
        acc += o.getType() + o.getDataSize() + o.getValue16() + o.getValue32();
        if (o.getDataSize())
            acc += o.getData()[o.getDataSize() - 1];
    }
    acc += l.optionsMalformed() + l.getOptionData(LcpOptMagicNumber).getValue32();
    ChapMessage m;
    if (l.readChap(m))
        acc += m.value.size() + m.name.size();
    PapRequest r;
    if (l.readPapRequest(r))
        acc += r.peerId.size() + r.password.size();
    std::string text;
    if (l.readPapMessage(text))
        acc += text.size();
    acc += l.messageText().size();
    const PppLCPLayer ack = l.replyWithCode(PppConfigureAck);
    const PppLCPLayer rej = l.replyWithOptions(PppConfigureReject, l.options());
    if (ack.dataLen() != l.dataLen() || rej.dataLen() > l.dataLen())
        __builtin_trap();
    const auto answer = l.answerConfigureRequest([](const PppLCPOption& o) {
        if (o.getType() == LcpOptAuthProtocol)
            return PppOptionVerdict::nak({0xC2, 0x23, 0x05});
        return o.getType() > 5 ? PppOptionVerdict::reject() : PppOptionVerdict::accept();
    });
    if (answer)
        acc += answer->dataLen() + (answer->lengthField() != answer->dataLen() ? (__builtin_trap(), 0) : 0);
    if (const auto echo = l.echoReply(0x78000083))
        if (echo->dataLen() < 8 || echo->lengthField() != echo->dataLen())
            __builtin_trap();
    chap::MsChapFailure f;
    acc += chap::parseMsChapFailure(l.messageText(), f) + f.message.size() + f.challenge.size();
    sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (PppLCPLayer::registerParsers(), true);
    (void)registered;

    PppLCPLayer copy(data, size, PppProtoLcp);
    if (copy.dataLen() > (size < 4 ? 4 : size))
        __builtin_trap();
    touch(copy);
    for (uint8_t alg : {chap::kMd5, chap::kMsChapV1, chap::kMsChapV2}) {
        chap::Answer a;
        static const uint8_t peer[16] = {1};
        if (chap::answerChallenge(copy, alg, "user", "password", a, nullptr, peer))
            sink = a.response.size() + chap::verifySuccess(a, copy);
    }

    // The same bytes inside a PPPoE session frame of each control protocol.
    for (uint16_t proto : {PppProtoLcp, PppProtoPap, PppProtoChap, PppProtoIpcp}) {
        std::vector<uint8_t> frame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x88, 0x64, 0x11, 0x00, 0x12, 0x34};
        const size_t len = size + 2;
        frame.push_back(uint8_t(len >> 8));
        frame.push_back(uint8_t(len));
        frame.push_back(uint8_t(proto >> 8));
        frame.push_back(uint8_t(proto));
        frame.insert(frame.end(), data, data + size);
        Packet p(frame.data(), frame.size());
        if (auto* l = p.getLayer<PppLCPLayer>()) {
            if (l->offsetInPacket() + l->dataLen() > p.size() || l->dataLen() != l->lengthField())
                __builtin_trap();
            touch(*l);
            l->addOption(PppLCPOptionBuilder::u16(LcpOptMru, 1492));
            l->removeOption(LcpOptMru);
            p.computeCalculateFields();
        }
    }
    return 0;
}
