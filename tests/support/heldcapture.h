#pragma once
// A test of what happens when the program is killed runs its own test binary again as
// "the program": that copy starts a capture, says where (its tshark's process id and the
// folder to remove afterwards) in a file, and holds the capture until it is killed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <string>
#include <unistd.h>

namespace testsupport {

constexpr const char kHeldCaptureVariable[] = "ZORTA_CAPTURE_HOLDER";

// In the copy: the file to tell through; empty in the test that starts it.
inline QString heldCaptureFile()
{
    return qEnvironmentVariable(kHeldCaptureVariable);
}

// In the copy: says where its capture runs, whole or not at all.
inline bool tellHeldCapture(const QString& file, qint64 tshark, const QString& folder)
{
    QFile out(file + ".new");
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QByteArray::number(tshark) + "\n" + folder.toUtf8());
    out.close();
    return QFile::rename(out.fileName(), file);
}

struct HeldCapture {
    qint64 tshark = 0;  // its tshark (the leader of tshark's process group)
    QString folder;
};

// Starts this test binary running only `test`, told to hold a capture and to tell
// through `file`, and waits up to `ms` for its word; false (with why) if none came.
inline bool startHeldCapture(QProcess& program, const QString& file, const QString& test, int ms,
                             HeldCapture& held, std::string& why)
{
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        why = "no /proc/self/exe";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kHeldCaptureVariable, file);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromLocal8Bit(self), {"--gtest_filter=" + test});
    if (!program.waitForStarted(10000)) {
        why = "the copy did not start";
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(file) && program.state() != QProcess::NotRunning && waited.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    QFile said(file);
    if (!said.open(QIODevice::ReadOnly)) {
        why = "the copy said nothing (it ended or took too long)";
        return false;
    }
    const QList<QByteArray> lines = said.readAll().split('\n');
    held.tshark = lines.size() == 2 ? lines[0].toLongLong() : 0;
    held.folder = lines.size() == 2 ? QString::fromUtf8(lines[1]) : QString();
    if (held.tshark <= 0) {
        why = "the copy's word is not a process id and a folder";
        return false;
    }
    return true;
}

}  // namespace testsupport
