#include "ui/config/devicesetdlg.h"

#include <QCursor>
#include <QDebug>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "ui/config/devadddlg.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/devnode.h"
#include "ui/config/recordvariant.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/errcheck.h"

DeviceSetDlg::DeviceSetDlg(QWidget* parent)
    : DevCaptureDlg(tr("设备配置"), parent), m_wizard(std::make_unique<DevAddDlg>(nullptr))
{
    m_model = new DeviceTableModel(this);
    m_tree = new RecordTreeModel(this);
    m_table = new TableWidget(this);
    m_table->setModel(m_model);
    // Shares of the width, so that every header shows whole; the last column takes the rest.
    const int shares[] = {11, 8, 8, 8, 8, 7, 10, 12, 6, 6};
    for (int c = 0; c < 10; ++c)
        m_table->setRatorForColumn(c, shares[c]);
    m_add = new QPushButton(tr("添加仿真器"), this);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 7, 2, 2);
    box->setSpacing(5);
    box->addWidget(m_add, 1, Qt::AlignLeft);
    box->addWidget(m_table, 29);

    connect(m_add, &QPushButton::clicked, this, &DeviceSetDlg::onBtnAdd);
    connect(m_table, &QAbstractItemView::clicked, this, &DeviceSetDlg::onPortSelect);
    connect(m_table, &QAbstractItemView::doubleClicked, this, &DeviceSetDlg::onDoubleClick);
    connect(m_table, &QWidget::customContextMenuRequested, this, &DeviceSetDlg::onContextMenu);
    connect(m_table, &QAbstractItemView::viewportEntered, this, &DeviceSetDlg::onEnterViewport);
    // Keyboard moves and right clicks change the current row without a click: follow
    // the selection model, so the toolbar acts on the highlighted device.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
}

DeviceSetDlg::~DeviceSetDlg() = default;

NavModel* DeviceSetDlg::getTreeModel()
{
    return m_tree;
}

int DeviceSetDlg::currentRow() const
{
    const QModelIndex cur = m_table->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

void DeviceSetDlg::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        m_table->selectionModel()->clearCurrentIndex();
        return;
    }
    const int column = m_table->currentIndex().isValid() ? m_table->currentIndex().column() : 0;
    m_table->setCurrentIndex(m_model->index(row, column));
}

void DeviceSetDlg::onCurrentRowChanged(const QModelIndex& current)
{
    if (!current.isValid() || !m_user || m_refreshing)
        return;
    m_user->setCurrentIndex(current.row());
    emit usrChanged(current.row());
    showDevTree(current);
}

void DeviceSetDlg::onPortSelect(const QModelIndex& index)
{
    if (!index.data(Qt::UserRole).isValid() || !m_user)
        return;
    m_user->setCurrentIndex(index.row());
    emit usrChanged(index.row());
    showDevTree(index);
}

void DeviceSetDlg::showUser()
{
    m_model->setUser(m_user);
    if (!m_user) {
        m_tree->clearData();
        emit showTree(nullptr);
        return;
    }
    // The row shown is already the port's current project: nothing to announce.
    m_refreshing = true;
    selectRow(m_user->currentIndex());
    m_refreshing = false;
    showDevTree(m_table->currentIndex());
}

void DeviceSetDlg::showDevTree(const QModelIndex& index)
{
    m_tree->clearData();
    emit showTree(m_tree);
    const auto project = recordFromVariant<std::shared_ptr<ProjectSet>>(index.data(Qt::UserRole));
    if (project && project->getLayer())
        m_tree->showChain(project->getLayer());
}

bool DeviceSetDlg::refuseWithoutPort()
{
    if (m_user)
        return false;
    QUIWidget::showMessageBoxError(tr("没有选择用户!"), 0);
    return true;
}

void DeviceSetDlg::onBtnAdd(bool)
{
    onAdd();
}

void DeviceSetDlg::onAdd()
{
    ErrCheck scope(tr("添加配置"));
    m_tree->clearData();
    if (refuseWithoutPort())
        return;
    std::shared_ptr<ProjectSet> project = m_user->allocSet();
    if (m_wizard->Show(QVariant::fromValue(project)) != 1)
        return;
    m_model->addDevice(project);
    selectRow(m_user->currentIndex());
}

void DeviceSetDlg::onModify()
{
    ErrCheck scope(tr("修改仿真器"));
    m_tree->clearData();
    const int row = currentRow();
    const auto project =
        recordFromVariant<std::shared_ptr<ProjectSet>>(m_table->currentIndex().data(Qt::UserRole));
    if (!project || !m_user)
        return;
    // A device is never changed under a running packer.
    m_user->Stop(row);
    m_model->refresh();
    emit statusChanged(row, 0);
    auto copy = std::make_shared<ProjectSet>(*project);
    if (m_wizard->Show(QVariant::fromValue(copy)) == 1)
        m_model->modifyDevice(row, copy);
    showDevTree(m_table->currentIndex());
}

void DeviceSetDlg::onDel()
{
    ErrCheck scope(tr("删除配置"));
    m_tree->clearData();
    const int row = currentRow();
    if (row < 0 || !m_user)
        return;
    m_model->delDevice(row);
    emit statusChanged(row, 0);
    // The view moved its current row; make it the port's current project again.
    if (m_table->currentIndex().isValid())
        onCurrentRowChanged(m_table->currentIndex());
}

void DeviceSetDlg::startStop(bool start)
{
    if (refuseWithoutPort())
        return;
    const int row = currentRow();
    if (row < 0)
        return;
    if (start) {
        qDebug() << "start" << m_table->currentIndex();
        m_user->Start(row);
    } else {
        m_user->Stop(row);
    }
    m_model->refresh();
    const auto project = m_user->at(row);
    const bool running = project && project->getPacker() && project->getPacker()->IsStart();
    emit statusChanged(row, running ? 1 : 0);
}

void DeviceSetDlg::onStart()
{
    ErrCheck scope(tr("启动仿真器"));
    startStop(true);
}

void DeviceSetDlg::onStop()
{
    ErrCheck scope(tr("停止仿真器"));
    startStop(false);
}

void DeviceSetDlg::updateStatus()
{
    m_model->refresh();
    m_model->configChanged(m_table->currentIndex());
}

void DeviceSetDlg::onDoubleClick(const QModelIndex&)
{
    onModify();
}

void DeviceSetDlg::onContextMenu(const QPoint& p)
{
    ErrCheck scope(tr("修改仿真器"));
    QMenu menu(this);
    if (m_table->indexAt(p).isValid()) {
        menu.addAction(tr("修改仿真器"), this, &DeviceSetDlg::onModify);
        menu.addAction(tr("删除仿真器"), this, &DeviceSetDlg::onDel);
        menu.addAction(tr("启动"), this, &DeviceSetDlg::onStart);
        menu.addAction(tr("停止"), this, &DeviceSetDlg::onStop);
    } else {
        menu.addAction(tr("添加仿真器"), this, &DeviceSetDlg::onAdd);
    }
    menu.exec(QCursor::pos());
}
