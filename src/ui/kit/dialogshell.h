#pragma once
// The frameless title bar (icon, title, countdown, close button) and the framed
// body that the kit's message box and input box share.

#include <QObject>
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

// Title icon, close glyph, the "form" properties and the foot buttons' size.
void styleDialogShell(QDialog *dialog, QLabel *labIco, QPushButton *btnMenu_Close,
                      QWidget *widgetTitle, QFrame *frame);

// Counts an auto-close down once a second in the title bar; 0 seconds means none.
// The label keeps the last number shown when the dialog closes.
class DialogCountdown : public QObject
{
    Q_OBJECT
public:
    DialogCountdown(QDialog *dialog, QLabel *label);

    void start(int seconds);
    void stop() { closeSec = 0; }
    int seconds() const { return closeSec; }

public slots:
    void tick();

private:
    QDialog *dialog;
    QLabel *label;
    int closeSec = 0;
    int countedSec = 0;
};
