#pragma once
// A close of the main window from outside the program (the title bar's close button,
// a window manager's WM_DELETE_WINDOW, the desktop session ending) while a modal
// dialog is open. Qt drops a window-system close of a window that a modal dialog
// blocks, so the operator's close would do nothing; this ends the open dialogs as
// their own cancel does (a dialog stops what it runs when it is done) and then
// closes the window through its usual close.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <cstdint>

class QWidget;

class SystemClose : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the window's closes from the window system while both live.
    explicit SystemClose(QWidget* window);
    ~SystemClose() override;

    // Ends every open modal dialog, the innermost first, then closes the window;
    // what the window's close gives.
    static bool endModalsAndClose(QWidget* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    QPointer<QWidget> window_;
    // The X server's atoms of the close request; 0 on any other window system.
    uint32_t protocolsAtom_ = 0;
    uint32_t deleteAtom_ = 0;
};
