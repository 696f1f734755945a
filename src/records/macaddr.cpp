#include "records/macaddr.h"

#include <cstring>

#include "records/image.h"
#include "records/textutil.h"

namespace {
void addToLow32(unsigned char* six, uint32_t delta) {
    uint32_t v = static_cast<uint32_t>(six[2]) << 24 | static_cast<uint32_t>(six[3]) << 16 |
                 static_cast<uint32_t>(six[4]) << 8 | six[5];
    v += delta;
    six[2] = static_cast<unsigned char>(v >> 24);
    six[3] = static_cast<unsigned char>(v >> 16);
    six[4] = static_cast<unsigned char>(v >> 8);
    six[5] = static_cast<unsigned char>(v);
}
}  // namespace

tMacAddr::tMacAddr() : length(6) { std::memset(mac, 0, sizeof mac); }

tMacAddr::tMacAddr(char const* text, int step, int count) : tStepValue(step, count), length(6) {
    std::memset(mac, 0, sizeof mac);
    records::parseMac(text, mac, 6);
}

tMacAddr::tMacAddr(unsigned char const* six, int step, int count)
    : tStepValue(step, count), length(6) {
    std::memset(mac, 0, sizeof mac);
    if (six) std::memcpy(mac, six, 6);
}

unsigned tMacAddr::At(int i, void* out) const {
    if (out) {
        unsigned char v[6];
        std::memcpy(v, mac, 6);
        addToLow32(v, static_cast<uint32_t>(tDelta(i)));
        std::memcpy(out, v, 6);
    }
    return 6;
}

std::string tMacAddr::tostr(unsigned short, int i) const {
    unsigned char v[6];
    At(i, v);
    return records::macText(v);
}

void tMacAddr::Plusplus(int n) { addToLow32(mac, static_cast<uint32_t>(n)); }

void tMacAddr::store(records::ImageWriter& w, size_t off) const {
    storeHead(w, off);
    w.raw(off + 16, mac, sizeof mac);
    w.i32(off + 48, length);
}

bool tMacAddr::load(records::ImageReader& r, size_t off) {
    // All or nothing: a refused image leaves the value as it was.
    tMacAddr v(*this);
    if (!v.loadInto(r, off) || !r.ok()) return false;
    *this = v;
    return true;
}

bool tMacAddr::loadInto(records::ImageReader& r, size_t off) {
    loadHead(r, off);
    unsigned char buf[32];
    if (!r.raw(off + 16, buf, sizeof buf)) return false;
    int len = r.i32(off + 48);
    if (len != 6) return r.fail("MAC长度不是6");
    std::memcpy(mac, buf, sizeof mac);
    length = len;
    return r.ok();
}

bool tMacAddr::operator==(tMacAddr const& o) const {
    return step == o.step && count == o.count && length == o.length &&
           std::memcmp(mac, o.mac, sizeof mac) == 0;
}
