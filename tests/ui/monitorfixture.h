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

#include <memory>
#include <mutex>

#include "engine/fakeengine.h"
#include "engine/packetlayer.h"
#include "engine/projectset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"

namespace monitortest {

// Runs the event loop until pred holds; false after the limit. (QtTest's QTRY macros
// only return from the function on failure, which GoogleTest would not notice.)
template <class Pred>
bool waitUntil(Pred pred, int limitMs = 10000)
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
