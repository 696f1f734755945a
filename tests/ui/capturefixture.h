#pragma once
// Shared by the capture page's tests: a throw-away working folder (the record store
// writes ".data" there) and settings, a port, a wait, and an answerer for modal dialogs.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "engine/netuser.h"
#include "support/waitfor.h"
#include "ui/main/mainwindow.h"

namespace capturetest {

// Runs the event loop until done holds; false after the limit (by default the bound for a
// helper program's start: a real tshark reading a file starts slowly on a busy machine).
inline bool waitUntil(const std::function<bool()>& done,
                      int ms = int(std::chrono::milliseconds(testsupport::kPeerStartLimit).count()))
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// A port whose interface and description are the name.
inline std::shared_ptr<NetUser> port(const std::string& name)
{
    return std::make_shared<NetUser>(
        tPortSet(tHostSet("localhost", "", "", 0), 0, name.c_str(), name.c_str()));
}

// Runs every test in a fresh working folder with its own settings store.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // Where the main window's tool-folder choice keeps it.
    static void setToolFolder(const QString& folder) { MainWindow::setSetValue(QStringLiteral("wireshark"), folder); }

    QTemporaryDir dir;
    QString previous;
};

// Answers modal dialogs as they open: each step waits for a modal widget that it
// accepts (returns true) and handles it; steps run in order. A step must not block: a
// dialog opened inside the step's own call is not seen by this timer.
class Modals : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;
    Modals()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    void then(Step step) { steps.push_back(std::move(step)); }
    bool done() const { return steps.empty(); }
    int handled = 0;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || steps.empty())
            return;
        Step step = std::move(steps.front());
        steps.pop_front();
        if (step(modal))
            ++handled;
        else
            steps.push_front(std::move(step));
    }
    QTimer timer;
    std::deque<Step> steps;
};

}  // namespace capturetest
