#include "ui/main/systemclose.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QWidget>

#include <cstdlib>

#include <xcb/xcb.h>

namespace {

uint32_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    free(reply);
    return atom;
}

}  // namespace

SystemClose::SystemClose(QWidget* window) : QObject(window), window_(window)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Atoms belong to the server: a connection of our own to the same display
        // interns the ones Qt's connection sees.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            protocolsAtom_ = internAtom(c, "WM_PROTOCOLS");
            deleteAtom_ = internAtom(c, "WM_DELETE_WINDOW");
        }
        xcb_disconnect(c);
        qApp->installNativeEventFilter(this);
    }
    // Qt's own answer to a session's end closes the modal dialog first, which a dialog
    // may refuse (the ping dialog while it pings) and so keep the session from ending.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) {
                if (window_ && window_->isVisible())
                    endModalsAndClose(window_);
            },
            Qt::DirectConnection);
}

SystemClose::~SystemClose()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool SystemClose::endModalsAndClose(QWidget* window)
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == window)
            break;
        // Ended as its cancel ends it: done() bypasses a close the dialog refuses.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        if (modal->isVisible())
            modal->hide();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    return window->close();
}

bool SystemClose::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (!deleteAtom_ || !window_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (request->format != 32 || request->type != protocolsAtom_ || request->data.data32[0] != deleteAtom_ ||
        request->window != window_->internalWinId())
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window_)
        return false;  // not blocked: Qt delivers this close itself
    // Queued: the close runs from the event loop, not inside Qt's event reading.
    QMetaObject::invokeMethod(
        this, [this] { if (window_) endModalsAndClose(window_); }, Qt::QueuedConnection);
    return false;
}
