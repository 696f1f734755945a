#include "wire/layerlist.h"

#include <algorithm>
#include <cstring>

#include "wire/layer.h"

namespace wire {

namespace {
// The innermost parse going on on this thread.
thread_local LayerList::ParseScope* currentScope = nullptr;
}  // namespace

LayerList::ParseScope::ParseScope(LayerList& list) : list_(&list), outer_(currentScope)
{
    if (kPoolEnabled && !list.slab_) {
        list.slab_ = static_cast<uint8_t*>(poolAllocate(kSlabBytes));
        list.slabUsed_ = kSlabItems * sizeof(Layer*);
        if (list.size_ <= kSlabItems) {
            if (list.size_)
                std::memcpy(list.slab_, list.items_, list.size_ * sizeof(Layer*));
            list.releaseItems();
            list.items_ = reinterpret_cast<Layer**>(list.slab_);
            list.cap_ = kSlabItems;
        }
    }
    currentScope = this;
}

LayerList::ParseScope::~ParseScope() { currentScope = outer_; }

void* Layer::operator new(size_t size)
{
    if (LayerList::ParseScope* s = currentScope)
        if (void* p = s->list_->takeFromSlab(size))
            return p;
    return poolAllocate(size);
}

void Layer::operator delete(void* block, size_t size) noexcept
{
    // A layer in a list's block goes with the block.
    for (LayerList::ParseScope* s = currentScope; s; s = s->outer_)
        if (s->list_->inSlab(block))
            return;
    poolRelease(block, size);
}

void* LayerList::takeFromSlab(size_t size)
{
    const size_t need = (size + 15) & ~size_t(15);
    if (!slab_ || need > kSlabBytes - slabUsed_)
        return nullptr;
    void* p = slab_ + slabUsed_;
    slabUsed_ += uint32_t(need);
    return p;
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
