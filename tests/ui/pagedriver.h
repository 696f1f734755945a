#pragma once
// Drives a setting page as an operator does: typed keys into edits, keyboard choices in
// combos, clicks on boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

// Typed text: ASCII as key clicks, anything else committed by an input method, as a
// Chinese input method hands over its characters.
inline void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(w, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(w, &commit);
        }
    }
}

inline void typeInto(QLineEdit* e, const QString& keys)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    if (!keys.isEmpty())
        typeText(e, keys);
}

// Picks item index with the keyboard (Home, then Down), as a closed combo takes keys.
inline void chooseItem(QComboBox* c, int index)
{
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(c, Qt::Key_Down);
}

// Clicks near the left edge: on a check box or radio button that is the indicator,
// which a click on the empty space right of a short text would miss.
inline void clickOn(QAbstractButton* b)
{
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(qMin(8, b->width() - 1), b->height() / 2));
}
