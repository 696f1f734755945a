#pragma once
// One PPP control packet (LCP, PAP, CHAP, IPCP): code, identifier, length, then
// options (LCP, IPCP) or message data (PAP, CHAP). The PPPoE session layer hands
// such a packet to us through its PPP parser hook; the PPPoE client also builds
// its requests and replies in one and copies the bytes out.
//
// Nothing read from the wire is trusted: the length field is held against the
// bytes present, an option with a length byte below 2 or running past the end
// ends the option walk, and CHAP's Value-Size and PAP's length bytes are bounded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire/layer.h"

namespace wire {

enum PppProtocolNumber : uint16_t {
    PppProtoLcp = 0xC021,
    PppProtoPap = 0xC023,
    PppProtoChap = 0xC223,
    PppProtoIpcp = 0x8021,
};

// LCP/IPCP codes (RFC 1661); PAP and CHAP reuse 1 to 4 with their own meaning.
enum PppCode : uint8_t {
    PppConfigureRequest = 1,
    PppConfigureAck = 2,
    PppConfigureNak = 3,
    PppConfigureReject = 4,
    PppTerminateRequest = 5,
    PppTerminateAck = 6,
    PppCodeReject = 7,
    PppProtocolReject = 8,
    PppEchoRequest = 9,
    PppEchoReply = 10,
    PppDiscardRequest = 11,

    PapAuthenticateRequest = 1,
    PapAuthenticateAck = 2,
    PapAuthenticateNak = 3,

    ChapChallenge = 1,
    ChapResponse = 2,
    ChapSuccess = 3,
    ChapFailure = 4,
};

enum PppOptionType : uint8_t {
    LcpOptMru = 1,
    LcpOptAuthProtocol = 3,
    LcpOptMagicNumber = 5,
    IpcpOptIpAddress = 3,
};

// The layer kind of every PPP control packet; which PPP protocol it belongs to
// is PppLCPLayer::pppProtocol().
constexpr ProtocolType kPppControlType = ProtocolType(uint32_t(ProtocolType::FirstCustom) + 0x21);

// One option as it lies in its packet: a view, valid until the packet changes.
class PppLCPOption {
public:
    PppLCPOption() = default;
    PppLCPOption(const uint8_t* record, size_t offset) : p_(record), offset_(offset) {}

    bool isNull() const { return p_ == nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    uint8_t getType() const { return p_ ? p_[0] : 0; }
    uint8_t getLengthByte() const { return p_ ? p_[1] : 0; }
    // Type, length and data bytes.
    size_t getTotalSize() const { return p_ && p_[1] >= 2 ? p_[1] : (p_ ? 2 : 0); }
    // The length byte less 2; 0 when it is below 2.
    size_t getDataSize() const { return p_ && p_[1] > 2 ? size_t(p_[1]) - 2 : 0; }
    const uint8_t* getData() const { return p_ ? p_ + 2 : nullptr; }
    const uint8_t* getRecord() const { return p_; }
    // Offset of the option's first byte within its packet.
    size_t getOffset() const { return offset_; }
    std::vector<uint8_t> bytes() const { return p_ ? std::vector<uint8_t>(p_, p_ + getTotalSize()) : std::vector<uint8_t>(); }

    // Big-endian values; 0 when the option holds fewer bytes than asked.
    uint16_t getValue16() const;
    uint32_t getValue32() const;

private:
    const uint8_t* p_ = nullptr;
    size_t offset_ = 0;
};

class PppLCPOptionBuilder {
public:
    PppLCPOptionBuilder(uint8_t type, const uint8_t* data, size_t size);
    PppLCPOptionBuilder(uint8_t type, const std::vector<uint8_t>& data) : type_(type), data_(data) {}
    static PppLCPOptionBuilder u16(uint8_t type, uint16_t value);
    static PppLCPOptionBuilder u32(uint8_t type, uint32_t value);

    // type, data size + 2, data; empty when the data does not fit a length byte.
    std::vector<uint8_t> build() const;

private:
    uint8_t type_;
    std::vector<uint8_t> data_;
};

// A CHAP Challenge or Response body: Value-Size, value, name.
struct ChapMessage {
    std::vector<uint8_t> value;
    std::string name;
};

// A PAP Authenticate-Request body: Peer-ID-Length, Peer-ID, Passwd-Length, Password.
struct PapRequest {
    std::string peerId;
    std::string password;
};

// How one option of a peer's Configure-Request is taken.
struct PppOptionVerdict {
    enum Kind { Accept, Nak, Reject };
    Kind kind = Accept;
    std::vector<uint8_t> suggested;  // Nak: the option data we would accept

    static PppOptionVerdict accept() { return {}; }
    static PppOptionVerdict reject() { return {Reject, {}}; }
    static PppOptionVerdict nak(std::vector<uint8_t> data) { return {Nak, std::move(data)}; }
};
using PppOptionJudge = std::function<PppOptionVerdict(const PppLCPOption&)>;

class PppLCPLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 4;
    static constexpr size_t kMaxLength = 0xFFFF;

