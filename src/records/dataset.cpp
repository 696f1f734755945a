#include "records/dataset.h"

#include <cstdio>
#include <cstring>

#include "records/image.h"
#include "records/protoset.h"
#include "wire/layer.h"

bool tDataSet::checkSet(std::string&) const { return true; }

std::queue<unsigned short> tDataSet::buildLayers() { return {}; }

std::string tDataSet::name() const { return tProtoSet::name(static_cast<unsigned short>(proto)); }

void tDataSet::computeCalculateFields(tDevSet*, tDataSet*) {}

void tDataSet::buildFromPacket() {}

bool tDataSet::buildPacket(wire::Packet*, tUserLink*, bool) { return false; }

std::string tDataSet::fieldName(tTreeIndex const&) const { return std::string(); }

std::string tDataSet::valueString(tTreeIndex const&) const { return std::string(); }

std::string tDataSet::hdrString() const { return name(); }

int tDataSet::itemCount(tTreeIndex const&) const { return 0; }

bool tDataSet::itemCheck(tTreeIndex const& path) const {
    if (path.isNull()) {
        int n = itemCount(path);
        for (int i = 0; i < n; ++i) {
            tTreeIndex null;
            if (!itemCheck(tTreeIndex(i, &null))) return false;
        }
    }
    return fieldCheck(path);
}

bool tDataSet::fieldCheck(tTreeIndex const&) const { return true; }

tDataSet* tDataSet::cloneRecord() const { return new tDataSet(*this); }

bool tDataSet::assignFrom(tDataSet const& source) {
    if (typeid(source) != typeid(*this)) return false;
    *this = source;
    return true;
}

tDataSet* tDataSet::copyDataSet(tDataSet const* source) {
    if (!source) return cloneRecord();
    if (source == this) return this;
    return assignFrom(*source) ? this : nullptr;
}

tDataSet* tDataSet::copy(tDataSet const* source) {
    if (source) return copyDataSet(source);
    return static_cast<tDataSet const*>(this)->copy();
}

tDataSet* tDataSet::copy() const {
    tDataSet* c = cloneRecord();
    if (c) c->next = nullptr;
    return c;
}

void tDataSet::setNextLayer(tDataSet* layer) {
    tDataSet* old = next;
    next = layer;
    if (!old || old == layer) return;
    // Free the replaced record, and the records above it unless the new
    // layer's chain still reaches them.
    while (old) {
        bool kept = false;
        for (tDataSet* p = layer; p; p = p->next)
            if (p == old) kept = true;
        if (kept || old == this) break;
        tDataSet* above = old->next;
        delete old;
        old = above;
    }
}

void tDataSet::addNextLayer(tDataSet* layer) {
    tDataSet* last = this;
    while (last->next) last = last->next;
    if (last != layer) last->next = layer;
}

std::string tDataSet::formatString(int value, unsigned short code) {
    char buf[32];
    const bool network = (code & 0x10) != 0;
    const uint32_t u = static_cast<uint32_t>(value);
    const uint32_t swapped32 = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    switch (code & 0x0F) {
        case 0:
            if (network) std::snprintf(buf, sizeof buf, "%u", swapped32);
            else std::snprintf(buf, sizeof buf, "%d", value);
            break;
        case 1: std::snprintf(buf, sizeof buf, "0x%02X", u & 0xFFu); break;
        case 2: {
            uint32_t v = u & 0xFFFFu;
            if (network) v = ((v >> 8) | (v << 8)) & 0xFFFFu;
            std::snprintf(buf, sizeof buf, "0x%04X", v);
            break;
        }
        case 4: std::snprintf(buf, sizeof buf, "0x%08X", network ? swapped32 : u); break;
        case 8: {
            unsigned long long v = network
                ? static_cast<unsigned long long>(swapped32)
                : static_cast<unsigned long long>(static_cast<long long>(value));
            std::snprintf(buf, sizeof buf, "0x%016llX", v);
            break;
        }
        default:
            if (network) std::snprintf(buf, sizeof buf, "%u", swapped32);
            else std::snprintf(buf, sizeof buf, "%d", value);
            break;
    }
    return buf;
}

std::string tDataSet::pwdString(char const* text) {
    if (!text) return std::string();
    // One star per character, not per UTF-8 byte.
    size_t chars = 0;
    for (const char* p = text; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++chars;
    return std::string(chars, '*');
}

std::vector<uint8_t> tDataSet::storeImage() const {
    records::ImageWriter w(struct_size());
    w.i32(8, proto);
    writeFields(w);
    return w.take();
}

bool tDataSet::loadImage(uint8_t const* data, size_t size, std::string* error) {
    auto refuse = [&](std::string const& why) {
        if (error) *error = why;
        return false;
    };
    if (!data || size != struct_size())
        return refuse("数据长度" + std::to_string(size) + "不是" + std::to_string(struct_size()));
    records::ImageReader r(data, size);
    if (r.i32(8) != proto) return refuse("数据属于另一个协议");
    tDataSet* scratch = cloneRecord();
    bool ok = scratch->readFields(r) && r.ok();
    if (ok) {
        scratch->next = next;
        scratch->src_layer = src_layer;
        ok = assignFrom(*scratch);
    }
    std::string why = r.error();
    scratch->next = nullptr;
    delete scratch;
    if (!ok) return refuse(why.empty() ? "image refused" : why);
    return true;
}

void tDataSet::writeFields(records::ImageWriter&) const {}

bool tDataSet::readFields(records::ImageReader& r) { return r.ok(); }

std::string tDataSet::toString(tTreeIndex const& path) const {
    if (path.isNull()) return sourceText();
    return fieldName(path) + ": " + valueString(path);
}

std::string tDataSet::sourceText() const { return src_layer ? src_layer->toString() : hdrString(); }

bool tDataSet::loadLists(uint8_t const*, size_t, std::string* error) {
    if (error) *error = "此协议数据不保存列表";
    return false;
}
