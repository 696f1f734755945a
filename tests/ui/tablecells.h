#pragma once
// Drives the cells of an editable table as an operator does: opens a cell's editor,
// types into it and commits with Return, picks a combo item with the keyboard and
// leaves with Tab, toggles a check box with Space.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include "ui/pagedriver.h"

class TableCells {
public:
    explicit TableCells(QAbstractItemView* view) : m_view(view) {}

    // Replaces the cell's text by typed keys and commits them with Return. False when no
    // line edit opened.
    bool type(int row, int column, const QString& keys)
    {
        auto* edit = qobject_cast<QLineEdit*>(editorOf(row, column));
        if (!edit)
            return false;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        typeText(edit, keys);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();  // the delegate commits on Return through a queued call
        return true;
    }

    // Picks combo item `index` (Home, then Down), or leaves the shown one for -1, and
    // commits with Tab. Returns the items offered.
    QStringList choose(int row, int column, int index)
    {
        auto* combo = qobject_cast<QComboBox*>(editorOf(row, column));
        if (!combo)
            return {};
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        if (index >= 0) {
            QTest::keyClick(combo, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(combo, Qt::Key_Down);
        }
        QTest::keyClick(combo, Qt::Key_Tab);
        QApplication::processEvents();
        return items;
    }

    // Space on the cell, as the view passes it to the delegate's check box.
    void toggle(int row, int column)
    {
        m_view->setCurrentIndex(m_view->model()->index(row, column));
        QTest::keyClick(m_view->viewport(), Qt::Key_Space);
    }

private:
    QWidget* editorOf(int row, int column)
    {
        const QModelIndex at = m_view->model()->index(row, column);
        m_view->setCurrentIndex(at);
        m_view->edit(at);
        for (QWidget* w : m_view->viewport()->findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) &&
                w->geometry().intersects(m_view->visualRect(at)))
                return w;
        return nullptr;
    }

    QAbstractItemView* m_view;
};
