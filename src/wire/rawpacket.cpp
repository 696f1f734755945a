#include "wire/rawpacket.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "wire/layerpool.h"

namespace wire {

RawPacket::RawPacket(const RawPacket& other)
    : data_(inline_), ts_(other.ts_), linkType_(other.linkType_), frameLength_(other.frameLength_)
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
    : data_(inline_), ts_(other.ts_), linkType_(other.linkType_), frameLength_(other.frameLength_)
{
    take(other);
}

RawPacket& RawPacket::operator=(RawPacket&& other) noexcept
{
    if (this != &other) {
        release();
        ts_ = other.ts_;
        linkType_ = other.linkType_;
        frameLength_ = other.frameLength_;
        take(other);
    }
    return *this;
}

void RawPacket::take(RawPacket& other) noexcept
{
    if (other.onHeap()) {
        data_ = other.data_;
        capacity_ = other.capacity_;
    } else {
        std::memcpy(inline_, other.inline_, other.size_);
    }
    size_ = other.size_;
    other.data_ = other.inline_;
    other.size_ = other.frameLength_ = 0;
    other.capacity_ = kInlineBytes;
}

void RawPacket::release() noexcept
{
    if (onHeap())
        poolRelease(data_, capacity_);
    data_ = inline_;
    size_ = 0;
    capacity_ = kInlineBytes;
}

void RawPacket::assign(const uint8_t* bytes, size_t n)
{
    if (n > capacity_) {
        const size_t cap = poolCapacity(n);
        auto* block = static_cast<uint8_t*>(poolAllocate(cap));
        std::memcpy(block, bytes, n);  // before the old block goes: the bytes may be in it
        release();
        data_ = block;
        capacity_ = cap;
    } else if (n) {
        std::memmove(data_, bytes, n);
    }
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
    if (onHeap())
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
