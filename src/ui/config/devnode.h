#pragma once
// A layer chain's records as a tree: one root per layer, one row per field, and the
// field's own rows below (for a stepped value, one per user). Children are made when
// a row is expanded, at most kMaxRows of them followed by one "… n more" row, so a
// project of a million users costs a few hundred nodes. The nodes hold the chain by
// shared pointer: the records stay valid while the tree shows them.

#include <memory>

#include "records/treeindex.h"
#include "ui/kit/navmodel.h"

class DataSetLayer;
class tDataSet;

class DevNode : public TreeNode {
public:
    static constexpr int kMaxRows = 256;

    DevNode(std::shared_ptr<DataSetLayer> chain, tDataSet* record, const tTreeIndex& path,
            TreeNode* parent);
    // The closing row of a long list: "… n more".
    DevNode(int more, TreeNode* parent);

    QString label(int column) override;
    QColor color(int column) override;

    // How many rows the record has below this one (before the cap).
    int itemCount() const { return m_count; }
    bool fetched() const { return m_fetched; }
    // The rows the first expansion adds (the cap and the "more" row included).
    int pendingRows() const;
    void fetch();

    tDataSet* record() const { return m_record; }
    const tTreeIndex& path() const { return m_path; }

private:
    std::shared_ptr<DataSetLayer> m_chain;
    tDataSet* m_record = nullptr;  // owned by m_chain
    tTreeIndex m_path;
    int m_count = 0;
    int m_more = 0;
    bool m_fetched = false;
};

// A NavModel whose DevNodes make their children when a view expands them.
class RecordTreeModel : public NavModel {
    Q_OBJECT
public:
    explicit RecordTreeModel(QObject* parent = nullptr);

    // One root per layer of the chain, lowest first; nothing below them yet.
    void showChain(const std::shared_ptr<DataSetLayer>& chain);
    // Every node made so far.
    int nodeCount() const;

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
};
