#include "ui/netconfig/netconfigdlg.h"

#include "engine/adapter.h"
#include "ui/netconfig/adaptersetwgt.h"
#include "ui/netconfig/cardnode.h"
#include "ui/netconfig/ipbindwidget.h"
#include "ui/netconfig/routersetwidget.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>

CardNode* CardModel::topNode(uint64_t ifIndex) const
{
    for (TreeNode* root : roots) {
        auto* card = static_cast<CardNode*>(root);
        if (card->getAdapter().index == ifIndex)
            return card;
    }
    return nullptr;
}

QModelIndex CardModel::indexOf(TreeNode* node) const
{
    if (!node->parent) {
        auto it = std::find(roots.begin(), roots.end(), node);
        return it == roots.end() ? QModelIndex() : index(static_cast<int>(it - roots.begin()), 0);
    }
    const auto& siblings = node->parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it == siblings.end())
        return QModelIndex();
    return index(static_cast<int>(it - siblings.begin()), 0, indexOf(node->parent));
}

void CardModel::refreshSubtree(TreeNode* node)
{
    const QModelIndex at = indexOf(node);
    if (!at.isValid())
        return;
    emit dataChanged(at, at);
    if (!node->children.empty()) {
        const int last = static_cast<int>(node->children.size()) - 1;
        emit dataChanged(index(0, 0, at), index(last, columnCount(at) - 1, at));
        for (TreeNode* child : node->children)
            if (!child->children.empty())
                refreshSubtree(child);
    }
}

NetConfigDlg::NetConfigDlg(QWidget* parent) : QDialog(parent), inventory_(Adapter::instance()), model_(this)
{
    build(nullptr);
}

NetConfigDlg::NetConfigDlg(Adapter* inventory, const platform::RunnerOptions& options, QWidget* parent)
    : QDialog(parent), inventory_(inventory), model_(this)
{
    build(&options);
}

void NetConfigDlg::build(const platform::RunnerOptions* options)
{
    model_.setHeaderTitle(tr("网卡列表"));
    view_ = new QTreeView(this);
    view_->setModel(&model_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setMouseTracking(true);
    connect(view_, &QWidget::customContextMenuRequested, this, &NetConfigDlg::onContexMenu);
    connect(view_, &QAbstractItemView::clicked, this, &NetConfigDlg::onIndexChanged);

    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::North);
    const std::pair<AdapterSetWgt*, QString> pages[] = {
        {new IpBindWidget(tabs_), tr("IP绑定")},
        {new RouterSetWidget(tabs_), tr("路由设置")},
        {new AdapterSetWgt(tabs_), tr("终端工具")},
        {new AdapterSetWgt(tabs_), tr("服务")},
    };
    for (const auto& page : pages) {
        if (options)
            page.first->setRunnerOptions(*options);
        tabs_->addTab(page.first, page.second);
        connect(page.first, &AdapterSetWgt::updateData, this, QOverload<int>::of(&NetConfigDlg::onUpdate));
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &NetConfigDlg::onTabbarChanged);

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(view_);
    splitter->addWidget(tabs_);
    splitter->setStretchFactor(0, 45);
    splitter->setStretchFactor(1, 55);
    layout->addWidget(splitter);
}

int NetConfigDlg::showDlg()
{
    updateHost();
    return exec();
}

void NetConfigDlg::updateHost()
{
    model_.clearData();
    tAdapter adapter;
    for (int i = 0; inventory_->GetAdapterAt(i, adapter); ++i)
        model_.pushBack(new CardNode(adapter, tTreeIndex(-1, nullptr), nullptr));
}

TreeNode* NetConfigDlg::getTopNode(const QModelIndex& index) const
{
    TreeNode* node = NavModel::nodeFromIndex(index);
    while (node && node->parent)
        node = node->parent;
    return node;
}

AdapterSetWgt* NetConfigDlg::currentTab() const
{
    return qobject_cast<AdapterSetWgt*>(tabs_->currentWidget());
}

void NetConfigDlg::onIndexChanged(const QModelIndex& index)
{
    auto* node = static_cast<CardNode*>(getTopNode(index));
    AdapterSetWgt* tab = currentTab();
    if (node && tab)
        tab->setAdapter(node->getAdapter());
}

void NetConfigDlg::onTabbarChanged(int)
{
    onIndexChanged(view_->currentIndex());
}

void NetConfigDlg::onUpdate(int dwIndex)
{
    inventory_->update();
    tAdapter adapter;
    if (!inventory_->GetAdapter(adapter, dwIndex)) {
        qCCritical(lcNetConfig).noquote() << tr("找不到网卡%1").arg(dwIndex);
        return;
    }
    // The adapter's row is found by its interface, not by the view's current
    // row, which the operator may have moved or a rebuild may have cleared.
    if (CardNode* top = model_.topNode(adapter.index)) {
        top->updateAdapter(adapter);
        model_.refreshSubtree(top);
    }
    if (AdapterSetWgt* tab = currentTab())
        tab->setAdapter(adapter);
}

void NetConfigDlg::onUpdate()
{
    inventory_->update();
    updateHost();
    // The rebuilt tree has no current row, so the tabs get the fresh records
    // of the adapters they hold here; they would show the old lists otherwise.
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* tab = qobject_cast<AdapterSetWgt*>(tabs_->widget(i));
        tAdapter fresh;
        if (tab && tab->adapter().index != 0 &&
            inventory_->GetAdapter(fresh, static_cast<int>(tab->adapter().index)))
            tab->setAdapter(fresh);
    }
}

QMenu* NetConfigDlg::contextMenu(const QPoint& pos)
{
    TreeNode* node = NavModel::nodeFromIndex(view_->indexAt(pos));
    if (node && node->parent)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("刷新")), &QAction::triggered, this, QOverload<>::of(&NetConfigDlg::onUpdate));
    return menu;
}

void NetConfigDlg::onContexMenu(const QPoint& pos)
{
    if (QMenu* menu = contextMenu(pos))
        menu->popup(QCursor::pos());
}
