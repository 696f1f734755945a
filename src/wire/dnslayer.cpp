#include "wire/dnslayer.h"

#include "wire/bytes.h"

#include <cstring>

namespace wire {

DnsLayer::DnsLayer(uint16_t id, uint16_t flags) : Layer(kHeaderLen)
{
    setId(id);
    setFlags(flags);
}

std::unique_ptr<Layer> DnsLayer::parse(const LayerSpan& span)
{
    if (span.length < kHeaderLen)
        return nullptr;
    return std::make_unique<DnsLayer>(span);
}

uint16_t DnsLayer::id() const { return rd16(data()); }
uint16_t DnsLayer::flags() const { return rd16(data() + 2); }
uint16_t DnsLayer::questionCount() const { return rd16(data() + 4); }
uint16_t DnsLayer::answerCount() const { return rd16(data() + 6); }
uint16_t DnsLayer::authorityCount() const { return rd16(data() + 8); }
uint16_t DnsLayer::additionalCount() const { return rd16(data() + 10); }
void DnsLayer::setId(uint16_t v) { wr16(data(), v); }
void DnsLayer::setFlags(uint16_t v) { wr16(data() + 2, v); }

namespace {

// Reads a possibly compressed name at `off`; `next` gets the offset after it in
// place. With a null `name` the name is only walked.
bool readName(const uint8_t* p, size_t len, size_t off, std::string* name, size_t& next)
{
    if (name)
        name->clear();
    bool jumped = false;
    int jumps = 0;
    size_t total = 0;
    for (;;) {
        if (off >= len)
            return false;
        const uint8_t b = p[off];
        if (b == 0) {
            if (!jumped)
                next = off + 1;
            return true;
        }
        if ((b & 0xC0) == 0xC0) {
            if (off + 1 >= len || ++jumps > 16)
                return false;
            if (!jumped)
                next = off + 2;
            jumped = true;
            off = size_t((b & 0x3F) << 8 | p[off + 1]);
            continue;
        }
        if (b & 0xC0)
            return false;  // reserved label types
        if (off + 1 + b > len)
            return false;
        total += b + 1u;
        if (total > 255)
            return false;
        if (name) {
            if (!name->empty())
                *name += '.';
            name->append(reinterpret_cast<const char*>(p + off + 1), b);
        }
        off += 1 + b;
    }
}

}  // namespace

std::vector<DnsQuery> DnsLayer::queries() const
{
    std::vector<DnsQuery> out;
    size_t off = kHeaderLen;
    for (uint16_t i = 0; i < questionCount(); ++i) {
        DnsQuery q;
        size_t next = 0;
        if (!readName(data(), dataLen(), off, &q.name, next) || dataLen() - next < 4)
            break;
        q.type = rd16(data() + next);
        q.dnsClass = rd16(data() + next + 2);
        out.push_back(std::move(q));
        off = next + 4;
    }
    return out;
}

bool DnsLayer::addQuery(const std::string& name, uint16_t type, uint16_t dnsClass)
{
    if (answerCount() || authorityCount() || additionalCount() || questionCount() == 0xFFFF)
        return false;
    // Questions must be whole and nothing may follow them.
    size_t off = kHeaderLen;
    for (uint16_t i = 0; i < questionCount(); ++i) {
        size_t next = 0;
        if (!readName(data(), dataLen(), off, nullptr, next) || dataLen() - next < 4)
            return false;
        off = next + 4;
    }
    uint8_t enc[256 + 4];
    size_t used = 0;
    size_t n = name.size();
    if (n && name[n - 1] == '.')
        --n;
    size_t start = 0;
    while (n) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos || dot >= n ? n : dot;
        const size_t label = end - start;
        if (label == 0 || label > 63 || used + 1 + label + 1 > 255)
            return false;
        enc[used++] = uint8_t(label);
        std::memcpy(enc + used, name.data() + start, label);
        used += label;
        if (end == n)
            break;
        start = end + 1;
    }
    enc[used++] = 0;
    wr16(enc + used, type);
    wr16(enc + used + 2, dnsClass);
    used += 4;
    insertBytes(dataLen(), enc, used);
    wr16(data() + 4, uint16_t(questionCount() + 1));
    return true;
}

std::string DnsLayer::toString() const
{
    std::string s = (flags() & 0x8000) ? "DNS response" : "DNS query";
    s += ", id " + std::to_string(id());
    const auto q = queries();
    if (!q.empty())
        s += ", " + q.front().name;
    return s;
}

}  // namespace wire
