#include "records/ipaddr.h"

#include <arpa/inet.h>

#include <cstring>

#include "records/image.h"
#include "records/textutil.h"

tIpAddr::tIpAddr() : tIpAddr("0.0.0.0", 0, 1) {}

tIpAddr::tIpAddr(unsigned hostOrderAddress, int step, int count) : tStepValue(step, count) {
    setText(records::dottedText(hostOrderAddress).c_str());
}

tIpAddr::tIpAddr(char const* text, int step, int count) : tStepValue(step, count) {
    setText(text);
}

bool tIpAddr::setText(char const* text) {
    bool whole = records::copyText(ip, kTextSize, text);
    length = static_cast<int>(std::strlen(ip));
    parseBase();
    return whole;
}

void tIpAddr::parseBase() {
    char buf[kTextSize];
    records::copyText(buf, kTextSize, ip);
    parsedBase_ = records::parseDotted(buf);
    std::memset(parsedText_, 0, kParsedTextSize);
    size_t n = records::boundedLength(buf, kTextSize);
    // Longer texts (blanks, junk) are not kept: they are parsed every time.
    parsed_ = n < kParsedTextSize;
    if (parsed_) std::memcpy(parsedText_, buf, n + 1);
}

std::string tIpAddr::text() const { return std::string(ip, records::boundedLength(ip, kTextSize)); }

unsigned tIpAddr::addr_int() const {
    if (parsed_ && std::strncmp(ip, parsedText_, kParsedTextSize) == 0) return parsedBase_;
    char buf[kTextSize];
    records::copyText(buf, kTextSize, ip);
    return records::parseDotted(buf);
}

bool tIpAddr::isAddress() const {
    uint32_t host = 0;
    return records::parseDottedStrict(text().c_str(), host);
}

unsigned tIpAddr::At(int i, void*) const {
    uint32_t host = ntohl(addr_int()) + static_cast<uint32_t>(tDelta(i));
    return htonl(host);
}

std::string tIpAddr::tostr(unsigned short, int i) const {
    return records::dottedText(ntohl(At(i)));
}

void tIpAddr::Plusplus(int n) {
    setText(records::dottedText(ntohl(addr_int()) + static_cast<uint32_t>(n)).c_str());
}

void tIpAddr::store(records::ImageWriter& w, size_t off) const {
    storeHead(w, off);
    w.raw(off + 16, ip, kTextSize);
    w.i32(off + 144, length);
}

bool tIpAddr::load(records::ImageReader& r, size_t off) {
    // All or nothing: a refused image leaves the value as it was.
    tIpAddr v(*this);
    if (!v.loadInto(r, off) || !r.ok()) return false;
    *this = v;
    return true;
}

bool tIpAddr::loadInto(records::ImageReader& r, size_t off) {
    loadHead(r, off);
    char buf[kTextSize];
    if (!r.raw(off + 16, buf, kTextSize)) return false;
    int len = r.i32(off + 144);
    size_t n = records::boundedLength(buf, kTextSize);
    if (n == kTextSize) return r.fail("地址文本没有结尾");
    if (len < 0 || static_cast<size_t>(len) != n) return r.fail("地址文本长度不符");
    std::memcpy(ip, buf, kTextSize);
    length = len;
    parseBase();
    return r.ok();
}

bool tIpAddr::operator==(tIpAddr const& o) const {
    return step == o.step && count == o.count && length == o.length &&
           std::memcmp(ip, o.ip, kTextSize) == 0;
}

bool records::allAddresses(std::initializer_list<std::pair<const char*, const tIpAddr*>> named, std::string& error) {
    for (auto const& [name, address] : named) {
        if (!address->isAddress()) {
            error = std::string(name) + " " + address->text() + " 不是有效的IPv4地址: " + records::kDottedForm;
            return false;
        }
    }
    return true;
}
