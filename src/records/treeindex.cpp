#include "records/treeindex.h"

tTreeIndex::tTreeIndex(int index, tTreeIndex const* below)
    : index_(index), child_(below ? std::make_unique<tTreeIndex>(*below) : nullptr) {}

// Copies iterate over the chain so that deep paths never recurse.
tTreeIndex::tTreeIndex(tTreeIndex const& other) : index_(other.index_) {
    tTreeIndex* dst = this;
    for (tTreeIndex const* src = other.child_.get(); src; src = src->child_.get()) {
        dst->child_ = std::make_unique<tTreeIndex>(src->index_);
        dst = dst->child_.get();
    }
}

tTreeIndex& tTreeIndex::operator=(tTreeIndex const& other) {
    if (this != &other) {
        tTreeIndex copy(other);
        *this = std::move(copy);
    }
    return *this;
}

tTreeIndex::~tTreeIndex() {
    // Unlink iteratively: a long chain must not exhaust the stack.
    std::unique_ptr<tTreeIndex> next = std::move(child_);
    while (next) next = std::move(next->child_);
}

tTreeIndex tTreeIndex::treeIndex() const {
    return child_ ? tTreeIndex(*child_) : tTreeIndex();
}

void tTreeIndex::pushTree(int i) {
    if (index_ == -1) {
        index_ = i;
        return;
    }
    tTreeIndex* last = this;
    while (last->child_) last = last->child_.get();
    last->child_ = std::make_unique<tTreeIndex>(i);
}

int tTreeIndex::depth() const {
    int n = 0;
    for (tTreeIndex const* p = this; p; p = p->child_.get()) ++n;
    return n;
}

bool tTreeIndex::operator==(tTreeIndex const& other) const {
    tTreeIndex const* a = this;
    tTreeIndex const* b = &other;
    for (; a && b; a = a->child_.get(), b = b->child_.get())
        if (a->index_ != b->index_) return false;
    return !a && !b;
}
