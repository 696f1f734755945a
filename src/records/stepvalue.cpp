#include "records/stepvalue.h"

#include <cstring>

#include "records/dataset.h"
#include "records/image.h"

unsigned tStepValue::At(int, void*) const { return 0; }

int tStepValue::tMode() const {
    if (step == 0) return 0;
    return step > 0 ? 1 : 2;
}

int tStepValue::tDelta(int i) const {
    if (count < 1) return 0;
    // 64 bits: i + count and step * remainder overflow 32 bits for large inputs.
    int64_t rem = (static_cast<int64_t>(i) + count) % count;
    uint64_t product = static_cast<uint64_t>(static_cast<int64_t>(step) * rem);
    return static_cast<int32_t>(static_cast<uint32_t>(product));
}

std::string tStepValue::tostr(unsigned short, int) const { return std::string(); }

std::string tStepValue::fieldName(tTreeIndex const& path) const {
    if (path.isNull() || !varies()) return std::string();
    return std::to_string(path.index());
}

std::string tStepValue::valueString(tTreeIndex const& path, unsigned short format) const {
    if (path.isNull()) {
        if (!varies()) return tostr(format, 0);
        return tostr(format, 0) + "~" + tostr(format, count > 0 ? count - 1 : 0);
    }
    if (!varies()) return std::string();
    return tostr(format, path.index());
}

int tStepValue::itemCount(tTreeIndex const& path) const {
    if (!path.isNull()) return 0;
    return varies() ? (count > 0 ? count : 0) : 0;
}

void tStepValue::storeHead(records::ImageWriter& w, size_t off) const {
    w.i32(off + 8, step);
    w.i32(off + 12, count);
}

void tStepValue::loadHead(records::ImageReader& r, size_t off) {
    step = r.i32(off + 8);
    count = r.i32(off + 12);
}

unsigned tIntGroup::At(int i, void* out) const {
    unsigned v = value + static_cast<unsigned>(tDelta(i));
    if (out) std::memcpy(out, &v, sizeof v);
    return v;
}

std::string tIntGroup::tostr(unsigned short format, int i) const {
    return tDataSet::formatString(static_cast<int>(At(i)), format);
}

void tIntGroup::store(records::ImageWriter& w, size_t off) const {
    storeHead(w, off);
    w.u32(off + 16, value);
}

bool tIntGroup::load(records::ImageReader& r, size_t off) {
    // All or nothing: a refused image leaves the value as it was.
    tIntGroup v(*this);
    if (!v.loadInto(r, off) || !r.ok()) return false;
    *this = v;
    return true;
}

bool tIntGroup::loadInto(records::ImageReader& r, size_t off) {
    loadHead(r, off);
    value = r.u32(off + 16);
    return r.ok();
}

unsigned tShortGroup::At(int i, void* out) const {
    auto v = static_cast<unsigned short>(value + static_cast<unsigned>(tDelta(i)));
    if (out) std::memcpy(out, &v, sizeof v);
    return v;
}

std::string tShortGroup::tostr(unsigned short format, int i) const {
    return tDataSet::formatString(static_cast<int>(At(i)), format);
}

void tShortGroup::store(records::ImageWriter& w, size_t off) const {
    storeHead(w, off);
    w.u16(off + 16, value);
}

bool tShortGroup::load(records::ImageReader& r, size_t off) {
    // All or nothing: a refused image leaves the value as it was.
    tShortGroup v(*this);
    if (!v.loadInto(r, off) || !r.ok()) return false;
    *this = v;
    return true;
}

bool tShortGroup::loadInto(records::ImageReader& r, size_t off) {
    loadHead(r, off);
    value = r.u16(off + 16);
    return r.ok();
}
