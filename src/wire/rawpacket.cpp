#include "wire/rawpacket.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "wire/layerpool.h"

namespace wire {

RawPacket::RawPacket(const RawPacket& other)
    : ts_(other.ts_), linkType_(other.linkType_), frameLength_(other.frameLength_)
{
    assign(other.data_, other.size_);
}

RawPacket& RawPacket::operator=(const RawPacket& other)
{
    if (this != &other) {
        assign(other.data_, other.size_);
        ts_ = other.ts_;
        linkType_ = other.linkType_;
        frameLength_ = other.frameLength_;
    }
    return *this;
}

RawPacket::RawPacket(RawPacket&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), ts_(other.ts_),
      linkType_(other.linkType_), frameLength_(other.frameLength_)
{
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.frameLength_ = 0;
}

RawPacket& RawPacket::operator=(RawPacket&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        ts_ = other.ts_;
        linkType_ = other.linkType_;
        frameLength_ = other.frameLength_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = other.frameLength_ = 0;
    }
    return *this;
}

RawPacket::~RawPacket() { release(); }

void RawPacket::release() noexcept
{
    poolRelease(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void RawPacket::assign(const uint8_t* bytes, size_t n)
{
    if (n > capacity_) {
        const size_t cap = poolCapacity(n);
        auto* block = static_cast<uint8_t*>(poolAllocate(cap));
        release();
        data_ = block;
        capacity_ = cap;
    }
    if (n)
        std::memmove(data_, bytes, n);
    size_ = n;
}

void RawPacket::reserve(size_t n)
{
    if (n <= capacity_)
        return;
    const size_t cap = poolCapacity(n);
    auto* block = static_cast<uint8_t*>(poolAllocate(cap));
    if (size_)
        std::memcpy(block, data_, size_);
    poolRelease(data_, capacity_);
    data_ = block;
    capacity_ = cap;
}

void RawPacket::append(const uint8_t* bytes, size_t n)
{
    if (size_ + n > capacity_) {
        // Bytes of this very packet stay readable while it grows.
        if (bytes >= data_ && bytes < data_ + size_) {
            const size_t at = size_t(bytes - data_);
            reserve(std::max(size_ + n, 2 * capacity_));
            bytes = data_ + at;
        } else {
            reserve(std::max(size_ + n, 2 * capacity_));
        }
    }
    if (n)
        std::memcpy(data_ + size_, bytes, n);
    size_ += n;
}

void RawPacket::insertZeros(size_t pos, size_t n)
{
    if (pos > size_)
        throw std::out_of_range("RawPacket::insertZeros");
    if (size_ + n > capacity_)
        reserve(std::max(size_ + n, 2 * capacity_));
    if (n == 0)
        return;
    std::memmove(data_ + pos + n, data_ + pos, size_ - pos);
    std::memset(data_ + pos, 0, n);
    size_ += n;
}

void RawPacket::erase(size_t pos, size_t n)
{
    if (pos > size_ || n > size_ - pos)
        throw std::out_of_range("RawPacket::erase");
    std::memmove(data_ + pos, data_ + pos + n, size_ - pos - n);
    size_ -= n;
}

}  // namespace wire
