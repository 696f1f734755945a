#pragma once
// One node of the field tree of a packet an emulated user sent or received.
#include "records/treeindex.h"
#include "ui/kit/treenode.h"

#include <memory>

class DataSetLayer;
class PktRecord;

class UserNode : public TreeNode
{
public:
    // The whole record: decodes its packet and builds every node below at once, children
    // in item order.
    explicit UserNode(const PktRecord& record, TreeNode* parent = nullptr);
    // One item of an already decoded packet.
    UserNode(const std::shared_ptr<DataSetLayer>& packet, const tTreeIndex& index, TreeNode* parent);

    QString label(int column) override;
    // Red for every node of a record closed in time-out or failure.
    QColor color(int column) override;

private:
    void addChildren();

    std::shared_ptr<DataSetLayer> packet_;
    tTreeIndex index_;
};
