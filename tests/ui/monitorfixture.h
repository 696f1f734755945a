#pragma once
// Real packers of every emulated protocol on a fake port, and a watch over the
// model tester's complaints, for the monitor tests.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QAbstractItemModelTester>
#include <QStringList>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/fakeengine.h"
#include "engine/packetlayer.h"
#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "support/waitfor.h"

namespace monitortest {

// Runs the event loop until pred holds; false after the limit. (QtTest's QTRY macros
// only return from the function on failure, which GoogleTest would not notice.)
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

inline void registerOnce()
{
    static bool done = [] {
        protocols::registerRecords();
        protocols::registerPackers();
        return true;
    }();
    (void)done;
}

// A strategy that runs only when ticked by hand unless the test asks otherwise.
inline tDevSet strategy(int users, int intervalMs = 3600 * 1000, int timeoutMs = 3000, int maxTime = 1)
{
    tDevSet d;
    d.user_count = users;
    d.couser_count = users < 1000 ? (users < 1 ? 1 : users) : 1000;
    d.send_inval = intervalMs;
    d.timeout = timeoutMs;
    d.max_time = maxTime;
    d.usloop = 0;
    return d;
}

// The protocol's packer with its default template, attached to `port`.
inline std::shared_ptr<PacketLayer> makePacker(int proto, const tDevSet& dev, PortLink* port)
{
    registerOnce();
    ProjectSet project(tPortSet(tHostSet(), 0, "zmon0", "zmon0"));
    project.setProto(tProtoSet(static_cast<unsigned short>(proto)));
    project.setDev(dev);
    project.computeCalculateFields();
    std::shared_ptr<PacketLayer> layer = project.getProto().allocLayer();
    if (!layer) return layer;
    layer->setPortLink(port);
    layer->setPort("zmon0");
    layer->setDesc("zmon0");
    DataSetLayer* clone = DataSetLayer::copyLayer(project.getLayer()->getFirstLayer());
    layer->setDev(dev, std::shared_ptr<DataSetLayer>(clone ? clone : new DataSetLayer()));
    return layer;
}

// Holds a packer's user list on a thread of its own, as a busy engine thread does,
// until told to let go. While the GUI thread runs something under watch(), the holder
// also lets go as soon as it sees that thread asleep on a futex (waiting for a lock):
// a GUI thread that waits for the list then gets it, however long it would have
// waited, and watch() reports that it did. No clock decides anything.
class ListHolder {
public:
    explicit ListHolder(ProtoAbstract& packer) : packer_(packer), gui_(long(syscall(SYS_gettid)))
    {
        thread_ = std::thread([this] { hold(); });
        while (!held_.load()) std::this_thread::yield();
    }
    ~ListHolder() { letGo(); }

    // Runs fn on this (the GUI) thread; true when it returned with the list still held
    // here and without the thread having waited for a lock.
    template <class Fn>
    bool watch(Fn fn)
    {
        watching_ = true;
        fn();
        watching_ = false;
        return held_.load() && !guiWaited_.load();
    }
    bool guiWaited() const { return guiWaited_.load(); }
    void letGo()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void hold()
    {
        packer_.userLock().Acquire();
        held_ = true;
        while (!stop_.load()) {
            if (watching_.load() && guiAsleepOnLock()) {
                guiWaited_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // Marked let go before it is: whatever gets the list next sees it so.
        held_ = false;
        packer_.userLock().Release();
    }

    // Sleeping ('S') in a futex wait, read from /proc without allocating.
    bool guiAsleepOnLock() const
    {
        char path[64];
        snprintf(path, sizeof path, "/proc/self/task/%ld/stat", gui_);
        char stat[512];
        if (!readFile(path, stat, sizeof stat)) return false;
        const char* paren = strrchr(stat, ')');
        if (!paren || paren[1] != ' ' || paren[2] != 'S') return false;
        snprintf(path, sizeof path, "/proc/self/task/%ld/wchan", gui_);
        char wchan[128];
        return readFile(path, wchan, sizeof wchan) && strstr(wchan, "futex");
    }
    static bool readFile(const char* path, char* buf, size_t size)
    {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t n = read(fd, buf, size - 1);
        close(fd);
        if (n <= 0) return false;
        buf[n] = 0;
        return true;
    }

    ProtoAbstract& packer_;
    const long gui_;
    std::thread thread_;
    std::atomic<bool> held_{false}, stop_{false}, watching_{false}, guiWaited_{false};
};

// Collects what QAbstractItemModelTester reports (in warning mode) for the test to check.
class TesterWatch {
public:
    TesterWatch()
    {
        std::lock_guard<std::mutex> g(mutex());
        messages().clear();
        previous_ = qInstallMessageHandler(&TesterWatch::handler);
    }
    ~TesterWatch() { qInstallMessageHandler(previous_); }
    QStringList complaints() const
    {
        std::lock_guard<std::mutex> g(mutex());
        return messages();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type >= QtWarningMsg && context.category && QByteArray(context.category) == "qt.modeltest") {
            std::lock_guard<std::mutex> g(mutex());
            messages() << text;
        }
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace monitortest
