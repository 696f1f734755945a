#include "protocols/ppplcplayer.h"

#include <algorithm>
#include <cstring>

#include "wire/bytes.h"
#include "wire/pppoelayer.h"

namespace wire {

uint16_t PppLCPOption::getValue16() const { return getDataSize() >= 2 ? rd16(p_ + 2) : 0; }

uint32_t PppLCPOption::getValue32() const { return getDataSize() >= 4 ? rd32(p_ + 2) : 0; }

PppLCPOptionBuilder::PppLCPOptionBuilder(uint8_t type, const uint8_t* data, size_t size)
    : type_(type), data_(data, data + (data ? size : 0))
{
}

PppLCPOptionBuilder PppLCPOptionBuilder::u16(uint8_t type, uint16_t value)
{
    uint8_t b[2];
    wr16(b, value);
    return PppLCPOptionBuilder(type, b, 2);
}

PppLCPOptionBuilder PppLCPOptionBuilder::u32(uint8_t type, uint32_t value)
{
    uint8_t b[4];
    wr32(b, value);
    return PppLCPOptionBuilder(type, b, 4);
}

std::vector<uint8_t> PppLCPOptionBuilder::build() const
{
    if (data_.size() + 2 > 0xFF)
        return {};
    std::vector<uint8_t> out;
    out.reserve(data_.size() + 2);
    out.push_back(type_);
    out.push_back(uint8_t(data_.size() + 2));
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

PppLCPLayer::PppLCPLayer() : Layer(kHeaderLen) {}

PppLCPLayer::PppLCPLayer(uint8_t code, uint8_t identifier, uint16_t length, uint16_t pppProtocol)
    : Layer(kHeaderLen), pppProtocol_(pppProtocol)
{
    data()[0] = code;
    data()[1] = identifier;
    wr16(data() + 2, length);
}

namespace {

// How many of `size` bytes belong to the control packet.
size_t packetLength(const uint8_t* data, size_t size)
{
    if (size < PppLCPLayer::kHeaderLen)
        return size;
    const size_t len = rd16(data + 2);
    return len >= PppLCPLayer::kHeaderLen && len <= size ? len : size;
}

}  // namespace

PppLCPLayer::PppLCPLayer(const uint8_t* data, size_t size, uint16_t pppProtocol)
    : Layer(data, data ? packetLength(data, size) : 0),
      pppProtocol_(pppProtocol),
      malformed_(!wellFormed(data, data ? size : 0))
{
    if (dataLen() < kHeaderLen)
        insertBytes(dataLen(), kHeaderLen - dataLen());
}

PppLCPLayer::PppLCPLayer(const LayerSpan& span, uint16_t pppProtocol)
    : Layer(span), pppProtocol_(pppProtocol)
{
}

PppLCPLayer::PppLCPLayer(const PppLCPLayer& other)
    : Layer(other), pppProtocol_(other.pppProtocol_), malformed_(other.malformed_)
{
}

bool PppLCPLayer::wellFormed(const uint8_t* data, size_t size)
{
    if (!data || size < kHeaderLen)
        return false;
    const size_t len = rd16(data + 2);
    return len >= kHeaderLen && len <= size;
}

std::unique_ptr<Layer> PppLCPLayer::parse(const LayerSpan& span, uint16_t pppProtocol)
{
    if (!span.packet || !wellFormed(span.data(), span.length))
        return nullptr;
    LayerSpan s = span;
    s.length = rd16(span.data() + 2);  // what follows is padding
    return std::make_unique<PppLCPLayer>(s, pppProtocol);
}

namespace {

template <uint16_t P>
std::unique_ptr<Layer> parseAs(const LayerSpan& span)
{
    return PppLCPLayer::parse(span, P);
}

}  // namespace

void PppLCPLayer::registerParsers()
{
    PppoeSessionLayer::registerPppParser(PppProtoLcp, &parseAs<PppProtoLcp>);
    PppoeSessionLayer::registerPppParser(PppProtoPap, &parseAs<PppProtoPap>);
    PppoeSessionLayer::registerPppParser(PppProtoChap, &parseAs<PppProtoChap>);
    PppoeSessionLayer::registerPppParser(PppProtoIpcp, &parseAs<PppProtoIpcp>);
}

uint16_t PppLCPLayer::lengthField() const { return rd16(data() + 2); }

void PppLCPLayer::setLengthField(uint16_t len) { wr16(data() + 2, len); }

PppLCPOption PppLCPLayer::getFirstOptionData() const
{
    return getNextOptionData(PppLCPOption());
}

PppLCPOption PppLCPLayer::getNextOptionData(const PppLCPOption& option) const
{
    size_t at = kHeaderLen;
    if (!option.isNull()) {
        // Only an option of this layer, as the walk found it, can be stepped from.
        if (option.getRecord() != data() + option.getOffset() || option.getLengthByte() < 2)
            return PppLCPOption();
        at = option.getOffset() + option.getLengthByte();
    }
    const size_t len = dataLen();
    if (at + 2 > len)
        return PppLCPOption();
    const uint8_t* p = data() + at;
    if (p[1] < 2 || p[1] > len - at)
        return PppLCPOption();
    return PppLCPOption(p, at);
}

PppLCPOption PppLCPLayer::getOptionData(uint8_t type) const
{
    for (auto o = getFirstOptionData(); o; o = getNextOptionData(o))
        if (o.getType() == type)
            return o;
    return PppLCPOption();
}

std::vector<PppLCPOption> PppLCPLayer::options() const
{
    std::vector<PppLCPOption> out;
    for (auto o = getFirstOptionData(); o; o = getNextOptionData(o))
        out.push_back(o);
    return out;
}

bool PppLCPLayer::optionsMalformed() const
{
    size_t end = kHeaderLen;
    for (auto o = getFirstOptionData(); o; o = getNextOptionData(o))
        end = o.getOffset() + o.getTotalSize();
    return end < dataLen();
}

PppLCPOption PppLCPLayer::addOptionAt(const PppLCPOptionBuilder& builder, size_t offset)
{
    const auto bytes = builder.build();
    if (bytes.empty() || dataLen() + bytes.size() > kMaxLength)
        return PppLCPOption();
    offset = std::max(kHeaderLen, std::min(offset, dataLen()));
    insertBytes(offset, bytes.data(), bytes.size());
    setLengthField(uint16_t(lengthField() + bytes.size()));
    return PppLCPOption(data() + offset, offset);
}

PppLCPOption PppLCPLayer::addOption(const PppLCPOptionBuilder& builder)
{
    return addOptionAt(builder, dataLen());
}

PppLCPOption PppLCPLayer::addRawOption(const PppLCPOption& option)
{
    if (option.isNull() || option.getLengthByte() < 2 || dataLen() + option.getTotalSize() > kMaxLength)
        return PppLCPOption();
    const auto bytes = option.bytes();  // the source may be this layer's own bytes
    const size_t at = dataLen();
    insertBytes(at, bytes.data(), bytes.size());
    setLengthField(uint16_t(lengthField() + bytes.size()));
    return PppLCPOption(data() + at, at);
}

bool PppLCPLayer::removeOption(uint8_t type)
{
    const auto o = getOptionData(type);
    if (o.isNull() || o.getTotalSize() < 3)
        return false;
    const size_t size = o.getTotalSize();
    removeBytes(o.getOffset(), size);
    setLengthField(uint16_t(lengthField() >= size ? lengthField() - size : kHeaderLen));
    return true;
}

void PppLCPLayer::removeAllOptions()
{
    if (dataLen() > kHeaderLen)
        removeBytes(kHeaderLen, dataLen() - kHeaderLen);
    setLengthField(kHeaderLen);
}

bool PppLCPLayer::addPayload(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return true;
    if (!bytes || dataLen() + length > kMaxLength)
        return false;
    insertBytes(dataLen(), bytes, length);
    setLengthField(uint16_t(lengthField() + length));
    return true;
}

PppLCPLayer PppLCPLayer::replyWithCode(uint8_t code) const
{
    PppLCPLayer out(data(), dataLen(), pppProtocol_);
    out.setCode(code);
    out.setLengthField(uint16_t(out.dataLen()));
    return out;
}

PppLCPLayer PppLCPLayer::replyWithOptions(uint8_t code, const std::vector<PppLCPOption>& chosen) const
{
    PppLCPLayer out(code, identifier(), kHeaderLen, pppProtocol_);
    // In the request's order, whatever order they were chosen in; each once.
    std::vector<PppLCPOption> mine;
    for (const auto& o : options())
        for (const auto& c : chosen)
            if (c.getRecord() == o.getRecord()) {
                mine.push_back(o);
                break;
            }
    for (const auto& o : mine)
        out.addRawOption(o);
    return out;
}

std::unique_ptr<PppLCPLayer> PppLCPLayer::answerConfigureRequest(const PppOptionJudge& judge) const
{
    if (code() != PppConfigureRequest || malformed() || optionsMalformed() || !judge)
        return nullptr;
    std::vector<PppLCPOption> rejected, naked;
    std::vector<std::vector<uint8_t>> suggestions;
    for (const auto& o : options()) {
        auto verdict = judge(o);
        if (verdict.kind == PppOptionVerdict::Reject) {
            rejected.push_back(o);
        } else if (verdict.kind == PppOptionVerdict::Nak) {
            naked.push_back(o);
            suggestions.push_back(std::move(verdict.suggested));
        }
    }
    if (!rejected.empty())
        return std::make_unique<PppLCPLayer>(replyWithOptions(PppConfigureReject, rejected));
    if (naked.empty())
        return std::make_unique<PppLCPLayer>(replyWithCode(PppConfigureAck));
    auto nak = std::make_unique<PppLCPLayer>(PppConfigureNak, identifier(), kHeaderLen, pppProtocol_);
    for (size_t i = 0; i < naked.size(); ++i)
        if (nak->addOption(PppLCPOptionBuilder(naked[i].getType(), suggestions[i])).isNull())
            return nullptr;  // a suggestion too long for an option: nothing sound to send
    return nak;
}

std::unique_ptr<PppLCPLayer> PppLCPLayer::echoReply(uint32_t ownMagic) const
{
    if (code() != PppEchoRequest)
        return nullptr;
    auto reply = std::make_unique<PppLCPLayer>(PppEchoReply, identifier(), kHeaderLen, pppProtocol_);
    uint8_t magic[4];
    wr32(magic, ownMagic);
    reply->addPayload(magic, 4);
    if (dataLen() > kHeaderLen + 4)
        reply->addPayload(data() + kHeaderLen + 4, dataLen() - kHeaderLen - 4);
    return reply;
}

PppLCPLayer PppLCPLayer::papRequest(uint8_t identifier, const std::string& peerId, const std::string& password)
{
    PppLCPLayer out(PapAuthenticateRequest, identifier, kHeaderLen, PppProtoPap);
    // Each field has a one-byte length: longer text is cut rather than wrapped.
    for (const std::string* s : {&peerId, &password}) {
        const uint8_t n = uint8_t(std::min<size_t>(s->size(), 0xFF));
        out.addPayload(&n, 1);
        out.addPayload(reinterpret_cast<const uint8_t*>(s->data()), n);
    }
    return out;
}

bool PppLCPLayer::readPapRequest(PapRequest& out) const
{
    const uint8_t* p = data() + kHeaderLen;
    const size_t n = dataLen() - kHeaderLen;
    if (n < 2 || 2 + size_t(p[0]) > n)
        return false;
    const size_t idLen = p[0];
    const size_t pwLen = p[1 + idLen];
    if (2 + idLen + pwLen > n)
        return false;
    out.peerId.assign(reinterpret_cast<const char*>(p + 1), idLen);
    out.password.assign(reinterpret_cast<const char*>(p + 2 + idLen), pwLen);
    return true;
}

bool PppLCPLayer::readPapMessage(std::string& out) const
{
    const uint8_t* p = data() + kHeaderLen;
    const size_t n = dataLen() - kHeaderLen;
    out.clear();
    if (n == 0)
        return true;  // some servers send no Msg-Length at all
    if (size_t(p[0]) + 1 > n)
        return false;
    out.assign(reinterpret_cast<const char*>(p + 1), p[0]);
    return true;
}

PppLCPLayer PppLCPLayer::chapMessage(uint8_t code, uint8_t identifier, const std::vector<uint8_t>& value,
                                     const std::string& name)
{
    PppLCPLayer out(code, identifier, kHeaderLen, PppProtoChap);
    const uint8_t n = uint8_t(std::min<size_t>(value.size(), 0xFF));
    out.addPayload(&n, 1);
    out.addPayload(value.data(), n);
    out.addPayload(reinterpret_cast<const uint8_t*>(name.data()), std::min(name.size(), kMaxLength - out.dataLen()));
    return out;
}

bool PppLCPLayer::readChap(ChapMessage& out) const
{
    const uint8_t* p = data() + kHeaderLen;
    const size_t n = dataLen() - kHeaderLen;
    if (n < 1 || p[0] == 0 || size_t(p[0]) + 1 > n)
        return false;
    out.value.assign(p + 1, p + 1 + p[0]);
    out.name.assign(reinterpret_cast<const char*>(p + 1 + p[0]), n - 1 - p[0]);
    return true;
}

std::string PppLCPLayer::messageText() const
{
    return std::string(reinterpret_cast<const char*>(data() + kHeaderLen), dataLen() - kHeaderLen);
}

void PppLCPLayer::computeCalculateFields() { setLengthField(uint16_t(std::min(dataLen(), kMaxLength))); }

const char* PppLCPLayer::codeName(uint8_t code)
{
    switch (code) {
    case PppConfigureRequest: return "Configure_Request";
    case PppConfigureAck: return "Configure_Ack";
    case PppConfigureNak: return "Configure_Nak";
    case PppConfigureReject: return "Configure_Reject";
    case PppTerminateRequest: return "Terminate_Request";
    case PppTerminateAck: return "Terminate_Ack";
    case PppCodeReject: return "Code_Reject";
    case PppProtocolReject: return "Protocol_Reject";
    case PppEchoRequest: return "Echo_Request";
    case PppEchoReply: return "Echo_Reply";
    case PppDiscardRequest: return "Discard_Request";
    default: return "Unknown";
    }
}

std::string PppLCPLayer::toString() const { return std::string("PPP LCP layer (") + codeName(code()) + ")"; }

}  // namespace wire
