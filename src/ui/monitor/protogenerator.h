#pragma once
// The live view of one packer: a sortable table with a row per emulated user and,
// for a clicked row, the tree of that user's packets. The page is also the packer's
// observer; its owner registers it (ProtoAbstract::setUser) and binds it.
#include <QModelIndex>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "engine/useabstract.h"
#include "ui/kit/navmodel.h"

class ProtoAbstract;
class ProtoOutputModel;
class TableWidget;
class QAbstractItemModel;

class ProtoGenerator : public QWidget, public UserAbstract
{
    Q_OBJECT
public:
    ProtoGenerator(int id, QWidget* parent = nullptr);
    // Leaves the packer it was bound to, waiting out a notice in flight.
    ~ProtoGenerator() override;

    int ID() const { return id_; }
    // The model must outlive the page (a child of the page does).
    virtual void InitModel(ProtoOutputModel& model);
    // Engine threads: only hands the notice to the model.
    void Notify(int act, int index, void* data) override;
    void Clear() override;
    // Binds the table to the packer (empty: unbinds), empties the packet tree and
    // emits it. A packer bound before that still has this page as its observer
    // drops it first.
    void Bind(const std::shared_ptr<ProtoAbstract>& packer) override;

    TableWidget* table() const { return table_; }
    ProtoOutputModel* model() const { return model_; }
    NavModel* treeModel() { return &tree_; }

signals:
    void showTree(QAbstractItemModel* model);

public slots:
    // The packets of the user in that row, oldest first, as field trees.
    void showDevTree(QModelIndex index);

protected:
    // The table's room changed (the window, the vertical scroll bar): the columns follow.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The bound packer and the position in its list of the user in the table's
    // current row, when that row has a user.
    std::shared_ptr<ProtoAbstract> currentPacker(int& position) const;

private slots:
    // Widens the columns whose header or rows in view no longer fit, once per burst.
    void scheduleFit();

private:
    void fitColumns();

    int id_;
    TableWidget* table_;
    ProtoOutputModel* model_ = nullptr;
    // Null once the model is gone (a model may go before the page).
    QPointer<ProtoOutputModel> modelAlive_;
    NavModel tree_;
    std::shared_ptr<ProtoAbstract> bound_;
    bool fitPending_ = false;
    int rowHeight_ = -1;  // of a row of one line
    // The header's arrow stays on the last column that sorted.
    int sortSection_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
