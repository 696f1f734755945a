#pragma once
// Drives the emulator page of a port as an operator does: 添加仿真器 opens the wizard,
// the protocol is checked in step 1, the users are typed in step 3, one layer page of
// step 4 is edited, and 确定 stores the device.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/netuser.h"
#include "support/lab.h"
#include "support/labport.h"

#include "ui/config/devadddlg.h"
#include "ui/config/devdevset.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devprotoset.h"
#include "ui/config/numberedit.h"
#include "ui/config/protoselectmodel.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/protosetdlg.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/pagedriver.h"

namespace e2e {

inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The emulator page of the lab's port, inside the emulator namespace.
struct PortPage {
    std::string error;  // why the port could not be prepared; empty when it was
    std::shared_ptr<NetUser> port;
    std::unique_ptr<DeviceSetDlg> page;

    explicit PortPage(const lab::LabInfo& info) : error(lab::prepareEmulatorPort(info))
    {
        if (!error.empty())
            return;
        registerType();
        port = NetuserManager::instance()->AddUser(tHostSet("localhost", "", "", 0), info.emuIf, info.emuIf);
        page = std::make_unique<DeviceSetDlg>();
        page->setUser(port);
        page->showUser();
        page->resize(1000, 600);
        page->show();
    }
    DeviceTableModel* table() const { return page->tableModel(); }
    // Selects the device of that row and starts it, as 开始仿真 does.
    void start(int row)
    {
        page->table()->setCurrentIndex(table()->index(row, 0));
        page->onStart();
    }
};

// Checks the protocol of that name in step 1 (a click on its check box).
inline void chooseProto(DevAddDlg* w, const QString& name)
{
    ProtoSelectModel* m = w->plat()->protoPage()->model();
    for (int g = 0; g < m->rowCount(); ++g)
        for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r)
            if (m->index(r, 0, m->index(g, 0)).data().toString() == name)
                m->setData(m->index(r, 1, m->index(g, 0)), Qt::Checked, Qt::CheckStateRole);
}

// Adds a device of `users` users that stops after its first success; edit() gets the
// step-4 page of layer `layer`, opened, before 确定.
inline void defineDevice(DeviceSetDlg& page, const QString& proto, int users, unsigned short layer,
                         const std::function<void(DevSetWidget*)>& edit)
{
    QTimer::singleShot(0, &page, [&page, proto, users, layer, edit] {
        DevAddDlg* w = page.wizard();
        chooseProto(w, proto);
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        QApplication::processEvents();
        w->plat()->setCurrentIndex(2);
        QApplication::processEvents();
        DevDevSet* strategy = w->plat()->devPage();
        typeInto(strategy->users(), QString::number(users));
        typeInto(strategy->atOnce(), QString::number(users));
        typeInto(strategy->sendInterval(), "50");
        strategy->stopCondition()->setCurrentIndex(0);
        w->plat()->setCurrentIndex(3);
        QApplication::processEvents();
        ProtoSetDlg* layers = w->plat()->layerPage();
        for (int i = 0; i < layers->pageCount(); ++i) {
            if (layers->indexWidget(i)->getDevID() != layer)
                continue;
            layers->openPage(i);
            QApplication::processEvents();
            edit(layers->indexWidget(i));
        }
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
    });
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
}

}  // namespace e2e
