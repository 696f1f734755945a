#include "ui/monitor/protogenerator.h"

#include <QFontMetrics>
#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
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

namespace {

// Qt leaves room for a sort arrow in every header once a table sorts; here only the
// columns that sort show one, and the others give that room to the table.
class MonitorHeader : public QHeaderView
{
public:
    explicit MonitorHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // As the table's own header is.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    // The title's widest line inside the section's padding and border, and the sort
    // arrow's room where the column sorts. Qt's own measure leaves the style sheet's
    // padding out (a two-line title lost its first bracket) and gives every column of
    // a sorting table room for an arrow that only two of them show.
    QSize sectionSizeFromContents(int section) const override
    {
        QSize size = QHeaderView::sectionSizeFromContents(section);
        QStyleOptionHeader option;
        option.initFrom(this);
        option.orientation = Qt::Horizontal;
        option.state |= QStyle::State_Horizontal;
        // The style sizes the arrow by the section's height: the header's.
        option.rect = QRect(0, 0, 1000, std::max(size.height(), height()));
        const int label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
        const QString title = model() ? model()->headerData(section, orientation()).toString() : QString();
        int width = option.rect.width() - label + fontMetrics().size(0, title).width();
        const auto* monitor = qobject_cast<const ProtoOutputModel*>(model());
        if (isSortIndicatorShown() && (!monitor || monitor->sortsBy(section))) {
            option.sortIndicator = QStyleOptionHeader::SortDown;
            // Clear of the title on both sides.
            width += style()->subElementRect(QStyle::SE_HeaderArrow, &option, this).width() +
                     2 * style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
        }
        size.setWidth(width);
        return size;
    }
};

}  // namespace

ProtoGenerator::ProtoGenerator(int id, QWidget* parent)
    : QWidget(parent), id_(id), table_(new TableWidget(this))
{
    table_->setHorizontalHeader(new MonitorHeader(table_));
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
    table_->viewport()->installEventFilter(this);
}

bool ProtoGenerator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        scheduleFit();
    return QWidget::eventFilter(watched, event);
}

ProtoGenerator::~ProtoGenerator()
{
    if (bound_)
        bound_->dropObserver(this);
    // A model still there (a page's own, a child, goes after this) ends its reads while
    // its table is whole.
    if (modelAlive_)
        modelAlive_->stopReading();
}

void ProtoGenerator::InitModel(ProtoOutputModel& model)
{
    model_ = &model;
    modelAlive_ = &model;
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
    // Columns only grow (but the state's, below), to their header and to the rows in
    // view: measuring every row of a million-user table is what the fixed row height
    // avoids too. A PPPoE failure's reason with the server's words needs the widest.
    constexpr int kMaxWidth = 440, kMaxRows = 100, kMaxTaller = 3 /* lines */, kOneLine = 160;
    // The rows as last read: a row not read yet is read by the model's next refresh,
    // whose announcement fits the columns again. Measuring never holds the engine's list.
    struct CachedOnly {
        ProtoOutputModel* model;
        ~CachedOnly() { model->setCachedOnly(false); }
    } cachedOnly{model_};
    model_->setCachedOnly(true);
    QHeaderView* header = table_->horizontalHeader();
    const int rows = model_->rowCount();
    const int top = std::max(0, table_->rowAt(0));
    int bottom = table_->rowAt(table_->viewport()->height() - 1);
    if (bottom < 0)
        bottom = rows - 1;
    bottom = std::min(bottom, top + kMaxRows - 1);
    auto whole = [&](int c) {
        int want = header->sectionSizeHint(c);
        for (int r = top; r <= bottom; ++r)
            want = std::max(want, table_->cellWidthHint(model_->index(r, c)));
        return want;
    };
    auto wanted = [&](int c) { return std::min(whole(c), kMaxWidth); };
    const int columns = model_->columnCount();
    if (columns < 1)
        return;
    auto widths = std::vector<int>(size_t(columns));
    for (int c = 0; c + 1 < columns; ++c)
        widths[size_t(c)] = std::max(wanted(c), table_->columnWidth(c));
    widths[size_t(columns - 1)] = wanted(columns - 1);
    // A state too long for what the other columns leave (a failure with the server's
    // words), or for any column, takes two or more lines, rather than pushing columns
    // out of view or losing its end; it takes one line again when there is room.
    const int state = model_->stateColumn();
    int taller = 0;
    if (state < columns - 1) {
        const int want = whole(state);
        int others = 0;
        for (int c = 0; c < columns; ++c)
            others += c == state ? 0 : widths[size_t(c)];
        // Never narrower than its title, a state of ordinary length (TIME OUT stays one
        // line) or a word: those do not wrap.
        const QFontMetrics metrics(table_->font());
        int least = header->sectionSizeHint(state);
        for (int r = top; r <= bottom; ++r) {
            const QModelIndex at = model_->index(r, state);
            const QString text = at.data().toString();
            const int cell = table_->cellWidthHint(at);
            least = std::max(least, std::min(cell, kOneLine));
            for (const QString& word : text.split(' ', Qt::SkipEmptyParts))
                least = std::max(least, cell - metrics.horizontalAdvance(text) + metrics.horizontalAdvance(word));
        }
        // Wrapped only where that lets every column show; otherwise the table scrolls.
        // A wide window that has room for the whole state gives it one line.
        int width = std::min(want, kMaxWidth);
        const int room = table_->viewport()->width() - others;
        if (width > room && room >= least)
            width = room;
        else if (want > width)
            width = std::max(width, std::min(want, room));
        widths[size_t(state)] = width;
        for (int r = top; r <= bottom && width < want; ++r) {
            const QModelIndex at = model_->index(r, state);
            taller = std::max(taller, table_->cellHeightHint(at, width) - table_->cellHeightHint(at, want));
        }
    }
    for (int c = 0; c + 1 < columns; ++c)
        if (widths[size_t(c)] != table_->columnWidth(c))
            table_->setColumnWidth(c, widths[size_t(c)]);
    // The last column stretches over what is left, but keeps room for its texts.
    table_->setLastColumnMinimum(widths[size_t(columns - 1)]);
    // Rows only grow, to the lines of the texts in view.
    QHeaderView* rowHeader = table_->verticalHeader();
    if (rowHeight_ < 0)
        rowHeight_ = rowHeader->defaultSectionSize();
    const int height = rowHeight_ + std::min(taller, kMaxTaller * table_->fontMetrics().lineSpacing());
    if (height > rowHeader->defaultSectionSize())
        rowHeader->setDefaultSectionSize(height);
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
