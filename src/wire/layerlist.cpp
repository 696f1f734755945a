#include "wire/layerlist.h"

#include <algorithm>
#include <cstring>

#include "wire/layer.h"

namespace wire {

void* Layer::operator new(size_t size)
{
    if (LayerList::ParseScope* s = LayerList::ParseScope::current_)
        if (void* p = s->list_->takeFromSlab(size))
            return p;
    return poolAllocate(size);
}

void Layer::operator delete(void* block, size_t size) noexcept
{
    // A layer in a list's room or block goes with it.
    for (LayerList::ParseScope* s = LayerList::ParseScope::current_; s; s = s->outer_)
        if (s->list_->inRoom(block) || s->list_->inSlab(block))
            return;
    poolRelease(block, size);
}

void* LayerList::takeNewSlab(size_t need)
{
    if (!kPoolEnabled || slab_ || need > kSlabBytes - kSlabItems * sizeof(Layer*))
        return nullptr;
    slab_ = static_cast<uint8_t*>(poolAllocate(kSlabBytes));
    slabUsed_ = kSlabItems * sizeof(Layer*);
    // The list goes to the block's start now rather than at the next layer.
    if (items_ == roomItems() && size_ <= kSlabItems) {
        std::memcpy(slab_, items_, size_ * sizeof(Layer*));
        items_ = reinterpret_cast<Layer**>(slab_);
        cap_ = kSlabItems;
    }
    void* p = slab_ + slabUsed_;
    slabUsed_ += uint32_t(need);
    return p;
}

LayerList::LayerList(LayerList&& other) noexcept { take(other); }

void LayerList::take(LayerList& other) noexcept
{
    items_ = other.items_;
    size_ = other.size_;
    cap_ = other.cap_;
    slab_ = other.slab_;
    slabUsed_ = other.slabUsed_;
    roomUsed_ = other.roomUsed_;
    std::memcpy(room_, other.room_, roomUsed_);
    if (items_ == other.roomItems())
        items_ = roomItems();
    for (uint32_t i = 0; i < size_; ++i)
        if (other.inRoom(items_[i]))
            items_[i] = reinterpret_cast<Layer*>(room_ + (reinterpret_cast<uint8_t*>(items_[i]) - other.room_));
    other.items_ = other.roomItems();
    other.size_ = 0;
    other.cap_ = kRoomItems;
    other.slab_ = nullptr;
    other.slabUsed_ = 0;
    other.roomUsed_ = kRoomItems * sizeof(Layer*);
}

LayerList::~LayerList()
{
    clear();
    if (items_ != roomItems() && reinterpret_cast<uint8_t*>(items_) != slab_)
        poolRelease(items_, size_t(cap_) * sizeof(Layer*));
    if (slab_)
        poolRelease(slab_, kSlabBytes);
}

LayerList& LayerList::operator=(LayerList&& other) noexcept
{
    if (this != &other) {
        clear();
        releaseItems();
        poolRelease(slab_, kSlabBytes);
        take(other);
    }
    return *this;
}

void LayerList::releaseItems() noexcept
{
    if (items_ != roomItems() && reinterpret_cast<uint8_t*>(items_) != slab_)
        poolRelease(items_, size_t(cap_) * sizeof(Layer*));
    items_ = roomItems();
    cap_ = kRoomItems;
}

void LayerList::reserve(size_t n)
{
    if (n <= cap_)
        return;
    Layer** items;
    size_t cap;
    if (slab_ && n <= kSlabItems) {
        // The block keeps room for the list at its start.
        items = reinterpret_cast<Layer**>(slab_);
        cap = kSlabItems;
    } else {
        const size_t bytes = poolCapacity(std::max(n, size_t(cap_) * 2) * sizeof(Layer*));
        items = static_cast<Layer**>(poolAllocate(bytes));
        cap = bytes / sizeof(Layer*);
    }
    if (size_)
        std::memmove(items, items_, size_ * sizeof(Layer*));
    releaseItems();
    items_ = items;
    cap_ = uint32_t(cap);
}

void LayerList::clear()
{
    while (size_) {
        Layer* l = items_[--size_];
        if (l->placed_)
            continue;  // nothing of its own to destroy; its room goes with the list
        if (inSlab(l))
            l->~Layer();
        else
            delete l;
    }
    roomUsed_ = kRoomItems * sizeof(Layer*);
    if (slab_)
        slabUsed_ = kSlabItems * sizeof(Layer*);
}

}  // namespace wire
