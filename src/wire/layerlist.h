#pragma once
// The layers of one packet, owned, in order. A packet is parsed or built
// and dropped at line rate, so the list lives in one pooled block rather than a
// vector's allocation.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wire/layerpool.h"

namespace wire {

class Layer;

class LayerList {
public:
    LayerList() = default;
    ~LayerList();
    LayerList(const LayerList&) = delete;
    LayerList& operator=(const LayerList&) = delete;
    LayerList(LayerList&& other) noexcept
        : items_(other.items_), size_(other.size_), cap_(other.cap_)
    {
        other.items_ = nullptr;
        other.size_ = other.cap_ = 0;
    }
    LayerList& operator=(LayerList&& other) noexcept;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Layer* operator[](size_t i) const { return items_[i]; }
    Layer* back() const { return items_[size_ - 1]; }
    Layer* const* begin() const { return items_; }
    Layer* const* end() const { return items_ + size_; }

    void reserve(size_t n);
    // Takes the layer; nothing is lost if growing the list fails.
    Layer* push_back(std::unique_ptr<Layer> layer);
    void clear();

private:
    Layer** items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
};

}  // namespace wire
