#pragma once
// DHCPv4 (BOOTP with the magic cookie) and its options.

#include <string>
#include <vector>

#include "wire/ipv4address.h"
#include "wire/layer.h"
#include "wire/macaddress.h"
#include "wire/tlv.h"

namespace wire {

enum DhcpMessageType : uint8_t {
    DhcpDiscover = 1,
    DhcpOffer = 2,
    DhcpRequest = 3,
    DhcpDecline = 4,
    DhcpAck = 5,
    DhcpNak = 6,
    DhcpRelease = 7,
    DhcpInform = 8,
};

class DhcpLayer : public Layer {
public:
    static constexpr size_t kFixedLen = 240;  // BOOTP header and magic cookie
    // Relays and many servers drop BOOTP messages shorter than this (RFC 1542).
    static constexpr size_t kMinMessageLen = 300;
    static constexpr uint32_t kMagicCookie = 0x63825363;

    // A BOOTREQUEST (op 1, Ethernet, hlen 6) with the message-type option and the end option.
    DhcpLayer(uint8_t messageType, const MacAddress& clientMac);
    // The same with options already encoded one after the other (code, length,
    // value) behind the message type, then the end option and the zero padding
    // up to kMinMessageLen: the whole message made at once. The caller keeps to
    // the rules of addOption.
    DhcpLayer(uint8_t messageType, const MacAddress& clientMac, const uint8_t* options, size_t optionsLength);
    explicit DhcpLayer(const LayerSpan& span) : Layer(span) {}
    // Null unless the 240 fixed bytes are there and the cookie is right.
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint8_t op() const { return data()[0]; }
    uint8_t hardwareType() const { return data()[1]; }
    uint8_t hardwareLength() const { return data()[2]; }
    uint8_t hops() const { return data()[3]; }
    uint32_t transactionId() const;  // host order
    uint16_t secs() const;
    uint16_t flags() const;
    IPv4Address clientIp() const { return IPv4Address(data() + 12); }
    IPv4Address yourIp() const { return IPv4Address(data() + 16); }
    IPv4Address serverIp() const { return IPv4Address(data() + 20); }
    IPv4Address gatewayIp() const { return IPv4Address(data() + 24); }
    MacAddress clientMac() const { return MacAddress(data() + 28); }
    std::vector<uint8_t> clientHardwareAddress() const;  // all 16 bytes
    std::string serverName() const;                      // up to the first NUL, at most 64
    std::string bootFileName() const;                    // up to the first NUL, at most 128
    uint32_t magicCookie() const;

    void setOp(uint8_t op) { data()[0] = op; }
    void setHops(uint8_t hops) { data()[3] = hops; }
    void setTransactionId(uint32_t xid);  // host order
    void setSecs(uint16_t secs);
    void setFlags(uint16_t flags);
    void setClientIp(const IPv4Address& a) { a.copyTo(data() + 12); }
    void setYourIp(const IPv4Address& a) { a.copyTo(data() + 16); }
    void setServerIp(const IPv4Address& a) { a.copyTo(data() + 20); }
    void setGatewayIp(const IPv4Address& a) { a.copyTo(data() + 24); }
    void setClientMac(const MacAddress& mac);
    // Raw field bytes, cut to the field (64 and 128 bytes); the rest is zero.
    void setServerName(const uint8_t* bytes, size_t length);
    void setBootFileName(const uint8_t* bytes, size_t length);

    // The type from option 53, or 0 without one.
    uint8_t messageType() const;
    void setMessageType(uint8_t type);
    // Options in order up to the end option; views valid until the packet changes.
    std::vector<TlvRecord> options() const;
    TlvRecord getOption(uint8_t code) const;
    // getOption of each of `count` codes in one walk of the options: out[k] for codes[k].
    void getOptions(const uint8_t* codes, size_t count, TlvRecord* out) const;
    size_t optionCount() const { return options().size(); }
    // Adds an option before the end option. False for codes 0 and 255 and for values over 255 bytes.
    bool addOption(uint8_t code, const uint8_t* value, size_t length);
    // Adds options already encoded one after the other (code, length, value)
    // before the end option, in one move of the bytes; the caller keeps to the
    // rules of addOption.
    void addOptions(const uint8_t* encoded, size_t length);
    bool addOption(uint8_t code, const std::vector<uint8_t>& value)
    {
        return addOption(code, value.data(), value.size());
    }

    ProtocolType protocol() const override { return ProtocolType::Dhcp; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override;
    // Pads the message to 300 bytes after the end option.
    void computeCalculateFields() override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<DhcpLayer>(*this); }

private:
    void fillHeader(uint8_t messageType, const MacAddress& clientMac);
    TlvReader optionReader() const;
    // Offset of the end option, or of the end of the last good option when there is none.
    size_t optionsEnd(bool* hasEnd) const;
};

}  // namespace wire
