// capture_bench: the capture page against tshark alone on one burst of UDP frames
// (50,000 by default), written as a pcap file. tshark alone: tshark decoding that file
// with the page's own arguments into a file on tmpfs, held by no reader. The page's Start
// runs a stand-in for the capture's tshark: the same real tshark decoding the file at its
// own pace, and once the whole text at once (a tshark far ahead of the page, which shows
// the page's own rows per second). Each stand-in, as tshark on a live capture, prints all
// it has on a Stop before it ends; it and its tshark run where the page puts its own
// tshark (the page's session or one of its own: the scheduler shares a loaded machine
// out by session first). tshark alone runs in a session of its own, as a program started
// by itself does.
// Both sides are timed from the same event, the first frame sent (tshark's first bytes
// written, looked for every millisecond on both sides), to the last row (tshark alone:
// its exit; the page: every row in its table): tshark's start-up (most of a second) is
// in neither. tshark alone and the page fed by tshark take turns, several runs each, and
// the medians are compared. Also printed: where the CPU of a row goes (tshark alone and
// feeding the page, the page's GUI thread and its table paints, the X server), the event
// loop's longest stall during the capture and at Stop (after all rows, and with a backlog
// of rows still to come) with how the GUI thread spent it, the resident memory with
// all rows in the table, when the tshark feeding the page ended against the page's last
// row (whether the page kept up or tshark ran slower), and how often tshark blocked (on a
// full pipe, feeding the page) or was put off a CPU, alone and feeding the page.
// Not a test; run it under a display (bench/run.sh uses Xvfb):
//   capture_bench [frames] [backlog at Stop] [runs of each side]
// Under callgrind, `capture_bench --instructions N` feeds the page N frames twice: a packet's
// worth of text every 20 ms (about one row a wake-up) and all at once; each is one profile
// ("trickle", "flood"), from the first frame to the last row.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZORTA_HAVE_CALLGRIND 1
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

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

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of the calling thread.
double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Whether the process named in the pid file has written to its standard output yet: it
// has written more (/proc/<pid>/io) than its standard error holds (file "<pid file>.err").
bool wrote(const QString& pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = f.readAll().trimmed();
    std::ifstream io("/proc/" + pid.toStdString() + "/io");
    std::string key;
    long long written = -1;
    while (io >> key)
        if (key == "wchar:" && io >> written)
            break;
    // Read after the count: what it wrote to standard error meanwhile is in it too.
    struct stat err {};
    return written > 0 && ::stat((pidFile + ".err").toUtf8().constData(), &err) == 0 && written > err.st_size;
}

// Page faults of this process so far (fresh memory: on this machine a fault costs tens
// of microseconds).
long faults()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_minflt + use.ru_majflt;
}

