#pragma once
// Base node of every tree the UI shows. A node owns its children; the creator links a new
// node into its parent's child list itself (or hands a root to NavModel::pushBack).
#include <QColor>
#include <QString>
#include <vector>

class TreeNode
{
public:
    TreeNode(TreeNode* parent, bool collapsed);
    virtual ~TreeNode();

    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    virtual QString label(int column) = 0;
    virtual QColor color(int column);
    virtual bool isDataEqual(const void* data);

    // Appends every node of the level found below this node (this node itself is not
    // examined), depth-first; nothing below a matching node is visited.
    void getNodeByLevel(std::vector<TreeNode*>& out, int level);
    // First node below this one whose isDataEqual(data) holds, depth-first, or null.
    TreeNode* nodeOf(const void* data);
    // Position of node within its own parent's child list when node lies anywhere below
    // this node, else -1.
    int indexOf(const TreeNode* node) const;

    int level;
    bool collapsed;
    TreeNode* parent;
    std::vector<TreeNode*> children;
};
