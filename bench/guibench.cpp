// gui_bench: the DHCP monitor page watching N users (10,000 by default) that lease at
// send interval 0 from a scripted server on a fake port, answered on a thread of its
// own as a capture thread would. Measures what the operator feels: the GUI event
// loop's longest stall (a 2 ms precise timer's largest gap), how often the monitor's
// table repaints, how long a click on a header takes to answer, and what the users
// cost in memory. Not a test; run it under a display (bench/run.sh uses Xvfb):
//   gui_bench [users] [seconds after all leased]             lease once
//   gui_bench [users] [seconds] loop [picture.png]           endless loop for that long,
//                                                            then the page and the first
//                                                            row's packets saved as a picture
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/projectset.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/protoset.h"
#include "residentsize.h"
#include "scripteddhcp.h"
#include "stallsampler.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/monitor/generatorpages.h"
#include "ui/monitor/protooutputmodel.h"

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

// Counts the frames the packer sends: one per exchange step, read without any lock.
class CountingServer : public ScriptedDhcpServer {
public:
    std::atomic<uint64_t> sent{0};
    bool SendPacket(const std::string& desc, wire::Packet* packet) override
    {
        ++sent;
        return ScriptedDhcpServer::SendPacket(desc, packet);
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const size_t n = x.size();
    if (n < 2) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = double(n) * sxx - sx * sx;
    return d == 0 ? 0 : (double(n) * sxy - sx * sy) / d;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// CPU seconds the whole process has used (every thread).
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The frame bytes and records the users' histories and open sends keep.
struct Kept {
    uint64_t frameBytes = 0, history = 0, pending = 0;
};
Kept keptBy(ProtoAbstract& packer)
{
    Kept k;
    AutoLock g(packer.userLock());
    for (int i = 0; i < packer.getUserCount(); ++i) {
        const PktUser* u = packer.getUser(i);
        for (const PktRecord& r : u->history()) k.frameBytes += r.size();
        for (const PktRecord& r : u->pending()) k.frameBytes += r.size();
        k.history += u->history().size();
        k.pending += u->pending().size();
    }
    return k;
}

// A click on a header as the operator makes it; the milliseconds until the click
// was answered: the rows sorted (the table's reset), which may come a moment after the
// click when the engine held the users. The press and release carry their screen
// position, as the window system's do: QTest's would ask the X server where the
// pointer is, a round trip that is the probe's, not the page's.
double clickHeader(TableWidget* table, int section)
{
    QHeaderView* header = table->horizontalHeader();
    QWidget* target = header->viewport();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    const QPoint global = target->mapToGlobal(at);
    bool sorted = false;
    const QMetaObject::Connection reset =
        QObject::connect(table->model(), &QAbstractItemModel::modelReset, [&sorted] { sorted = true; });
    QElapsedTimer t;
    t.start();
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    while (!sorted && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(reset);
    return t.nsecsElapsed() / 1e6;
}

// How often the table was refreshed, and how many of its reads found the users held by
// the engine and were done by the model's reader thread instead of the GUI thread.
void printMonitor(const ProtoOutputModel& model)
{
    std::printf("monitor: %llu flushes applied; %llu reads found the users held and went to the reader thread\n",
                (unsigned long long)model.flushCount(), (unsigned long long)model.handedOffCount());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int users = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool loop = argc > 3 && std::strcmp(argv[3], "loop") == 0;
    const QString picture = loop && argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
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
    dev.usloop = loop ? 3 : 0;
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
    CountingServer server;
    server.layer = dhcp;
    layer->setPortLink(&server);
    layer->setPort("zbench0");
    layer->setDesc("zbench0");

    DhcpGeneratorWgt page;
    page.resize(1400, 900);
    page.show();
    PaintCounter counter;
    page.table()->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    // Memory before the users exist, then with them built.
    malloc_trim(0);
    const long rssEmpty = residentKb();
    DataSetLayer* clone = DataSetLayer::copyLayer(project.getLayer()->getFirstLayer());
    layer->setDev(dev, std::shared_ptr<DataSetLayer>(clone ? clone : new DataSetLayer()));
    malloc_trim(0);
    const long rssBuilt = residentKb();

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
    StallSampler stalls;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stalls.pulse();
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
    // The operator's Stop, timed on the GUI thread, then the server's end.
    const auto endRun = [&] {
        QElapsedTimer stopping;
        stopping.start();
        layer->Stop();
        const double ms = stopping.nsecsElapsed() / 1e6;
        serving = false;
        answers.join();
        return ms;
    };
    clock.start();
    pulse.start();
    tick.start();
    stalls.pulse();
    QElapsedTimer starting;
    starting.start();
    const double cpuAtStart = processCpuSeconds();
    layer->Start();
    const double startMs = starting.nsecsElapsed() / 1e6;
    TableWidget* table = page.table();
    std::vector<double> clicks;  // ms each header click took to answer

    if (loop) {
        // Windows of 1 s, quiet and busy (a header click every 500 ms and a page of
        // scrolling every 50 ms) in the order quiet, busy, busy, quiet, ...: each pair of
        // windows has one of each, side by side, so that the load of a shared machine,
        // which moves the rate more than anything the GUI does, changes both alike. Per
        // window: frames sent (counted at the port) and the CPU of every thread but the
        // GUI's. The resident size every second.
        const qint64 windowMs = 1000;
        struct Window {
            bool busy;
            double seconds;
            uint64_t frames;
            double engineCpu;
        };
        std::vector<Window> windows;
        auto busyWindow = [](size_t i) { return i % 4 == 1 || i % 4 == 2; };
        qint64 windowAt = 0;
        uint64_t sentAtWindow = 0;
        double engineCpuAtWindow = 0;
        const auto engineCpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return processCpuSeconds() - (double(t.tv_sec) + double(t.tv_nsec) / 1e9);
        };
        std::vector<double> rssT, rssKb;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            rssT.push_back(clock.elapsed() / 1000.0);
            rssKb.push_back(double(residentKb()));
        });
        sampler.start(1000);
        QTimer busy;
        int step = 0;
        QObject::connect(&busy, &QTimer::timeout, [&] {
            if (!busyWindow(windows.size())) return;
            ++step;
            if (step % 10 == 0) clicks.push_back(clickHeader(table, (step / 10) % 2 ? 2 : 0));
            QScrollBar* bar = table->verticalScrollBar();
            bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        });
        busy.start(50);
        QTimer phases;
        QObject::connect(&phases, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now < windowAt + windowMs) return;
            const uint64_t sent = server.sent.load();
            const double cpu = engineCpu();
            windows.push_back(Window{busyWindow(windows.size()), (now - windowAt) / 1000.0, sent - sentAtWindow,
                                     cpu - engineCpuAtWindow});
            windowAt = now;
            sentAtWindow = sent;
            engineCpuAtWindow = cpu;
            if (now >= qint64(seconds) * 1000 && windows.size() % 2 == 0) app.quit();
        });
        phases.start(20);
        app.exec();
        tick.stop();
        stalls.stop();
        busy.stop();
        phases.stop();
        sampler.stop();
        const double paintsPerSecond = counter.paints / (clock.elapsed() / 1000.0);
        const double stopMs = endRun();
        if (!picture.isEmpty()) {
            // The page at its top row, and that user's packets as the message dock shows them,
            // once the table took in what its last reads brought.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 10);
            table->scrollToTop();
            page.showDevTree(page.model()->index(0, 0));
            QTreeView tree;
            tree.setModel(page.treeModel());
            tree.setHeaderHidden(true);
            tree.resize(700, 900);
            tree.show();
            if (tree.model()->rowCount() > 1) tree.expand(tree.model()->index(1, 0));
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
            QImage shot(page.width() + tree.width(), std::max(page.height(), tree.height()), QImage::Format_RGB32);
            shot.fill(Qt::white);
            QPainter painter(&shot);
            painter.drawPixmap(0, 0, page.grab());
            painter.drawPixmap(page.width(), 0, tree.grab());
            painter.end();
            if (!shot.save(picture)) std::fprintf(stderr, "gui_bench: cannot save %s\n", qPrintable(picture));
        }
        layer->dropObserver(&page);
        // Medians of the quiet and the busy windows, and the median of each pair's ratio.
        std::vector<double> quietRate, busyRate, quietCpu, busyCpu, pairRate, pairCpu;
        for (size_t i = 0; i + 1 < windows.size(); i += 2) {
            const Window& q = windows[i].busy ? windows[i + 1] : windows[i];
            const Window& b = windows[i].busy ? windows[i] : windows[i + 1];
            if (!q.frames || !b.frames) continue;
            quietRate.push_back(q.frames / q.seconds);
            busyRate.push_back(b.frames / b.seconds);
            quietCpu.push_back(q.engineCpu * 1e6 / q.frames);
            busyCpu.push_back(b.engineCpu * 1e6 / b.frames);
            pairRate.push_back(busyRate.back() / quietRate.back());
            pairCpu.push_back(busyCpu.back() / quietCpu.back());
        }
        const double pairRateMedian = percentile(pairRate, 0.5), pairCpuMedian = percentile(pairCpu, 0.5);
        std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
        std::printf("users: %d, send interval 0, endless loop for %d s\n", users, seconds);
        std::printf("frames sent per s, medians of %zu quiet and %zu busy windows of 1 s side by side: quiet %.0f, "
                    "while sorting and scrolling %.0f; median of the pairs' ratios %.2fx (goal: unchanged, >= 0.9x: "
                    "%s)\n",
                    quietRate.size(), busyRate.size(), percentile(quietRate, 0.5), percentile(busyRate, 0.5),
                    pairRateMedian, verdict(!pairRate.empty() && pairRateMedian >= 0.9));
        std::printf("engine CPU per frame sent (every thread but the GUI's), medians: quiet %.1f us, while sorting "
                    "and scrolling %.1f us; median of the pairs' ratios %.2fx (goal: unchanged, <= 1.1x: %s)\n",
                    percentile(quietCpu, 0.5), percentile(busyCpu, 0.5), pairCpuMedian,
                    verdict(!pairCpu.empty() && pairCpuMedian <= 1.1));
        std::printf("event loop: longest stall %.1f ms (goal <= 100 ms: %s), 99th percentile gap %.1f ms\n", worst,
                    verdict(worst <= 100), percentile(gaps, 0.99));
        std::printf("header clicks while running: %zu, slowest answer %.1f ms, median %.1f ms (goal <= 200 ms: %s)\n",
                    clicks.size(), maxOf(clicks), percentile(clicks, 0.5), verdict(maxOf(clicks) <= 200));
        // The resident size through the run, and its slope over the second half, once
        // every user's history is full.
        std::printf("resident size, MB at each tenth of the run:");
        for (int tenth = 1; tenth <= 10 && !rssKb.empty(); ++tenth)
            std::printf(" %.0f", rssKb[(rssKb.size() * size_t(tenth) + 9) / 10 - 1] / 1024.0);
        std::printf("\n");
        std::vector<double> x, y;
        for (size_t i = rssT.size() / 2; i < rssT.size(); ++i) {
            x.push_back(rssT[i]);
            y.push_back(rssKb[i]);
        }
        const double kbPerS = slope(x, y);
        const Kept kept = keptBy(*layer);
        std::printf("kept a user: %.1f records of history, %.1f open sends, %.0f frame bytes\n",
                    double(kept.history) / users, double(kept.pending) / users, double(kept.frameBytes) / users);
        std::printf("resident size: %.0f MB at the end, slope over the second half %.1f KB/s "
                    "(%.3f bytes/s per user; goal: flat, |slope| <= 64 KB/s: %s)\n",
                    rssKb.empty() ? 0.0 : rssKb.back() / 1024.0, kbPerS, kbPerS * 1024.0 / users,
                    verdict(std::abs(kbPerS) <= 64));
        std::printf("Stop() on the GUI thread: %.1f ms\n", stopMs);
        printMonitor(*page.model());
        std::printf("monitor table repaints: %.1f per s\n", paintsPerSecond);
        stalls.summary(100);
        stalls.report(100);
        return 0;
    }

    // Leases are counted at the server (the ACKs it handed over), which takes no lock;
    // the users themselves are counted (under their lock, off the GUI thread) only to
    // confirm the end: counting 100,000 users every few milliseconds would cost the
    // engine the lock and the time that the count measures.
    std::atomic<int> leased{0};
    std::atomic<bool> allLeased{false};
    // When the last ACK was handed over: wall ms since the start, and CPU seconds.
    std::atomic<qint64> lastAckMs{-1};
    std::atomic<double> lastAckCpu{0};
    std::thread counting([&] {
        while (serving && !allLeased) {
            leased = int(std::min<uint64_t>(server.acks.load(), uint64_t(users)));
            if (leased >= users && lastAckMs < 0) {
                lastAckMs = clock.elapsed();
                lastAckCpu = processCpuSeconds() - cpuAtStart;
            }
            if (leased >= users && int(layer->succCount()) >= users)
                allLeased = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(leased >= users ? 50 : 2));
        }
    });
    qint64 leasedAt = -1;
    double cpuLeased = 0;
    int paintsAtLeased = 0;
    size_t gapsAtLeased = 0;
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Two header clicks while half the users still lease: by state, back by id.
        if (!clicked && leased >= users / 2 && !allLeased) {
            clicked = true;
            clicks.push_back(clickHeader(table, 2));
            clicks.push_back(clickHeader(table, 0));
        }
        if (leasedAt < 0 && allLeased) {
            leasedAt = lastAckMs;
            cpuLeased = lastAckCpu;
            paintsAtLeased = counter.paints;
            gapsAtLeased = gaps.size();
            QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        }
        if (clock.elapsed() > 600000) app.quit();
    });
    watch.start(50);
    app.exec();
    tick.stop();
    stalls.stop();
    const qint64 total = clock.elapsed();
    const double stopMs = endRun();
    counting.join();
    layer->dropObserver(&page);

    // What the users cost after one lease, against the frames their histories keep.
    const Kept kept = keptBy(*layer);
    const uint64_t frameBytes = kept.frameBytes, records = kept.history + kept.pending;
    malloc_trim(0);
    const long rssLeased = residentKb();

    std::vector<double> busy(gaps.begin(), gaps.begin() + std::ptrdiff_t(gapsAtLeased ? gapsAtLeased : gaps.size()));
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("users: %d, send interval 0, leased: %u of %d in %.2f s%s\n", users, unsigned(layer->succCount()),
                users, (leasedAt < 0 ? total : leasedAt) / 1000.0, leasedAt < 0 ? " (not all: gave up at 600 s)" : "");
    std::printf("event loop while leasing: longest stall %.1f ms (goal <= 100 ms: %s), 99th percentile gap %.1f ms, "
                "median %.1f ms (%zu ticks of a 2 ms timer)\n",
                maxOf(busy), verdict(maxOf(busy) <= 100), percentile(busy, 0.99), percentile(busy, 0.5), busy.size());
    std::printf("event loop over the whole run: longest stall %.1f ms, ending %.0f ms after the start\n", worst,
                worstAt);
    std::printf("header clicks while leasing: %zu, slowest answer %.1f ms (goal <= 200 ms: %s)\n", clicks.size(),
                maxOf(clicks), verdict(!clicks.empty() && maxOf(clicks) <= 200));
    const double leasingSeconds = (leasedAt < 0 ? total : leasedAt) / 1000.0;
    std::printf("monitor table repaints: %.1f per s while leasing (%d), %.1f per s after (%d in %.1f s)\n",
                leasingSeconds > 0 ? paintsAtLeased / leasingSeconds : 0.0, paintsAtLeased,
                leasedAt < 0 ? 0.0 : (counter.paints - paintsAtLeased) / ((total - leasedAt) / 1000.0),
                counter.paints - paintsAtLeased, leasedAt < 0 ? 0.0 : (total - leasedAt) / 1000.0);
    const double builtPerUser = double(rssBuilt - rssEmpty) * 1024.0 / users;
    const double leasedPerUser = double(rssLeased - rssEmpty) * 1024.0 / users;
    const double framesPerUser = double(frameBytes) / users;
    std::printf("resident bytes per user: %.0f built, %.0f after one lease; the frames its history keeps %.0f bytes "
                "(%.1f records); beyond the frames %.0f bytes (goal <= 1024: %s)\n",
                builtPerUser, leasedPerUser, framesPerUser, double(records) / users, leasedPerUser - framesPerUser,
                verdict(leasedPerUser - framesPerUser <= 1024));
    std::printf("Start() on the GUI thread: %.1f ms\n", startMs);
    std::printf("Stop() on the GUI thread: %.1f ms\n", stopMs);
    std::printf("lease time: %.3f s for %d users\n", (leasedAt < 0 ? total : leasedAt) / 1000.0, users);
    std::printf("lease CPU: %.3f s of every thread of the process (%.1f us a user)\n", cpuLeased,
                cpuLeased * 1e6 / users);
    printMonitor(*page.model());
    stalls.summary(100);
    stalls.report(100);
    return leasedAt < 0 ? 1 : 0;
}