// CPU seconds of this process, or of its children that were waited for.
double processCpu(int who)
{
    rusage use{};
    getrusage(who, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of a process from /proc/<pid>/stat (user and system time), 0 when gone.
double statCpu(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Fields 14 and 15, counted from the pid as 1.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return double(user + system) / sysconf(_SC_CLK_TCK);
}

// A process's time on a CPU and waiting for one so far (seconds), from its schedstat;
// a process that has ended but is not yet reaped still has it.
struct Scheduled {
    double ran = 0, waited = 0;
};
Scheduled scheduled(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/schedstat");
    unsigned long long ran = 0, waited = 0;
    Scheduled s;
    if (in >> ran >> waited) {
        s.ran = ran / 1e9;
        s.waited = waited / 1e9;
    }
    return s;
}

// CPU seconds of the X server the page draws on: the Xvfb started beside this program
// (scripts/xvfb-exec.sh), 0 when there is none.
double xServerCpu()
{
    static std::string server;
    if (server.empty()) {
        server = "-";
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            std::ifstream in(("/proc/" + pid + "/stat").toStdString());
            std::string line;
            std::getline(in, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos || line.find("(Xvfb)") == std::string::npos)
                continue;
            int ppid = 0;
            char state = 0;
            std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
            if (ppid == getppid())
                server = pid.toStdString();
        }
    }
    return statCpu(server);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// tshark by itself with the page's arguments over the burst file, printing into the file
// `text` (on tmpfs where there is one): held by no reader, it goes at its own pace, the
// pace the page is held to. Timed from its first bytes (the first frame sent; the file's
// size is looked at every millisecond, as the page's side looks at its tshark) to its
// exit, and from its spawn to its exit (start-up included). Non-positive when it did
// not run.
struct Alone {
    double seconds = -1;       // first frame to exit
    double totalSeconds = -1;  // spawn to exit
    double cpu = 0;            // its CPU seconds from the first frame on
    long blocked = 0, preempted = 0;  // its voluntary and involuntary context switches
    double ran = 0, waited = 0;       // from the first frame on: on a CPU, waiting for one
};
Alone tsharkAlone(const std::string& pcap, const std::string& text)
{
    Alone r;
    std::vector<std::string> argv{"/usr/bin/tshark"};
    for (const QString& a : TSharkProc::fileArguments(QString::fromStdString(pcap), QString()))
        argv.push_back(a.toStdString());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A session of its own, as a program started by itself has (the scheduler shares a
    // loaded machine out by session first).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const double start = now();
    const double cpu = processCpu(RUSAGE_CHILDREN);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &actions, &attributes, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return r;
    double first = 0, startCpu = 0;
    int status = 0;
    while (first == 0 && waitpid(pid, &status, WNOHANG) == 0) {
        struct stat st {};
        if (::stat(text.c_str(), &st) == 0 && st.st_size > 0) {
            first = now();
            startCpu = statCpu(std::to_string(pid));
            const Scheduled before = scheduled(std::to_string(pid));
            // Then only its end: no look every millisecond beside it. Its schedstat is
            // read while it is a zombie still.
            siginfo_t ended{};
            if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) == 0) {
                const Scheduled after = scheduled(std::to_string(pid));
                r.ran = after.ran - before.ran;
                r.waited = after.waited - before.waited;
            }
            struct rusage usage {};
            if (wait4(pid, &status, 0, &usage) == pid) {
                r.blocked = usage.ru_nvcsw;
                r.preempted = usage.ru_nivcsw;
            }
            break;
        }
        ::usleep(1000);
    }
    const double end = now();
    r.cpu = processCpu(RUSAGE_CHILDREN) - cpu - startCpu;
    r.totalSeconds = end - start;
    if (first > 0 && end > first)
        r.seconds = end - first;
    return r;
}

// The GUI thread's time on a CPU and waiting for one (ns), from its schedstat.
struct Sched {
    double ran = 0, waited = 0;
};
Sched schedNow()
{
    static const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char buf[128] = {};
    Sched s;
    if (fd >= 0 && ::pread(fd, buf, sizeof buf - 1, 0) > 0) {
        unsigned long long ran = 0, waited = 0;
        std::sscanf(buf, "%llu %llu", &ran, &waited);
        s.ran = ran / 1e6;
        s.waited = waited / 1e6;
    }
    return s;
}

// The event loop's pulse: the longest gap between the ticks of a 2 ms timer, and how it
// was spent: the GUI thread running, waiting for a CPU, or blocked (the rest).
struct Pulse {
    QTimer tick;
    QElapsedTimer since;
    double worst = 0, worstRan = 0, worstWaited = 0;
    Sched last;
    // A watch beside the GUI thread: where the thread is (its system call and kernel
    // stack) once a gap passes 60 ms, for the stalls it did not spend running.
    std::atomic<double> lastTick{0};
    std::atomic<bool> watching{true};
    std::string guiTask = "/proc/self/task/" + std::to_string(::gettid());
    std::mutex seenLock;
    std::vector<std::string> seen;
    std::thread watch{[this] {
        double sampled = 0;
        while (watching) {
            ::usleep(20000);
            const double tick = lastTick;
            if (tick == 0 || now() - tick < 0.06 || sampled == tick)
                continue;
            sampled = tick;
            std::string where;
            for (const char* file : {"/syscall", "/stack"}) {
                std::ifstream in(guiTask + file);
                std::string line;
                while (std::getline(in, line))
                    where += " | " + line;
            }
            std::lock_guard<std::mutex> hold(seenLock);
            if (seen.size() < 20)
                seen.push_back(where);
        }
    }};
    ~Pulse()
    {
        watching = false;
        watch.join();
    }
    Pulse()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const double gap = since.nsecsElapsed() / 1e6;
            const Sched now = schedNow();
            if (gap > worst) {
                worst = gap;
                worstRan = now.ran - last.ran;
                worstWaited = now.waited - last.waited;
            }
            last = now;
            since.restart();
            lastTick = ::now();
        });
    }
    void start()
    {
        worst = 0;
        worstRan = 0;
        worstWaited = 0;
        last = schedNow();
        since.start();
        tick.start();
        lastTick = ::now();
    }
    std::string said() const
    {
        char text[160];
        std::snprintf(text, sizeof text, "%.1f ms (ran %.1f, waited for a CPU %.1f, blocked %.1f)", worst, worstRan,
                      worstWaited, std::max(0.0, worst - worstRan - worstWaited));
        return text;
    }
};

