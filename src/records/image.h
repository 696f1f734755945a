#pragma once
// Stored record images: fixed-size little-endian byte layouts, written and
// read field by field at fixed offsets. Never a memory dump: class words,
// pointers and padding are written as zeros and ignored when read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace records {

class ImageWriter {
public:
    explicit ImageWriter(size_t size) : bytes_(size, 0) {}
    void u8(size_t off, uint8_t v);
    void u16(size_t off, uint16_t v);
    void u32(size_t off, uint32_t v);
    void i32(size_t off, int32_t v) { u32(off, static_cast<uint32_t>(v)); }
    void raw(size_t off, const void* data, size_t n);
    std::vector<uint8_t> take() { return std::move(bytes_); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

class ImageReader {
public:
    ImageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t size() const { return size_; }
    // Reads outside the image record an error and give 0.
    uint8_t u8(size_t off);
    uint16_t u16(size_t off);
    uint32_t u32(size_t off);
    int32_t i32(size_t off) { return static_cast<int32_t>(u32(off)); }
    bool raw(size_t off, void* out, size_t n);
    // A refusal with its reason; the first one is kept.
    bool fail(const std::string& why);
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool in(size_t off, size_t n);
    const uint8_t* data_;
    size_t size_;
    std::string error_;
};

}  // namespace records
