#pragma once
// Drives the network tool as an operator does: tree clicks, typed keys, button
// presses, and reads back what the tabs show.
#include "engine/adapter.h"
#include "ui/netconfig/netconfigdlg.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace netconfigtest {

// The dialog shown, with its tree filled.
struct Shown {
    explicit Shown(Adapter* inventory, const platform::RunnerOptions& o) : dlg(inventory, o)
    {
        dlg.resize(1080, 540);
        dlg.updateHost();
        dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    QTreeView* view() { return dlg.treeView(); }
    QModelIndex row(int adapter, int field = -1, int child = -1)
    {
        QModelIndex i = view()->model()->index(adapter, 0);
        if (field >= 0)
            i = view()->model()->index(field, 0, i);
        if (child >= 0)
            i = view()->model()->index(child, 0, i);
        return i;
    }
    void click(const QModelIndex& index)
    {
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            view()->expand(p);
        view()->scrollTo(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualRect(index).center());
    }
    template <typename T> T* tab(int i)
    {
        dlg.tabWidget()->setCurrentIndex(i);
        return qobject_cast<T*>(dlg.tabWidget()->widget(i));
    }
    NetConfigDlg dlg;
};

inline QStringList column(const QAbstractItemModel& m, int col)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, col).data().toString();
    return out;
}

template <typename W> QString text(QWidget* w, const char* name)
{
    auto* child = w->findChild<W*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child ? child->text() : QString();
}

inline void type(QWidget* w, const char* name, const QString& value)
{
    auto* edit = w->findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->clear();
    // Keys for ASCII; other characters arrive committed by an input method.
    for (QChar ch : value) {
        if (ch.unicode() < 128) {
            QTest::keyClicks(edit, QString(ch));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(edit, &commit);
        }
    }
    ASSERT_EQ(edit->text(), value);
}

inline void press(QWidget* w, const char* name)
{
    auto* button = w->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// The top-level row that shows an interface, or -1.
inline int adapterRow(QTreeView* view, const QString& name)
{
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data().toString() == name)
            return r;
    return -1;
}

} // namespace netconfigtest
