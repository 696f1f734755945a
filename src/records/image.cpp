#include "records/image.h"

#include <cstring>

namespace records {

void ImageWriter::u8(size_t off, uint8_t v) {
    if (off < bytes_.size()) bytes_[off] = v;
}

void ImageWriter::u16(size_t off, uint16_t v) {
    u8(off, static_cast<uint8_t>(v));
    u8(off + 1, static_cast<uint8_t>(v >> 8));
}

void ImageWriter::u32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(off + i, static_cast<uint8_t>(v >> (8 * i)));
}

void ImageWriter::raw(size_t off, const void* data, size_t n) {
    if (off > bytes_.size() || n > bytes_.size() - off) return;
    std::memcpy(bytes_.data() + off, data, n);
}

bool ImageReader::in(size_t off, size_t n) {
    if (off <= size_ && n <= size_ - off) return true;
    fail("数据太短");
    return false;
}

uint8_t ImageReader::u8(size_t off) { return in(off, 1) ? data_[off] : 0; }

uint16_t ImageReader::u16(size_t off) {
    return in(off, 2) ? static_cast<uint16_t>(data_[off] | data_[off + 1] << 8) : 0;
}

uint32_t ImageReader::u32(size_t off) {
    if (!in(off, 4)) return 0;
    return static_cast<uint32_t>(data_[off]) | static_cast<uint32_t>(data_[off + 1]) << 8 |
           static_cast<uint32_t>(data_[off + 2]) << 16 | static_cast<uint32_t>(data_[off + 3]) << 24;
}

bool ImageReader::raw(size_t off, void* out, size_t n) {
    if (!in(off, n)) return false;
    std::memcpy(out, data_ + off, n);
    return true;
}

bool ImageReader::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

}  // namespace records
