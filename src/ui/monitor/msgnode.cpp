#include "ui/monitor/msgnode.h"

MsgNode::MsgNode(const QString& text, TreeNode* parent)
    : TreeNode(parent, false), text_(text.trimmed())
{
}

QString MsgNode::label(int)
{
    return text_;
}

bool MsgNode::appendNode(int depth, const QString& text)
{
    if (depth == level + 1) {
        children.push_back(new MsgNode(text, this));
        return true;
    }
    if (depth < level + 1)
        return false;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = dynamic_cast<MsgNode*>(*it);
        if (child && child->appendNode(depth, text))
            return true;
    }
    return false;
}
