#pragma once
// A path of row indices into a field tree. Index -1 is the null path: the
// object's own row. Each level owns the level below it.

#include <memory>

class tTreeIndex {
public:
    explicit tTreeIndex(int index = -1, tTreeIndex const* below = nullptr);
    tTreeIndex(tTreeIndex const& other);
    tTreeIndex(tTreeIndex&& other) noexcept = default;
    tTreeIndex& operator=(tTreeIndex const& other);
    tTreeIndex& operator=(tTreeIndex&& other) noexcept = default;
    ~tTreeIndex();

    int index() const { return index_; }
    bool isNull() const { return index_ == -1; }
    bool hasTree() const { return child_ != nullptr; }
    // The path one level down; the null path when there is none.
    tTreeIndex treeIndex() const;
    // Deepens the path at its end.
    void pushTree(int i);
    // Number of levels, this one included.
    int depth() const;
    // Same indices at every level.
    bool operator==(tTreeIndex const& other) const;
    bool operator!=(tTreeIndex const& other) const { return !(*this == other); }

private:
    int index_;
    std::unique_ptr<tTreeIndex> child_;
};
