#pragma once
// The layers of one packet, owned, in order. A packet is parsed and dropped at
// line rate: while it is parsed, its layers are placed in room inside the list
// itself (enough for a two-layer frame such as ARP) and, past that, in one pooled
// block shared with the list of layers, so a whole parse takes at most one block.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wire/layerpool.h"

namespace wire {

class Layer;

class LayerList {
public:
    LayerList() : items_(roomItems()), cap_(kRoomItems) {}
    ~LayerList();
    LayerList(const LayerList&) = delete;
    LayerList& operator=(const LayerList&) = delete;
    // Layers in the room move along with it; `other` is left empty.
    LayerList(LayerList&& other) noexcept;
    LayerList& operator=(LayerList&& other) noexcept;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Layer* operator[](size_t i) const { return items_[i]; }
    Layer* back() const { return items_[size_ - 1]; }
    Layer* const* begin() const { return items_; }
    Layer* const* end() const { return items_ + size_; }

    void reserve(size_t n);
    // Takes the layer; nothing is lost if growing the list fails.
    Layer* push_back(std::unique_ptr<Layer>&& layer)
    {
        if (size_ == cap_)
            reserve(size_t(size_) + 1);
        items_[size_] = layer.release();
        return items_[size_++];
    }
    void clear();

    // While a scope lives, layers made on this thread are placed in the list's
    // block as long as there is room (the block is taken at the first such
    // layer). Scopes nest.
    class ParseScope {
    public:
        explicit ParseScope(LayerList& list) : list_(&list), outer_(current_) { current_ = this; }
        ~ParseScope() { current_ = outer_; }
        ParseScope(const ParseScope&) = delete;
        ParseScope& operator=(const ParseScope&) = delete;

    private:
        friend class Layer;
        // The innermost parse going on on this thread.
        static inline thread_local ParseScope* current_ = nullptr;
        LayerList* list_;
        ParseScope* outer_;
    };

private:
    friend class Layer;
    static constexpr size_t kSlabBytes = 384;
    static constexpr size_t kSlabItems = 8;  // the list's own room at the start of the block
    // Two item pointers, an Ethernet header and one more layer of plain size.
    static constexpr size_t kRoomItems = 2;
    static constexpr size_t kRoomBytes = kRoomItems * sizeof(void*) + 120;

    void* takeFromSlab(size_t size)
    {
        const size_t need = (size + 15) & ~size_t(15);
        if (!slab_ || need > kSlabBytes - slabUsed_)
            return takeNewSlab(need);
        void* p = slab_ + slabUsed_;
        slabUsed_ += uint32_t(need);
        return p;
    }
    // The first layer of the block: takes the block (when there is none yet).
    void* takeNewSlab(size_t need);
    // Only for layers without members of their own to destroy or fix up: they
    // are moved bytewise with the list and never destroyed one by one.
    void* takeFromRoom(size_t size)
    {
        const size_t need = (size + 7) & ~size_t(7);
        if (need > kRoomBytes - roomUsed_)
            return nullptr;
        void* p = room_ + roomUsed_;
        roomUsed_ += uint32_t(need);
        return p;
    }
    bool inSlab(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p), s = reinterpret_cast<uintptr_t>(slab_);
        return slab_ && a >= s && a < s + kSlabBytes;
    }
    bool inRoom(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p), s = reinterpret_cast<uintptr_t>(room_);
        return a >= s && a < s + kRoomBytes;
    }
    Layer** roomItems() { return reinterpret_cast<Layer**>(room_); }
    void releaseItems() noexcept;
    void take(LayerList& other) noexcept;

    Layer** items_;  // in the room, the block or a pool block of their own
    uint32_t size_ = 0;
    uint32_t cap_;
    uint8_t* slab_ = nullptr;
    uint32_t slabUsed_ = 0;
    uint32_t roomUsed_ = kRoomItems * sizeof(void*);
    alignas(8) uint8_t room_[kRoomBytes];
};

}  // namespace wire
