#pragma once
// Drives a monitor page as the operator does: cell texts, row clicks and the
// entries of the table's context menu.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "ui/kit/tablewidget.h"
#include "ui/monitor/protogenerator.h"

namespace monitortest {

inline QString cellText(ProtoGenerator& page, int row, int column)
{
    QAbstractItemModel* m = page.table()->model();
    return m->data(m->index(row, column)).toString();
}

// Right-clicks the table at a viewport point and returns the texts of the menu that
// opened (an empty list when none did), after triggering the entry `pick`.
inline QStringList rightClick(ProtoGenerator& page, QPoint at, const QString& pick = QString())
{
    QStringList seen;
    bool opened = false;
    auto take = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || opened) return;
        opened = true;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            seen << a->text();
            if (!pick.isEmpty() && a->text() == pick) chosen = a;
        }
        menu->close();
        // After the menu is gone, as a real choice is: the entry may open a dialog.
        if (chosen) chosen->trigger();
    };
    // A menu run with exec() is taken from inside its own loop; one shown without
    // blocking, or from what the event queued, once the queue has run. No clock decides:
    // a fixed wait that a busy machine outlasted left the menu to the next call's timer.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, take);
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, page.table()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(page.table()->viewport(), &event);
    poll.stop();
    for (int round = 0; round < 8 && !opened; ++round) {
        QCoreApplication::sendPostedEvents();
        take();
    }
    return seen;
}

inline QPoint rowPoint(ProtoGenerator& page, int row)
{
    TableWidget* t = page.table();
    t->scrollTo(t->model()->index(row, 0));
    return t->visualRect(t->model()->index(row, 0)).center();
}

inline void clickRow(ProtoGenerator& page, int row)
{
    QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(page, row));
}

}  // namespace monitortest
