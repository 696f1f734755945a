#include "ui/main/errcheck.h"

#include <QMessageLogger>
#include <QMetaMethod>

#include "utils/errcode.h"

namespace {

const char kSystem[] = "system";

}  // namespace

bool ErrCheck::report(int code, const std::string& module, const std::string& text)
{
    // The category name must live while the message is handled: module outlives the call.
    const QMessageLogger log(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC,
                             module.c_str());
    // Texts go through "%s": an engine text is never a format.
    switch (code) {
    case 1:
        log.info("%s", text.c_str());
        return true;
    case 3:
        log.warning("%s", text.c_str());
        return true;
    case 4:
        log.critical("%s", text.c_str());
        return true;
    default:
        return false;
    }
}

ErrCheck::ErrCheck(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, kSystem)
        .info("%s", utf8.constData());
    ErrCode::initErr();
}

ErrCheck::~ErrCheck()
{
    // Code, module and text read in one go: engine threads log meanwhile.
    const ErrCode::ErrMsg err = ErrCode::currentErr();
    report(err.code, err.module, err.text);
}

ErrCheckEvent::ErrCheckEvent()
{
    start(1000);
}

ErrCheckEvent::~ErrCheckEvent()
{
    stop();
}

void ErrCheckEvent::tick()
{
    ErrCode::ErrMsg msg;
    if (!ErrCode::dequeMsg(msg))
        return;
    // Warnings and errors are rows of the log anyway.
    if (msg.keep && msg.code == 1 && isSignalConnected(QMetaMethod::fromSignal(&ErrCheckEvent::kept))) {
        emit kept(QString::fromStdString(msg.module), QString::fromStdString(msg.text));
        return;
    }
    ErrCheck::report(msg.code, msg.module, msg.text);
}

void ErrCheckEvent::timerEvent(QTimerEvent*)
{
    tick();
}
