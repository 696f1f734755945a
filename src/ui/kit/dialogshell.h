#pragma once
// The frameless title bar (icon, title, countdown, close button) and the framed
// body that the kit's message box and input box share.

#include <QString>

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

struct DialogShell {
    QVBoxLayout *outer = nullptr;
    QWidget *widgetTitle = nullptr;
    QHBoxLayout *titleLayout = nullptr;
    QLabel *labIco = nullptr;
    QLabel *labTitle = nullptr;
    QLabel *labTime = nullptr;
    QWidget *widgetMenu = nullptr;
    QHBoxLayout *menuLayout = nullptr;
    QPushButton *btnMenu_Close = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QFrame *frame = nullptr;
};

// Builds the shell into the dialog; the caller fills the frame and then adds
// the frame to mainLayout and widgetMain to outer (finishDialogShell).
DialogShell buildDialogShell(QDialog *dialog);
void finishDialogShell(const DialogShell &shell);

// One of the OK / Cancel buttons at the foot of the frame.
QPushButton *addDialogButton(QFrame *frame, QHBoxLayout *row, const char *objectName,
                             const QString &icon, const QString &text);