// CPU time the table spends painting its rows: each paint of the viewport is sent on from
// here, inside the paint it belongs to, and timed.
struct PaintClock : QObject {
    int paints = 0;
    double seconds = 0;
    bool inside = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || inside)
            return false;
        inside = true;
        const double start = threadCpu();
        QCoreApplication::sendEvent(watched, event);
        seconds += threadCpu() - start;
        ++paints;
        inside = false;
        return true;
    }
};

// Runs the event loop until done() (looked at every millisecond) or ms have passed. The
// loop sleeps between events, as the program's own does: a loop that spun here would
// take a core the page and its tshark need on a loaded machine.
bool waitFor(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.setInterval(1);
    bool met = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        met = done();
        if (met || t.elapsed() > ms)
            loop.quit();
    });
    look.start();
    loop.exec();
    return met;
}

// Runs the event loop until the model has `rows` rows or ms have passed, looking at each
// insertion: the time of the last row is the time it came, and nothing beside the page
// wakes up every millisecond meanwhile.
bool waitRows(const QAbstractItemModel* model, int rows, int ms)
{
    if (model->rowCount() >= rows)
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection inserted =
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &loop, [&] {
            if (model->rowCount() >= rows)
                loop.quit();
        });
    limit.start(ms);
    loop.exec();
    QObject::disconnect(inserted);
    return model->rowCount() >= rows;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool profile = argc > 1 && std::strcmp(argv[1], "--instructions") == 0;
    const int frames = profile ? std::max(1, argc > 2 ? std::atoi(argv[2]) : 2000)
                               : argc > 1 ? std::atoi(argv[1]) : 50000;
    const int backlog = profile ? 0 : argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = std::max(1, !profile && argc > 3 ? std::atoi(argv[3]) : 5);
#ifndef ZORTA_HAVE_CALLGRIND
    if (profile) {
        std::fprintf(stderr, "built without valgrind/callgrind.h: no instruction counts\n");
        return 2;
    }
