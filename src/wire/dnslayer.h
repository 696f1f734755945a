#pragma once
// DNS message header and its question section (queries are what we send).

#include <string>
#include <vector>

#include "wire/layer.h"

namespace wire {

struct DnsQuery {
    std::string name;  // dotted, without the final dot
    uint16_t type = 0;
    uint16_t dnsClass = 0;
};

class DnsLayer : public Layer {
public:
    static constexpr size_t kHeaderLen = 12;

    // A query header: the given id and flags (recursion desired by default), no records.
    explicit DnsLayer(uint16_t id = 0, uint16_t flags = 0x0100);
    explicit DnsLayer(const LayerSpan& span) : Layer(span) {}
    static std::unique_ptr<Layer> parse(const LayerSpan& span);

    uint16_t id() const;
    uint16_t flags() const;
    uint16_t questionCount() const;
    uint16_t answerCount() const;
    uint16_t authorityCount() const;
    uint16_t additionalCount() const;
    void setId(uint16_t id);
    void setFlags(uint16_t flags);

    // Appends a question. False for a name that cannot be encoded (an empty label,
    // a label over 63 bytes, a name over 255 bytes) or once answers follow.
    bool addQuery(const std::string& name, uint16_t type, uint16_t dnsClass);
    // The questions that can be read whole; compression pointers are followed
    // a bounded number of times and never outside the message.
    std::vector<DnsQuery> queries() const;

    ProtocolType protocol() const override { return ProtocolType::Dns; }
    size_t headerLen() const override { return dataLen(); }
    std::string toString() const override;
    std::unique_ptr<Layer> clone() const override { return std::make_unique<DnsLayer>(*this); }
};

}  // namespace wire
