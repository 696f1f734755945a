#pragma once
// The layers of one packet, owned, in order. A packet is parsed and dropped at
// line rate: while it is parsed, its layers are placed in one pooled block
// together with the list itself, so a whole parse takes one block.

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
    // block as long as there is room. Scopes nest.
    class ParseScope {
    public:
        explicit ParseScope(LayerList& list) : list_(&list), outer_(current_)
        {
            if (kPoolEnabled && !list.slab_)
                list.takeSlab();
            current_ = this;
        }
        ~ParseScope() { current_ = outer_; }
        ParseScope(const ParseScope&) = delete;
        ParseScope& operator=(const ParseScope&) = delete;

        // A place in the list's block of the innermost parse on this thread, or null.
        static void* place(size_t size)
        {
            ParseScope* s = current_;
            return s ? s->list_->takeFromSlab(size) : nullptr;
        }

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

    void* takeFromSlab(size_t size)
    {
        const size_t need = (size + 15) & ~size_t(15);
        if (!slab_ || need > kSlabBytes - slabUsed_)
            return nullptr;
        void* p = slab_ + slabUsed_;
        slabUsed_ += uint32_t(need);
        return p;
    }
    void takeSlab();
    bool inSlab(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p), s = reinterpret_cast<uintptr_t>(slab_);
        return slab_ && a >= s && a < s + kSlabBytes;
    }
    void releaseItems() noexcept;

    Layer** items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
    uint8_t* slab_ = nullptr;
    uint32_t slabUsed_ = 0;
};

}  // namespace wire
