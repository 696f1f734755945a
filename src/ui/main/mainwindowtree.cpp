// The main window's device tree, start/stop and project files. Until the device
// tree lands these hooks hold the tree empty and do nothing but open their scopes.
#include "ui/main/mainwindow.h"

#include <QModelIndex>

#include "ui/kit/navmodel.h"
#include "ui/main/errcheck.h"

NavModel* MainWindow::createTreeModel()
{
    return new NavModel(this);
}

void MainWindow::initData()
{
    onUpdate();
}

void MainWindow::onUpdate()
{
    ErrCheck scope(tr("更新设备"));
}

void MainWindow::onHostActive(const QModelIndex&) {}

void MainWindow::onContextMenu(const QPoint&) {}

void MainWindow::onAddHost() {}

void MainWindow::onDelHost() {}

void MainWindow::onStart()
{
    ErrCheck scope(tr("启动仿真器"));
}

void MainWindow::onStop()
{
    ErrCheck scope(tr("停止仿真器"));
}

void MainWindow::onUsrChanged(int) {}

void MainWindow::onNew()
{
    ErrCheck scope(tr("导入配置"));
}

void MainWindow::onSave()
{
    ErrCheck scope(tr("导出配置"));
}

void MainWindow::onDirect()
{
    ErrCheck scope(tr("导出配置"));
}
