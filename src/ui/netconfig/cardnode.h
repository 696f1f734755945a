#pragma once
// One row of the adapter tree: a node carries its own copy of the adapter's
// record and its path in the record's field tree, and reads its text from them.
#include "engine/adapter.h"
#include "records/treeindex.h"
#include "ui/kit/treenode.h"

class CardNode : public TreeNode
{
public:
    // Builds the node and, at once, every row below it in the record's field tree.
    CardNode(const tAdapter& adapter, const tTreeIndex& index, TreeNode* parent);

    QString label(int column) override;

    const tAdapter& getAdapter() const { return adapter_; }
    const tTreeIndex& path() const { return index_; }
    // Gives this node and every node below it the new record. The rows stay as
    // they are: a list that grew shows its new entries only after a rebuild.
    void updateAdapter(const tAdapter& adapter);

private:
    tAdapter adapter_;
    tTreeIndex index_;
};
