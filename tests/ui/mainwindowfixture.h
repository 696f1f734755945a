#pragma once
// The main window's tests run with their settings in a temporary XDG_CONFIG_HOME
// and in a temporary working folder (log.txt, .data). Both are set up before the
// first QSettings of the process, which caches the paths.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/waitfor.h"

namespace mainwindowtest {

struct Sandbox {
    Sandbox() : config(QDir::tempPath() + "/zorta-mw-cfg-XXXXXX"), work(QDir::tempPath() + "/zorta-mw-work-XXXXXX")
    {
        ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
        QDir::setCurrent(work.path());
    }
    QTemporaryDir config;
    QTemporaryDir work;
};

inline Sandbox& sandbox()
{
    static Sandbox box;
    return box;
}

inline void clearStore()
{
    sandbox();
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, "layout", "dravik-zorta");
    s.clear();
    s.sync();
}

inline QString logText()
{
    QFile f(sandbox().work.path() + "/log.txt");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs the event loop until pred holds; false after the limit.
template <class Pred>
bool waitUntil(Pred pred, int limitMs = testsupport::kEventLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace mainwindowtest
