#include "ui/kit/treenode.h"

TreeNode::TreeNode(TreeNode* parentNode, bool isCollapsed)
    : level(parentNode ? parentNode->level + 1 : 0), collapsed(isCollapsed), parent(parentNode)
{
}

TreeNode::~TreeNode()
{
    for (TreeNode* child : children)
        delete child;
    children.clear();
}

QColor TreeNode::color(int)
{
    return QColor(Qt::black);
}

bool TreeNode::isDataEqual(const void*)
{
    return false;
}

void TreeNode::getNodeByLevel(std::vector<TreeNode*>& out, int wanted)
{
    for (TreeNode* child : children) {
        if (!child)
            continue;
        if (child->level == wanted)
            out.push_back(child);
        else
            child->getNodeByLevel(out, wanted);
    }
}

TreeNode* TreeNode::nodeOf(const void* data)
{
    for (TreeNode* child : children) {
        if (!child)
            continue;
        if (child->isDataEqual(data))
            return child;
        if (TreeNode* found = child->nodeOf(data))
            return found;
    }
    return nullptr;
}

int TreeNode::indexOf(const TreeNode* node) const
{
    for (size_t i = 0; i < children.size(); ++i) {
        const TreeNode* child = children[i];
        if (!child)
            continue;
        if (child == node)
            return static_cast<int>(i);
        int r = child->indexOf(node);
        if (r >= 0)
            return r;
    }
    return -1;
}
