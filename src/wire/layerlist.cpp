#include "wire/layerlist.h"

#include <algorithm>
#include <cstring>

#include "wire/layer.h"

namespace wire {

LayerList::~LayerList()
{
    clear();
    poolRelease(items_, size_t(cap_) * sizeof(Layer*));
}

LayerList& LayerList::operator=(LayerList&& other) noexcept
{
    if (this != &other) {
        clear();
        poolRelease(items_, size_t(cap_) * sizeof(Layer*));
        items_ = other.items_;
        size_ = other.size_;
        cap_ = other.cap_;
        other.items_ = nullptr;
        other.size_ = other.cap_ = 0;
    }
    return *this;
}

void LayerList::reserve(size_t n)
{
    if (n <= cap_)
        return;
    const size_t bytes = poolCapacity(std::max(n, size_t(cap_) * 2) * sizeof(Layer*));
    auto** items = static_cast<Layer**>(poolAllocate(bytes));
    if (size_)
        std::memcpy(items, items_, size_ * sizeof(Layer*));
    poolRelease(items_, size_t(cap_) * sizeof(Layer*));
    items_ = items;
    cap_ = uint32_t(bytes / sizeof(Layer*));
}

Layer* LayerList::push_back(std::unique_ptr<Layer> layer)
{
    if (size_ == cap_)
        reserve(size_t(size_) + 1);
    items_[size_++] = layer.release();
    return items_[size_ - 1];
}

void LayerList::clear()
{
    while (size_)
        delete items_[--size_];
}

}  // namespace wire
