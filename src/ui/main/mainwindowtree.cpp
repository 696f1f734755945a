// The main window's device tree, start/stop and project files: the navigator
// does the work and opens each operation's scope.
#include "ui/main/mainwindow.h"

#include <QDialog>
#include <QModelIndex>

#include "ui/kit/navlistview.h"
#include "ui/main/devicenavigator.h"
#include "ui/main/portsetdlg.h"
#include "ui/main/registertype.h"
#include "ui/main/zortanavi.h"

NavModel* MainWindow::createTreeModel()
{
    return new ZortaNavi(this);
}

void MainWindow::initData()
{
    m_navigator = new DeviceNavigator(m_treeView, static_cast<ZortaNavi*>(m_treeModel), m_stack,
                                      m_start, m_stop, this);
    m_navigator->askHost = [this](tHostSet& host) {
        PortSetDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted) return false;
        host = dlg.resultData().value<tHostSet>();
        return true;
    };
    m_navigator->initData(m_status);
}

void MainWindow::onUpdate()
{
    m_navigator->onUpdate();
}

void MainWindow::onHostActive(const QModelIndex& index)
{
    m_navigator->onHostActive(index);
}

void MainWindow::onContextMenu(const QPoint& pos)
{
    m_navigator->onContextMenu(pos);
}

void MainWindow::onAddHost()
{
    m_navigator->onAddHost();
}

void MainWindow::onDelHost()
{
    m_navigator->onDelHost();
}

void MainWindow::onStart()
{
    m_navigator->onStart();
}

void MainWindow::onStop()
{
    m_navigator->onStop();
}

void MainWindow::onUsrChanged(int index)
{
    m_navigator->onUsrChanged(index);
}

void MainWindow::onNew()
{
    m_navigator->onNew();
}

void MainWindow::onSave()
{
    m_navigator->onSave();
}

void MainWindow::onDirect()
{
    m_navigator->onDirect();
}
