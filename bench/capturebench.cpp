// capture_bench: the capture page against tshark alone on one burst of UDP frames
// (50,000 by default), written as a pcap file. tshark alone: tshark decoding that file
// with the page's own arguments into a pipe, timed. Then the page's Start runs a
// stand-in for the capture's tshark: the same real tshark decoding the file at its own
// pace, and once the whole text at once (a tshark far ahead of the page, which shows
// the page's own rows per second). Each stand-in, as tshark on a live capture, prints
// all it has on a Stop before it ends. Prints rows per second against tshark alone, the
// event loop's longest stall during the capture and at Stop (after all rows, and with
// a backlog of rows still to come), and the resident memory with all rows in the table.
// Not a test; run it under a display (bench/run.sh uses Xvfb):
//   capture_bench [frames] [backlog at Stop]
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/netuser.h"
#include "ui/capture/capturewgt.h"
#include "ui/capture/tsharkproc.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quimessagebox.h"
#include "ui/main/mainwindow.h"

extern char** environ;

namespace {

const char kPort[] = "zcap0";

// Ethernet, IPv4 198.51.100.1 -> .2, UDP 5001 -> 9000, 18 bytes of payload.
std::vector<unsigned char> udpFrame(uint32_t n)
{
    std::vector<unsigned char> f(60, 0);
    const unsigned char dst[] = {0x02, 0, 0, 0, 0, 0x02}, src[] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(&f[0], dst, 6);
    std::memcpy(&f[6], src, 6);
    f[12] = 0x08;
    unsigned char* ip = &f[14];
    ip[0] = 0x45;
    ip[3] = 46;  // 20 + 8 + 18
    ip[4] = static_cast<unsigned char>(n >> 8);
    ip[5] = static_cast<unsigned char>(n);
    ip[8] = 64;
    ip[9] = 17;
    const unsigned char a[] = {198, 51, 100, 1}, b[] = {198, 51, 100, 2};
    std::memcpy(ip + 12, a, 4);
    std::memcpy(ip + 16, b, 4);
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += (ip[i] << 8) | ip[i + 1];
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    ip[10] = static_cast<unsigned char>(~sum >> 8);
    ip[11] = static_cast<unsigned char>(~sum);
    unsigned char* udp = ip + 20;
    udp[0] = 5001 >> 8;
    udp[1] = 5001 & 0xff;
    udp[2] = 9000 >> 8;
    udp[3] = 9000 & 0xff;
    udp[5] = 26;
    for (int i = 0; i < 18; ++i)
        udp[8 + i] = static_cast<unsigned char>('a' + (n + i) % 26);
    return f;
}

// A classic pcap file of the burst, 10 us apart.
bool writeBurst(const std::string& path, int frames)
{
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    put32(0xa1b2c3d4);
    put32(0x00040002);
    put32(0);
    put32(0);
    put32(65535);
    put32(1);
    for (int i = 0; i < frames; ++i) {
        const std::vector<unsigned char> f = udpFrame(static_cast<uint32_t>(i));
        put32(1700000000u + static_cast<uint32_t>(i / 100000));
        put32(static_cast<uint32_t>(i % 100000) * 10);
        put32(static_cast<uint32_t>(f.size()));
        put32(static_cast<uint32_t>(f.size()));
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    return static_cast<bool>(out);
}

long rssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// tshark by itself with the page's arguments over the burst file, read through a pipe
// as the page reads it; its text is kept in `text`. The seconds it took.
double tsharkAlone(const std::string& pcap, const std::string& text)
{
    std::vector<std::string> argv{"/usr/bin/tshark"};
    for (const QString& a : TSharkProc::fileArguments(QString::fromStdString(pcap), QString()))
        argv.push_back(a.toStdString());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return -1;
    }
    std::ofstream keep(text, std::ios::binary);
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        keep.write(buf, n);
    ::close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The event loop's pulse: the longest gap between the ticks of a 2 ms timer.
struct Pulse {
    QTimer tick;
    QElapsedTimer since;
    double worst = 0;
    Pulse()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            worst = std::max(worst, since.nsecsElapsed() / 1e6);
            since.restart();
        });
    }
    void start()
    {
        worst = 0;
        since.start();
        tick.start();
    }
};

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int backlog = argc > 2 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    QApplication app(argc, argv);
    initKitResources();
    QApplication::setFont(QFont(QUIConfig::FontName, QUIConfig::FontSize));

    const std::string pcap = work.filePath("burst.pcap").toStdString();
    const std::string text = work.filePath("burst.txt").toStdString();
    if (!writeBurst(pcap, frames)) {
        std::fprintf(stderr, "capture_bench: cannot write %s\n", pcap.c_str());
        return 2;
    }
    const double aloneSeconds = tsharkAlone(pcap, text);
    if (aloneSeconds <= 0) {
        std::fprintf(stderr, "capture_bench: tshark did not run\n");
        return 2;
    }
    const double aloneRate = frames / aloneSeconds;
    // The stand-ins for a capture's tshark: the real tshark decoding the burst at its own
    // pace, or its whole text at once (a tshark far ahead of the page). Like tshark on
    // a live capture, each prints all it has on a Stop (SIGTERM) before it ends.
    QDir().mkpath(work.filePath("paced"));
    QDir().mkpath(work.filePath("flood"));
    QStringList decode{"/usr/bin/tshark"};
    decode << TSharkProc::fileArguments(QString::fromStdString(pcap), QString());
    const auto stub = [&](const char* folder, const QStringList& command) {
        const QString path = work.filePath(QString(folder) + "/tshark");
        QStringList quoted;
        for (const QString& a : command)
            quoted << "'" + a + "'";  // none holds a quote: the folder is ours
        std::ofstream out(path.toStdString());
        out << "#!/usr/bin/python3\n"
               "import signal, subprocess, time\n"
               "stop = []\n"
               "signal.signal(signal.SIGTERM, lambda *_: stop.append(1))\n"
               // A session of its own: the page's SIGTERM to the group does not reach it
               // (tshark stops reading a file on SIGTERM, whatever it inherits).
               "subprocess.run([" << quoted.join(", ").toStdString() << "], stderr=subprocess.DEVNULL,\n"
               "               start_new_session=True)\n"
               "while not stop:\n"
               "    time.sleep(0.05)\n";
        out.close();
        ::chmod(path.toUtf8().constData(), 0755);
    };
    stub("paced", decode);
    stub("flood", {"cat", QString::fromStdString(text)});

    auto user = std::make_shared<NetUser>(tPortSet(tHostSet("localhost", "", "", 0), 0, kPort, kPort));
    CaptureWgt page;
    page.resize(1400, 900);
    page.show();
    page.setUser(user);
    page.showUser();
    if (!QTest::qWaitForWindowExposed(&page))
        std::fprintf(stderr, "capture_bench: the page was not shown\n");
    auto* start = page.findChild<QPushButton*>("startButton");
    auto* stop = page.findChild<QPushButton*>("stopButton");
    auto* clear = page.findChild<QPushButton*>("clearButton");
    Pulse pulse;

    // The burst into the page; Stop when `remaining` rows are still to come (0: after all).
    struct Run {
        double seconds = 0, stall = 0, stopStall = 0, stopSeconds = 0;
        int rows = 0, rowsAtStop = 0;
        long rss = 0;
    };
    auto burst = [&](const char* tool, int remaining) {
        Run r;
        MainWindow::setSetValue(QStringLiteral("wireshark"), work.filePath(tool));
        QTest::mouseClick(clear, Qt::LeftButton);
        QTest::mouseClick(start, Qt::LeftButton);
        TSharkProc* proc = page.captureProcess(kPort);
        const QAbstractItemModel* model = proc->getModel();
        pulse.start();
        waitFor([&] { return model->rowCount() > 0; }, 30000);
        QElapsedTimer clock;
        clock.start();
        waitFor([&] { return model->rowCount() >= frames - remaining; }, 600000);
        r.seconds = clock.nsecsElapsed() / 1e9;
        r.stall = pulse.worst;
        r.rss = rssKb();
        r.rowsAtStop = model->rowCount();
        pulse.start();
        QElapsedTimer stopClock;
        stopClock.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        waitFor([&] { return proc->state() == QProcess::NotRunning; }, 60000);
        QElapsedTimer settle;
        settle.start();
        int settled = -1;
        // Rows may still be taken in after the process has ended.
        while (settle.elapsed() < 300) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (model->rowCount() != settled) {
                settled = model->rowCount();
                settle.restart();
            }
        }
        r.stopSeconds = stopClock.nsecsElapsed() / 1e9 - 0.3;
        r.stopStall = pulse.worst;
        r.rows = model->rowCount();
        QUIMessageBox::Instance()->hide();
        return r;
    };
    const Run all = burst("paced", 0);
    // A look at the page with every row in (ZORTA_CAPTURE_SHOT=file.png).
    if (const char* shot = std::getenv("ZORTA_CAPTURE_SHOT")) {
        auto* table = page.findChild<QAbstractItemView*>("packetTable");
        if (table != nullptr) {
            table->scrollToBottom();
            table->setCurrentIndex(table->model()->index(table->model()->rowCount() - 3, 2));
        }
        QApplication::processEvents();
        page.grab().save(QString::fromLocal8Bit(shot));
    }
    const Run cut = burst("paced", backlog);
    const Run flood = burst("flood", 0);
    const double pageRate = all.seconds > 0 ? all.rowsAtStop / all.seconds : 0;
    const double floodRate = flood.seconds > 0 ? flood.rowsAtStop / flood.seconds : 0;
    auto goal = [](bool met) { return met ? "met" : "MISSED"; };

    std::printf("platform: %s; %d UDP frames\n", qPrintable(QGuiApplication::platformName()), frames);
    std::printf("tshark alone (the page's decode of the burst file): %.2f s, %.0f rows/s\n", aloneSeconds, aloneRate);
    std::printf("page fed by that tshark: %d rows in %.2f s, %.0f rows/s; page/tshark %.2f (goal >= 0.95: %s)\n",
                all.rowsAtStop, all.seconds, pageRate, pageRate / aloneRate, goal(pageRate >= 0.95 * aloneRate));
    std::printf("page fed all the text at once: %.0f rows/s; page/tshark %.2f (goal >= 10,000 rows/s and >= 1: %s); "
                "longest stall %.1f ms\n",
                floodRate, floodRate / aloneRate, goal(floodRate >= 10000 && floodRate >= aloneRate), flood.stall);
    std::printf("longest GUI stall during the capture: %.1f ms (goal <= 100 ms: %s)\n", all.stall,
                goal(all.stall <= 100 && flood.stall <= 100));
    std::printf("Stop after all rows: longest stall %.1f ms, %d rows kept (goal <= 100 ms: %s)\n", all.stopStall,
                all.rows, goal(all.stopStall <= 100));
    std::printf("Stop with %d rows still to come: longest stall %.1f ms, all in %.2f s after Stop, %d rows kept "
                "(goal <= 100 ms: %s)\n",
                cut.rows - cut.rowsAtStop, cut.stopStall, cut.stopSeconds, cut.rows, goal(cut.stopStall <= 100));
    std::printf("resident memory with %d rows: %.0f MB (fed at tshark's pace); %.0f MB after the text all at once\n",
                all.rowsAtStop, all.rss / 1024.0, flood.rss / 1024.0);
    return all.rows == frames && cut.rows == frames && flood.rows == frames ? 0 : 1;
}
