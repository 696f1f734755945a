#pragma once
// One line of a packet decode, placed in its tree by its indentation depth.
#include "ui/kit/treenode.h"

#include <QString>

class MsgNode : public TreeNode
{
public:
    // The text is kept without its leading and trailing blanks.
    MsgNode(const QString& text, TreeNode* parent);

    QString label(int column) override;

    // Hangs a line of the given depth under the newest node one level above it, searched
    // from the newest branch backwards. False when no open branch is one level above.
    bool appendNode(int depth, const QString& text);

private:
    QString text_;
};
