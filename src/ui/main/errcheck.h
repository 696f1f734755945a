#pragma once
// Operation scopes and the message pump. Every operator action opens an ErrCheck
// named after it: the name goes to the status bar, and when the scope closes the
// engine's last statement made meanwhile is reported (info to the status widget,
// warning and error to the log dock). ErrCheckEvent moves the messages engine
// threads queued for the operator into Qt logging, one a second; information the
// engine marked to be kept (ErrCode::kKeep) goes to whoever keeps it instead.

#include <QString>
#include <QTimer>
#include <string>

class ErrCheck {
public:
    explicit ErrCheck(const QString& name);
    ~ErrCheck();
    ErrCheck(const ErrCheck&) = delete;
    ErrCheck& operator=(const ErrCheck&) = delete;

    // Logs text with the Qt message type of an engine code (1 info, 3 warning,
    // 4 critical) under the module's name as category; other codes log nothing.
    // Returns whether anything was logged.
    static bool report(int code, const std::string& module, const std::string& text);
};

class ErrCheckEvent : public QTimer {
    Q_OBJECT
public:
    ErrCheckEvent();
    ~ErrCheckEvent() override;

    // One tick: at most one queued message is taken and logged.
    void tick();

signals:
    // Information to be kept in the operator's log besides the status line (a port
    // that came back). Logged as any other information when nothing is connected.
    void kept(const QString& module, const QString& text);

protected:
    void timerEvent(QTimerEvent* event) override;
};
