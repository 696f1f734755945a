// gui_bench: the DHCP monitor page watching N users (10,000 by default) that lease at
// send interval 0 from a scripted server on a fake port, answered on a thread of its
// own as a capture thread would. Measures what the operator feels: the GUI event
// loop's longest stall (a 2 ms precise timer's largest gap) and how often the
// monitor's table repaints. Not a test; run it under a display (bench/run.sh uses Xvfb):
//   gui_bench [users] [seconds after all leased]
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/projectset.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"
#include "scripteddhcp.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/monitor/generatorpages.h"

namespace {

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int users = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int tailSeconds = argc > 2 ? std::atoi(argv[2]) : 3;
    initKitResources();
    QApplication::setFont(QFont(QUIConfig::FontName, QUIConfig::FontSize));
    registerType();
    protocols::registerRecords();
    protocols::registerPackers();

    tDevSet dev;
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 1;
    dev.timeout = 30000;
    dev.send_inval = 0;
    dev.usloop = 0;
    std::string error;
    if (!ProjectSet::checkDev(dev, error)) {
        std::fprintf(stderr, "gui_bench: %s\n", error.c_str());
        return 2;
    }
    ProjectSet project(tPortSet(tHostSet(), 0, "zbench0", "zbench0"));
    project.setProto(tProtoSet(PROTO_DHCPV4));
    project.setDev(dev);
    project.computeCalculateFields();
    std::shared_ptr<PacketLayer> layer = project.getProto().allocLayer();
    auto* dhcp = dynamic_cast<DhcpPktLayer*>(layer.get());
    if (!dhcp) {
        std::fprintf(stderr, "gui_bench: no DHCP packer\n");
        return 1;
    }
    ScriptedDhcpServer server;
    server.layer = dhcp;
    layer->setPortLink(&server);
    layer->setPort("zbench0");
    layer->setDesc("zbench0");
    DataSetLayer* clone = DataSetLayer::copyLayer(project.getLayer()->getFirstLayer());
    layer->setDev(dev, std::shared_ptr<DataSetLayer>(clone ? clone : new DataSetLayer()));

    DhcpGeneratorWgt page;
    page.resize(1400, 900);
    page.show();
    PaintCounter counter;
    page.table()->viewport()->installEventFilter(&counter);
    layer->setUser(&page);
    page.Bind(layer);

    // The event loop's pulse: gaps between the ticks of a 2 ms timer.
    std::vector<double> gaps;
    double worst = 0, worstAt = 0;  // the longest gap and when (ms since the start) it ended
    QElapsedTimer pulse;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        gaps.push_back(pulse.nsecsElapsed() / 1e6);
        pulse.restart();
        if (gaps.back() > worst) {
            worst = gaps.back();
            worstAt = clock.nsecsElapsed() / 1e6;
        }
    });
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    std::atomic<bool> serving{true};
    std::thread answers([&] {
        while (serving) {
            if (server.answerAll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    clock.start();
    pulse.start();
    tick.start();
    layer->Start();
    // Counting the users takes their lock: done off the GUI thread, so that the
    // measurement does not stall the loop it measures.
    std::atomic<bool> allLeased{false};
    std::thread counting([&] {
        while (serving && !allLeased) {
            if (int(layer->succCount()) >= users) allLeased = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    qint64 leasedAt = -1;
    int paintsAtLeased = 0;
    size_t gapsAtLeased = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (leasedAt < 0 && allLeased) {
            leasedAt = clock.elapsed();
            paintsAtLeased = counter.paints;
            gapsAtLeased = gaps.size();
            QTimer::singleShot(tailSeconds * 1000, &app, &QApplication::quit);
        }
        if (clock.elapsed() > 120000) app.quit();
    });
    watch.start(50);
    app.exec();
    tick.stop();
    const qint64 total = clock.elapsed();
    layer->Stop();
    serving = false;
    answers.join();
    counting.join();
    layer->dropObserver(&page);

    std::vector<double> busy(gaps.begin(), gaps.begin() + std::ptrdiff_t(gapsAtLeased ? gapsAtLeased : gaps.size()));
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("users: %d, send interval 0, leased: %u of %d in %.2f s%s\n", users, unsigned(layer->succCount()),
                users, (leasedAt < 0 ? total : leasedAt) / 1000.0, leasedAt < 0 ? " (not all: gave up at 120 s)" : "");
    std::printf("event loop while leasing: longest stall %.1f ms, 99th percentile gap %.1f ms, median %.1f ms "
                "(%zu ticks of a 2 ms timer)\n",
                busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end()), percentile(busy, 0.99),
                percentile(busy, 0.5), busy.size());
    std::printf("event loop over the whole run: longest stall %.1f ms, ending %.0f ms after the start\n", worst,
                worstAt);
    const double leasingSeconds = (leasedAt < 0 ? total : leasedAt) / 1000.0;
    std::printf("monitor table repaints: %.1f per s while leasing (%d), %.1f per s after (%d in %.1f s)\n",
                leasingSeconds > 0 ? paintsAtLeased / leasingSeconds : 0.0, paintsAtLeased,
                leasedAt < 0 ? 0.0 : (counter.paints - paintsAtLeased) / ((total - leasedAt) / 1000.0),
                counter.paints - paintsAtLeased, leasedAt < 0 ? 0.0 : (total - leasedAt) / 1000.0);
    return leasedAt < 0 ? 1 : 0;
}