#endif
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    QApplication app(argc, argv);
    initKitResources();
    QApplication::setFont(QFont(QUIConfig::FontName, QUIConfig::FontSize));

    const std::string pcap = work.filePath("burst.pcap").toStdString();
    // tshark's text on tmpfs where there is one: writing it costs tshark no disk.
    QTemporaryDir shm(QStringLiteral("/dev/shm/capture_bench-XXXXXX"));
    const std::string text = (shm.isValid() ? shm.filePath("burst.txt") : work.filePath("burst.txt")).toStdString();
    if (!writeBurst(pcap, frames)) {
        std::fprintf(stderr, "capture_bench: cannot write %s\n", pcap.c_str());
        return 2;
    }
    // The stand-ins for a capture's tshark: the real tshark decoding the burst at its own
    // pace, or its whole text at once (a tshark far ahead of the page). Like tshark on
    // a live capture, each prints all it has on a Stop (SIGTERM) before it ends.
    QDir().mkpath(work.filePath("paced"));
    QDir().mkpath(work.filePath("flood"));
    QStringList decode{"/usr/bin/tshark"};
    decode << TSharkProc::fileArguments(QString::fromStdString(pcap), QString());
    const auto stub = [&](const char* folder, const QStringList& command) {
        const QString path = work.filePath(QString(folder) + "/tshark");
        const QString pid = work.filePath(QString(folder) + "/pid");
        QStringList quoted;
        for (const QString& a : command)
            quoted << "'" + a + "'";  // none holds a quote: the folder is ours
        std::ofstream out(path.toStdString());
        out << "#!/usr/bin/python3\n"
               "import os, signal, subprocess, time\n"
               "stop = []\n"
               "signal.signal(signal.SIGTERM, lambda *_: stop.append(1))\n"
               // A process group of its own: the page's SIGTERM to its group does not
               // reach it (tshark stops reading a file on SIGTERM, whatever it inherits).
               // The session the page gave it: the page's tshark has the same.
               "p = subprocess.Popen([" << quoted.join(", ").toStdString() << "],\n"
               "                     stderr=open('" << pid.toStdString() << ".err', 'wb'), process_group=0)\n"
               // Who prints, for the bench to see its first frame leave.
               "with open('" << pid.toStdString() << ".new', 'w') as f:\n"
               "    f.write(str(p.pid))\n"
               "os.rename('" << pid.toStdString() << ".new', '" << pid.toStdString() << "')\n"
               // Its time on a CPU and waiting for one, read while it is a zombie still.
               "os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)\n"
               "with open('/proc/%d/schedstat' % p.pid) as f:\n"
               "    ran, waited = f.read().split()[:2]\n"
               "_, _, usage = os.wait4(p.pid, 0)\n"
               // When the printer ended (the clock of the bench's now()), to tell its
               // time from the page's lag behind it, and how often it blocked (a full
               // pipe) or was put off a CPU.
               "with open('" << pid.toStdString() << ".end.new', 'w') as f:\n"
               "    f.write('%r %d %d %s %s' % (time.monotonic(), usage.ru_nvcsw, usage.ru_nivcsw, ran, waited))\n"
               "os.rename('" << pid.toStdString() << ".end.new', '" << pid.toStdString() << ".end')\n"
               "while not stop:\n"
               "    time.sleep(0.05)\n";
        out.close();
        ::chmod(path.toUtf8().constData(), 0755);
    };
    stub("paced", decode);
    stub("flood", {"cat", QString::fromStdString(text)});
    QDir().mkpath(work.filePath("trickle"));
    {
        std::ofstream out(work.filePath("trickle.py").toStdString());
        out << "import sys, time\n"
               "with open(sys.argv[1], 'rb') as f:\n"
               "    while True:\n"
               "        chunk = f.read(2700)\n"
               "        if not chunk:\n"
               "            break\n"
               "        sys.stdout.buffer.write(chunk)\n"
               "        sys.stdout.buffer.flush()\n"
               "        time.sleep(0.02)\n";
    }
    stub("trickle", {"/usr/bin/python3", work.filePath("trickle.py"), QString::fromStdString(text)});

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
    PaintClock painting;
    if (auto* table = page.findChild<QAbstractItemView*>("packetTable"))
        table->viewport()->installEventFilter(&painting);

    // The burst into the page; Stop when `remaining` rows are still to come (0: after all).
    struct Run {
        double seconds = 0, stall = 0, stopStall = 0, stopSeconds = 0, cpu = 0, paintSeconds = 0;
        std::string stallSaid, stopSaid;
        double processCpu = 0, xCpu = 0, tsharkCpu = 0;
        double printerSeconds = 0;  // the printer's end, from the first frame
        long printerBlocked = 0, printerPreempted = 0;  // its context switches
        double printerRan = 0, printerWaited = 0;  // from the first frame: on a CPU, waiting for one
        long faults = 0;
        int paints = 0;
        int rows = 0, rowsAtStop = 0;
        long rss = 0;
    };
    auto burst = [&](const char* tool, int remaining) {
        Run r;
        MainWindow::setSetValue(QStringLiteral("wireshark"), work.filePath(tool));
        QTest::mouseClick(clear, Qt::LeftButton);
        QFile::remove(work.filePath(QString(tool) + "/pid"));
        QFile::remove(work.filePath(QString(tool) + "/pid.end"));
        QTest::mouseClick(start, Qt::LeftButton);
        TSharkProc* proc = page.captureProcess(kPort);
        const QAbstractItemModel* model = proc->getModel();
        // The first frame sent: the stand-in's printer (tshark, cat) has written its first
        // bytes into the page's pipe (its start-up takes most of a second before that).
        double first = 0, firstCpu = 0, firstProcessCpu = 0, firstXCpu = 0, printerStartCpu = 0;
        Scheduled printerStart;
        long firstFaults = 0;
        const double childCpu = processCpu(RUSAGE_CHILDREN);
        pulse.start();
        waitFor(
            [&] {
                if (!wrote(work.filePath(QString(tool) + "/pid")))
                    return false;
                first = now();
                firstCpu = threadCpu();
                firstProcessCpu = processCpu(RUSAGE_SELF);
                firstFaults = faults();
                firstXCpu = xServerCpu();
                QFile pidFile(work.filePath(QString(tool) + "/pid"));
                if (pidFile.open(QIODevice::ReadOnly)) {
                    const std::string pid = pidFile.readAll().trimmed().toStdString();
                    printerStartCpu = statCpu(pid);
                    printerStart = scheduled(pid);
                }
                return true;
            },
            30000);
        if (profile)
            CALLGRIND_ZERO_STATS;
        painting.paints = 0;
        painting.seconds = 0;
        waitRows(model, frames - remaining, 600000);
        if (profile)
            CALLGRIND_DUMP_STATS_AT(tool);
        r.seconds = now() - first;
        r.cpu = threadCpu() - firstCpu;
        r.processCpu = processCpu(RUSAGE_SELF) - firstProcessCpu;
        r.faults = faults() - firstFaults;
        r.xCpu = xServerCpu() - firstXCpu;
        r.paints = painting.paints;
        r.paintSeconds = painting.seconds;
        r.stall = pulse.worst;
        r.stallSaid = pulse.said();
        r.rss = rssKb();
        r.rowsAtStop = model->rowCount();
        if (remaining == 0) {
            // Its printer may be a moment from its end when the last row is in.
            const QString endPath = work.filePath(QString(tool) + "/pid.end");
            waitFor([&] { return QFile::exists(endPath); }, 5000);
            std::ifstream end(endPath.toStdString());
            double ended = 0, ran = 0, waited = 0;
            if (end >> ended >> r.printerBlocked >> r.printerPreempted)
                r.printerSeconds = ended - first;
            if (end >> ran >> waited) {
                r.printerRan = ran / 1e9 - printerStart.ran;
                r.printerWaited = waited / 1e9 - printerStart.waited;
            }
        }
        pulse.start();
        QElapsedTimer stopClock;
        stopClock.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        waitFor([&] { return proc->state() == QProcess::NotRunning; }, 60000);
        QElapsedTimer settle;
        settle.start();
        int settled = -1;
        // Rows may still be taken in after the process has ended.
        waitFor(
            [&] {
                if (model->rowCount() != settled) {
                    settled = model->rowCount();
                    settle.restart();
                }
                return settle.elapsed() >= 300;
            },
            600000);
        r.stopSeconds = stopClock.nsecsElapsed() / 1e9 - 0.3;
        r.stopStall = pulse.worst;
        r.stopSaid = pulse.said();
        r.rows = model->rowCount();
        // The stand-in and what it ran, reaped by now, from the first frame on (the
        // stand-in's own start is in it: a few hundredths of a second).
        r.tsharkCpu = processCpu(RUSAGE_CHILDREN) - childCpu - printerStartCpu;
        QUIMessageBox::Instance()->hide();
        return r;
    };

    if (profile) {
        if (tsharkAlone(pcap, text).seconds <= 0) {
            std::fprintf(stderr, "capture_bench: tshark did not run\n");
            return 2;
        }
        const Run trickle = burst("trickle", 0);
        const Run flood = burst("flood", 0);
        std::printf("trickle: %d rows; flood: %d rows\n", trickle.rows, flood.rows);
        return trickle.rows == frames && flood.rows == frames ? 0 : 1;
    }

    // tshark alone and the page fed by tshark take turns, so that both meet the same load.
    std::vector<double> aloneRates, pageRates, ratios, startups, cpuPerRow;
    // CPU a row (us) of tshark alone, of tshark feeding the page, of the page's process,
    // of its table paints; paints a run; the load average after each run.
    std::vector<double> aloneCpu, feedingCpu, pageProcessCpu, paintCpu, paintCounts, loads;
    // tshark alone's time, the time of tshark feeding the page, the page's last row after it.
    std::vector<double> aloneSeconds, feedingSeconds, lastRowAfter;
    // From the first frame to its end, tshark's seconds on a CPU, waiting for one, and
    // neither (blocked: a full pipe, or its file's reads), alone and feeding the page.
    std::vector<double> aloneRan, aloneWaited, aloneBlocked, feedingRan, feedingWaited, feedingBlocked;
    std::vector<Run> paced;
    bool complete = true;
    for (int i = 0; i < runs; ++i) {
        const Alone alone = tsharkAlone(pcap, text);
        if (alone.seconds <= 0) {
            std::fprintf(stderr, "capture_bench: tshark did not run\n");
            return 2;
        }
        const Run all = burst("paced", 0);
        complete = complete && all.rows == frames;
        const double aloneRate = frames / alone.seconds;
        const double pageRate = all.seconds > 0 ? all.rowsAtStop / all.seconds : 0;
        aloneRates.push_back(aloneRate);
        pageRates.push_back(pageRate);
        ratios.push_back(pageRate / aloneRate);
        startups.push_back(alone.totalSeconds - alone.seconds);
        cpuPerRow.push_back(all.rowsAtStop > 0 ? all.cpu / all.rowsAtStop * 1e6 : 0);
        paced.push_back(all);
        double load[3] = {};
        getloadavg(load, 3);
        const double perRow = 1e6 / std::max(1, all.rowsAtStop);
        aloneCpu.push_back(alone.cpu / frames * 1e6);
        feedingCpu.push_back(all.tsharkCpu * perRow);
        pageProcessCpu.push_back(all.processCpu * perRow);
        paintCpu.push_back(all.paintSeconds * perRow);
        paintCounts.push_back(all.paints);
        loads.push_back(load[0]);
        aloneSeconds.push_back(alone.seconds);
        feedingSeconds.push_back(all.printerSeconds);
        lastRowAfter.push_back(all.seconds - all.printerSeconds);
        aloneRan.push_back(alone.ran);
        aloneWaited.push_back(alone.waited);
        aloneBlocked.push_back(std::max(0.0, alone.seconds - alone.ran - alone.waited));
        feedingRan.push_back(all.printerRan);
        feedingWaited.push_back(all.printerWaited);
        feedingBlocked.push_back(std::max(0.0, all.printerSeconds - all.printerRan - all.printerWaited));
        std::printf("run %d: tshark alone %.0f rows/s (%.2f s from the first frame, %.2f s from its spawn); "
                    "page %.0f rows/s (%.2f s; its tshark ended at %.2f s); page/tshark %.2f; longest stall %s; "
                    "load %.1f\n"
                    "  CPU a row: tshark %.1f us alone, %.1f us feeding the page; the page's process %.1f us, its GUI "
                    "thread %.1f us, of which %d table paints %.1f us; the X server %.1f us; %.2f page faults a row\n"
                    "  tshark's context switches, blocked/preempted: alone %ld/%ld, feeding the page %ld/%ld\n"
                    "  tshark's seconds on a CPU/waiting for one/blocked: alone %.2f/%.2f/%.2f, feeding the page "
                    "%.2f/%.2f/%.2f\n",
                    i + 1, aloneRate, alone.seconds, alone.totalSeconds, pageRate, all.seconds, all.printerSeconds, pageRate / aloneRate,
                    all.stallSaid.c_str(), load[0], alone.cpu / frames * 1e6, all.tsharkCpu * perRow, all.processCpu * perRow, cpuPerRow.back(),
                    all.paints, all.paintSeconds * perRow, all.xCpu * perRow, all.faults * perRow / 1e6, alone.blocked, alone.preempted,
                    all.printerBlocked, all.printerPreempted, aloneRan.back(), aloneWaited.back(), aloneBlocked.back(),
                    feedingRan.back(), feedingWaited.back(), feedingBlocked.back());
        std::fflush(stdout);
    }
    const Run& all = paced.back();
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
    const double aloneRate = median(aloneRates);
    const double pageRate = median(pageRates);
    const double ratio = median(ratios);
    const double floodRate = flood.seconds > 0 ? flood.rowsAtStop / flood.seconds : 0;
    const Run* stalled = &paced.front();
    const Run* stopped = &paced.front();
    for (const Run& r : paced) {
        if (r.stall > stalled->stall)
            stalled = &r;
        if (r.stopStall > stopped->stopStall)
            stopped = &r;
    }
    auto goal = [](bool met) { return met ? "met" : "MISSED"; };

    std::printf("platform: %s; %d UDP frames; %d runs of each side, medians\n",
                qPrintable(QGuiApplication::platformName()), frames, runs);
    std::printf("tshark alone (the page's decode of the burst file), from its first frame: %.0f rows/s "
                "(its start-up, not counted: %.2f s)\n",
                aloneRate, median(startups));
    std::printf("page fed by that tshark, from its first frame: %.0f rows/s; page/tshark %.2f (the runs %.2f-%.2f; "
                "goal >= 0.9: %s); GUI thread %.1f us CPU a row\n",
                pageRate, ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), goal(ratio >= 0.9), median(cpuPerRow));
    std::printf("CPU a row, medians: tshark %.1f us alone, %.1f us feeding the page; the page's process %.1f us, "
                "its GUI thread %.1f us, of which table paints %.1f us (%.0f paints a run); load average %.1f-%.1f\n",
                median(aloneCpu), median(feedingCpu), median(pageProcessCpu), median(cpuPerRow), median(paintCpu),
                median(paintCounts), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    std::printf("time from the first frame, medians: tshark alone %.2f s, tshark feeding the page %.2f s, the page's "
                "last row %.2f s after that tshark's end\n",
                median(aloneSeconds), median(feedingSeconds), median(lastRowAfter));
    std::printf("tshark's seconds from the first frame, medians: on a CPU %.2f alone, %.2f feeding the page; waiting "
                "for a CPU %.2f, %.2f; blocked %.2f, %.2f\n",
                median(aloneRan), median(feedingRan), median(aloneWaited), median(feedingWaited), median(aloneBlocked),
                median(feedingBlocked));
    std::printf("page fed all the text at once: %.0f rows/s; page/tshark %.2f (goal >= 10,000 rows/s and >= 1: %s); "
                "longest stall %s; GUI thread %.1f us CPU a row\n",
                floodRate, floodRate / aloneRate, goal(floodRate >= 10000 && floodRate >= aloneRate),
                flood.stallSaid.c_str(), flood.rowsAtStop > 0 ? flood.cpu / flood.rowsAtStop * 1e6 : 0);
    std::printf("longest GUI stall during the capture: %s (goal <= 100 ms: %s)\n", stalled->stallSaid.c_str(),
                goal(stalled->stall <= 100 && flood.stall <= 100));
    std::printf("Stop after all rows: longest stall %s, %d rows kept (goal <= 100 ms: %s)\n",
                stopped->stopSaid.c_str(), all.rows, goal(stopped->stopStall <= 100));
    std::printf("Stop with %d rows still to come: longest stall %s, all in %.2f s after Stop, %d rows kept "
                "(goal <= 100 ms: %s)\n",
                cut.rows - cut.rowsAtStop, cut.stopSaid.c_str(), cut.stopSeconds, cut.rows, goal(cut.stopStall <= 100));
    std::printf("resident memory with %d rows: %.0f MB (fed at tshark's pace); %.0f MB after the text all at once\n",
                all.rowsAtStop, all.rss / 1024.0, flood.rss / 1024.0);
    {
        std::lock_guard<std::mutex> hold(pulse.seenLock);
        for (const std::string& where : pulse.seen)
            std::printf("GUI thread in a gap over 60 ms:%s\n", where.c_str());
    }
    return complete && cut.rows == frames && flood.rows == frames ? 0 : 1;
}