    // Four zero bytes, no PPP protocol.
    PppLCPLayer();
    // A new packet; `length` is written as it stands (callers pass 4, the header).
    PppLCPLayer(uint8_t code, uint8_t identifier, uint16_t length, uint16_t pppProtocol);
    // A copy of received bytes, cut to the length field when the bytes hold more
    // (Ethernet padding). Fewer than 4 bytes are padded with zeros; see malformed().
    PppLCPLayer(const uint8_t* data, size_t size, uint16_t pppProtocol);
    // A view into a parsed packet.
    PppLCPLayer(const LayerSpan& span, uint16_t pppProtocol);
    PppLCPLayer(const PppLCPLayer& other);

    // Parsers for the PPPoE session hook: a well-formed control packet, cut to
    // its length field, or null to leave the bytes a generic payload.
    static std::unique_ptr<Layer> parse(const LayerSpan& span, uint16_t pppProtocol);
    // Installs the parsers for LCP, PAP, CHAP and IPCP. Idempotent; call at start-up.
    static void registerParsers();
    // True when the bytes hold a header whose length field is at least 4 and
    // within the bytes present.
    static bool wellFormed(const uint8_t* data, size_t size);

    uint16_t pppProtocol() const { return pppProtocol_; }
    void setPppProtocol(uint16_t p) { pppProtocol_ = p; }
    uint8_t getMesageType() const { return data()[0]; }
    uint8_t code() const { return data()[0]; }
    uint8_t identifier() const { return data()[1]; }
    uint16_t lengthField() const;
    void setCode(uint8_t c) { data()[0] = c; }
    void setIdentifier(uint8_t id) { data()[1] = id; }
    void setLengthField(uint16_t len);
    // The length field disagreed with the bytes this layer was made from.
    bool malformed() const { return malformed_; }

    // Options walk from offset 4; it ends at the end of the layer, at an option
    // whose length byte is below 2, or at one that runs past the end.
    PppLCPOption getFirstOptionData() const;
    PppLCPOption getNextOptionData(const PppLCPOption& option) const;
    PppLCPOption getOptionData(uint8_t type) const;
    std::vector<PppLCPOption> options() const;
    size_t getOptionsCount() const { return options().size(); }
    // True when the walk stopped on a bad option rather than at the end.
    bool optionsMalformed() const;

    // Inserts the option at that byte offset (4 .. dataLen()) and grows the
    // length field. Null when the option or the packet would be too long.
    PppLCPOption addOptionAt(const PppLCPOptionBuilder& builder, size_t offset);
    PppLCPOption addOption(const PppLCPOptionBuilder& builder);
    // Appends an option's bytes exactly as they were received.
    PppLCPOption addRawOption(const PppLCPOption& option);
    bool removeOption(uint8_t type);
    void removeAllOptions();
    bool addPayload(const uint8_t* data, size_t length);
    bool addPayload(const std::vector<uint8_t>& data) { return addPayload(data.data(), data.size()); }

    // Replies that repeat a received request: the same identifier and PPP
    // protocol, and the request's option bytes verbatim and in order: all of them
    // (Configure-Ack, Terminate-Ack, Echo-Reply with the data) or those chosen
    // (Configure-Reject of the options not recognised).
    PppLCPLayer replyWithCode(uint8_t code) const;
    PppLCPLayer replyWithOptions(uint8_t code, const std::vector<PppLCPOption>& chosen) const;

    // The answer to a Configure-Request (LCP, IPCP): a Configure-Reject of every
    // option judged Reject, verbatim, when there is any; else a Configure-Nak of
    // every option judged Nak, carrying the suggested data; else a Configure-Ack
    // that repeats the request. Options keep the request's order. Null for a
    // packet that is no Configure-Request or whose options are malformed: such a
    // request is dropped unanswered.
    std::unique_ptr<PppLCPLayer> answerConfigureRequest(const PppOptionJudge& judge) const;

    // The Echo-Reply to this Echo-Request: the same identifier and data, with our
    // own magic number in place of the peer's (a request too short to hold one
    // still gets ours). Null for any other code.
    std::unique_ptr<PppLCPLayer> echoReply(uint32_t ownMagic) const;

    // PAP and CHAP message bodies. The readers return false when a length byte
    // or Value-Size runs past the packet.
    static PppLCPLayer papRequest(uint8_t identifier, const std::string& peerId, const std::string& password);
    bool readPapRequest(PapRequest& out) const;
    // Ack and Nak carry a Msg-Length byte and a message.
    bool readPapMessage(std::string& out) const;
    static PppLCPLayer chapMessage(uint8_t code, uint8_t identifier, const std::vector<uint8_t>& value,
                                   const std::string& name);
    bool readChap(ChapMessage& out) const;
    // Success and Failure carry plain text.
    std::string messageText() const;

    ProtocolType protocol() const override { return kPppControlType; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override;
    // Writes the length field from the layer's bytes.
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<PppLCPLayer>(*this); }

    static const char* codeName(uint8_t code);

private:
    uint16_t pppProtocol_ = 0;
    bool malformed_ = false;
};

}  // namespace wire
