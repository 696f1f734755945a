#include "ui/monitor/protogenerator.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <vector>

#include "engine/pktrecord.h"
#include "engine/pktuser.h"
#include "engine/protoabstract.h"
#include "ui/kit/tablewidget.h"
#include "ui/monitor/msgnode.h"
#include "ui/monitor/protooutputmodel.h"
#include "ui/monitor/usernode.h"

ProtoGenerator::ProtoGenerator(int id, QWidget* parent)
    : QWidget(parent), id_(id), table_(new TableWidget(this))
{
    table_->setSortingEnabled(true);
    // Up to a million rows: row heights are never measured.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns start narrow and grow to their headers and cells: a wide default would
    // push the last columns out of view.
    table_->horizontalHeader()->setDefaultSectionSize(table_->horizontalHeader()->minimumSectionSize());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    connect(table_, &QAbstractItemView::clicked, this, &ProtoGenerator::showDevTree);
}

ProtoGenerator::~ProtoGenerator()
{
    if (bound_)
        bound_->dropObserver(this);
}

void ProtoGenerator::InitModel(ProtoOutputModel& model)
{
    model_ = &model;
    table_->setModel(model_);
    // Sorting only when a header is clicked, never at once on the engine's order.
    QHeaderView* header = table_->horizontalHeader();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // A column that does not sort gets no arrow: the arrow goes back where it was.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int section, Qt::SortOrder order) {
        if (section < 0 || model_->sortsBy(section)) {
            sortSection_ = section;
            sortOrder_ = order;
            return;
        }
        const QSignalBlocker block(header);
        header->setSortIndicator(sortSection_, sortOrder_);
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ProtoGenerator::scheduleFit);
    connect(model_, &QAbstractItemModel::modelReset, this, &ProtoGenerator::scheduleFit);
    connect(model_, &QAbstractItemModel::dataChanged, this, &ProtoGenerator::scheduleFit);
    fitColumns();
}

void ProtoGenerator::scheduleFit()
{
    if (fitPending_)
        return;
    fitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        fitPending_ = false;
        fitColumns();
    });
}

void ProtoGenerator::fitColumns()
{
    if (!model_)
        return;
    // Columns only grow, to their header and to the rows in view: measuring every row
    // of a million-user table is what the fixed row height avoids too.
    // A PPPoE failure's reason with the server's words needs the widest column.
    constexpr int kPadding = 16, kMaxWidth = 440, kMaxRows = 100;
    QHeaderView* header = table_->horizontalHeader();
    const QFontMetrics metrics(table_->font());
    const int rows = model_->rowCount();
    const int top = std::max(0, table_->rowAt(0));
    int bottom = table_->rowAt(table_->viewport()->height() - 1);
    if (bottom < 0)
        bottom = rows - 1;
    bottom = std::min(bottom, top + kMaxRows - 1);
    auto wanted = [&](int c) {
        int want = header->sectionSizeHint(c);
        for (int r = top; r <= bottom; ++r)
            want = std::max(want, metrics.horizontalAdvance(model_->index(r, c).data().toString()) + kPadding);
        return std::min(want, kMaxWidth);
    };
    const int columns = model_->columnCount();
    for (int c = 0; c + 1 < columns; ++c) {
        const int want = wanted(c);
        if (want > table_->columnWidth(c))
            table_->setColumnWidth(c, want);
    }
    // The last column stretches over what is left, but keeps room for its texts.
    if (columns > 0)
        table_->setLastColumnMinimum(wanted(columns - 1));
}

void ProtoGenerator::Notify(int act, int index, void* data)
{
    if (model_)
        model_->Notify(act, index, data);
}

void ProtoGenerator::Clear()
{
    if (model_)
        model_->Clear();
}

void ProtoGenerator::Bind(const std::shared_ptr<ProtoAbstract>& packer)
{
    if (bound_ && bound_ != packer)
        bound_->dropObserver(this);
    bound_ = packer;
    if (model_)
        model_->Bind(packer);
    // The new rows are in the packer's order: no arrow.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tree_.clearData();
    emit showTree(&tree_);
}

void ProtoGenerator::showDevTree(QModelIndex index)
{
    tree_.clearData();
    std::shared_ptr<ProtoAbstract> packer = model_ ? model_->kLayer() : nullptr;
    if (!packer || !index.isValid())
        return;
    // Copies under the lock, decoding after it: the engine waits only for the copy.
    std::vector<PktRecord> records;
    uint64_t dropped = 0;
    {
        AutoLock guard(packer->userLock());
        const PktUser* user = model_->GetUser(index.row());
        if (!user)
            return;
        dropped = user->droppedRecords();
        records.reserve(user->history().size() + user->pending().size());
        records.insert(records.end(), user->history().begin(), user->history().end());
        records.insert(records.end(), user->pending().begin(), user->pending().end());
    }
    // A looping user keeps only its newest records: say how many went before them.
    if (dropped > 0)
        tree_.pushBack(new MsgNode(tr("已丢弃较早的 %1 条报文记录, 仅保留最新的 %2 条")
                                       .arg(dropped)
                                       .arg(PktUser::kHistoryLimit),
                                   nullptr));
    for (const PktRecord& record : records)
        tree_.pushBack(new UserNode(record));
    emit showTree(&tree_);
}

std::shared_ptr<ProtoAbstract> ProtoGenerator::currentPacker(int& position) const
{
    std::shared_ptr<ProtoAbstract> packer = model_ ? model_->kLayer() : nullptr;
    position = model_ ? model_->userPosition(table_->currentIndex().row()) : -1;
    if (!packer || position < 0 || position >= packer->getUserCount())
        return nullptr;
    return packer;
}
