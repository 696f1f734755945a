#include "wire/layerlist.h"

#include <algorithm>
#include <cstring>

#include "wire/layer.h"

namespace wire {

void LayerList::takeSlab()
{
    slab_ = static_cast<uint8_t*>(poolAllocate(kSlabBytes));
    slabUsed_ = kSlabItems * sizeof(Layer*);
    if (size_ <= kSlabItems) {
        if (size_)
            std::memcpy(slab_, items_, size_ * sizeof(Layer*));
        if (items_)
            releaseItems();
        items_ = reinterpret_cast<Layer**>(slab_);
        cap_ = kSlabItems;
    }
}

void* Layer::operator new(size_t size)
{
    if (void* p = LayerList::ParseScope::place(size))
        return p;
    return poolAllocate(size);
}

void Layer::operator delete(void* block, size_t size) noexcept
{
    // A layer in a list's block goes with the block.
    for (LayerList::ParseScope* s = LayerList::ParseScope::current_; s; s = s->outer_)
        if (s->list_->inSlab(block))
            return;
    poolRelease(block, size);
}

LayerList::LayerList(LayerList&& other) noexcept
    : items_(other.items_), size_(other.size_), cap_(other.cap_), slab_(other.slab_), slabUsed_(other.slabUsed_)
{
    other.items_ = nullptr;
    other.size_ = other.cap_ = 0;
    other.slab_ = nullptr;
    other.slabUsed_ = 0;
}

LayerList::~LayerList()
{
    clear();
    releaseItems();
    poolRelease(slab_, kSlabBytes);
}

LayerList& LayerList::operator=(LayerList&& other) noexcept
{
    if (this != &other) {
        clear();
        releaseItems();
        poolRelease(slab_, kSlabBytes);
        items_ = other.items_;
        size_ = other.size_;
        cap_ = other.cap_;
        slab_ = other.slab_;
        slabUsed_ = other.slabUsed_;
        other.items_ = nullptr;
        other.size_ = other.cap_ = 0;
        other.slab_ = nullptr;
        other.slabUsed_ = 0;
    }
    return *this;
}

void LayerList::releaseItems() noexcept
{
    if (items_ && reinterpret_cast<uint8_t*>(items_) != slab_)
        poolRelease(items_, size_t(cap_) * sizeof(Layer*));
    items_ = nullptr;
    cap_ = 0;
}

void LayerList::reserve(size_t n)
{
    if (n <= cap_)
        return;
    const size_t bytes = poolCapacity(std::max(n, size_t(cap_) * 2) * sizeof(Layer*));
    auto** items = static_cast<Layer**>(poolAllocate(bytes));
    if (size_)
        std::memcpy(items, items_, size_ * sizeof(Layer*));
    releaseItems();
    items_ = items;
    cap_ = uint32_t(bytes / sizeof(Layer*));
}

void LayerList::clear()
{
    while (size_) {
        Layer* l = items_[--size_];
        if (inSlab(l))
            l->~Layer();
        else
            delete l;
    }
    if (slab_)
        slabUsed_ = kSlabItems * sizeof(Layer*);
}

}  // namespace wire
