#include "ui/netconfig/cardnode.h"

CardNode::CardNode(const tAdapter& adapter, const tTreeIndex& index, TreeNode* parentNode)
    : TreeNode(parentNode, true), adapter_(adapter), index_(index)
{
    const int n = adapter_.itemCount(index_);
    for (int i = 0; i < n; ++i) {
        tTreeIndex child(index_);
        child.pushTree(i);
        children.push_back(new CardNode(adapter_, child, this));
    }
}

QString CardNode::label(int)
{
    return QString::fromStdString(adapter_.toString(index_));
}

void CardNode::updateAdapter(const tAdapter& adapter)
{
    adapter_ = adapter;
    for (TreeNode* child : children)
        static_cast<CardNode*>(child)->updateAdapter(adapter);
}
