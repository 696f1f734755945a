#include "ui/monitor/usernode.h"

#include "engine/pktrecord.h"
#include "engine/pktuser.h"
#include "records/datasetlayer.h"

UserNode::UserNode(const PktRecord& record, TreeNode* parent)
    : TreeNode(parent, false), packet_(record.buildLayer()), index_()
{
    addChildren();
}

UserNode::UserNode(const std::shared_ptr<DataSetLayer>& packet, const tTreeIndex& index,
                   TreeNode* parent)
    : TreeNode(parent, false), packet_(packet), index_(index)
{
    addChildren();
}

void UserNode::addChildren()
{
    if (!packet_)
        return;
    const int n = packet_->itemCount(index_);
    for (int i = 0; i < n; ++i) {
        tTreeIndex child(index_);
        if (index_.isNull())
            child = tTreeIndex(i);
        else
            child.pushTree(i);
        children.push_back(new UserNode(packet_, child, this));
    }
}

QString UserNode::label(int)
{
    return packet_ ? QString::fromStdString(packet_->toString(index_)) : QString();
}

QColor UserNode::color(int column)
{
    if (packet_) {
        const unsigned char status = packet_->getStatus();
        if (status == PS_TIMEOUT || status == PS_FAILED)
            return QColor(Qt::red);
    }
    return TreeNode::color(column);
}
