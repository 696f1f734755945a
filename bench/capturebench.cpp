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
// Live (as root; bench/capturelive.sh pins it and puts load beside it):
//   capture_bench --live [pairs] [frames] [frames a second, 0: full rate]
// A burst of UDP frames is sent into a veth port from a peer namespace, both namespaces
// made by the run. The page (its own tshark on the port) and tshark alone (the page's
// live arguments, a session of its own, its output read every 5 ms from a 1 MB pipe and
// thrown away) take turns, a pair at a time. Each is timed from the first frame sent to
// its last row (tshark alone: the last frame's text); frames it lost are those sent and
// not in its pcap file, beside the drops tshark itself reports.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZORTA_HAVE_CALLGRIND 1
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "engine/netuser.h"
#include "support/netns.h"
#include "ui/capture/capturewgt.h"
#include "ui/capture/tsharkproc.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quimessagebox.h"
#include "ui/main/mainwindow.h"

extern char** environ;

namespace {

const char kPort[] = "zcap0";

// Ctrl-C or SIGTERM in the live mode: what runs ends early, and the page, tshark and the
// namespaces are put away as after a whole run.
volatile std::sig_atomic_t interrupted = 0;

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

// The pid of a process of this name (as /proc/<pid>/stat has it) whose parent is
// `parent`, "-" when there is none.
std::string childNamed(pid_t parent, const char* name)
{
    const std::string command = std::string("(") + name + ")";
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        std::ifstream in(("/proc/" + pid + "/stat").toStdString());
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || line.find(command) == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
        if (ppid == parent)
            return pid.toStdString();
    }
    return "-";
}

// CPU seconds of the X server the page draws on: the Xvfb started beside this program
// (scripts/xvfb-exec.sh), 0 when there is none.
double xServerCpu()
{
    static const std::string server = childNamed(getppid(), "Xvfb");
    return statCpu(server);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// /usr/bin/tshark with these arguments in a session of its own, as a program started by
// itself has (the scheduler shares a loaded machine out by session first); `streams`
// says where its standard output and error go. -1 when it did not start.
pid_t spawnTshark(const QStringList& arguments, const std::function<void(posix_spawn_file_actions_t*)>& streams)
{
    std::vector<std::string> argv{"/usr/bin/tshark"};
    for (const QString& a : arguments)
        argv.push_back(a.toStdString());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    streams(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargv[0], &actions, &attributes, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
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
    const double start = now();
    const double cpu = processCpu(RUSAGE_CHILDREN);
    const pid_t pid = spawnTshark(TSharkProc::fileArguments(QString::fromStdString(pcap), QString()),
                                  [&](posix_spawn_file_actions_t* actions) {
                                      posix_spawn_file_actions_addopen(actions, 1, text.c_str(),
                                                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
                                      posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
                                  });
    if (pid < 0)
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
        if (met || t.elapsed() > ms || interrupted)
            loop.quit();
    });
    look.start();
    loop.exec();
    return met;
}

// Runs the event loop until the model has `rows` rows or ms have passed, looking at each
// insertion: the time of the last row is the time it came, and nothing beside the page
// wakes up every millisecond meanwhile. With quietMs, it also ends when no row came for
// that long (a capture that lost frames never has them all); *last is when the last row
// came (now() when none did).
bool waitRows(const QAbstractItemModel* model, int rows, int ms, int quietMs = 0, double* last = nullptr)
{
    if (last != nullptr)
        *last = now();
    if (model->rowCount() >= rows)
        return true;
    QEventLoop loop;
    QTimer limit, quiet;
    limit.setSingleShot(true);
    quiet.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection inserted =
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &loop, [&] {
            if (last != nullptr)
                *last = now();
            if (model->rowCount() >= rows)
                loop.quit();
            else if (quietMs > 0)
                quiet.start(quietMs);
        });
    limit.start(ms);
    if (quietMs > 0)
        quiet.start(quietMs);
    loop.exec();
    QObject::disconnect(inserted);
    return model->rowCount() >= rows;
}

// The program's working folder and settings in a folder of this run, its fonts and
// resources as the window has them.
struct Workplace {
    QTemporaryDir work;
    std::unique_ptr<QApplication> app;
    Workplace(int& argc, char** argv)
    {
        QDir::setCurrent(work.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
        app = std::make_unique<QApplication>(argc, argv);
        initKitResources();
        QApplication::setFont(QFont(QUIConfig::FontName, QUIConfig::FontSize));
    }
};

// The capture page of a port (its interface and description both `port`), shown as
// the window shows it, and its buttons.
struct ShownPage {
    std::shared_ptr<NetUser> user;
    CaptureWgt page;
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* clear = nullptr;
    explicit ShownPage(const char* port)
        : user(std::make_shared<NetUser>(tPortSet(tHostSet("localhost", "", "", 0), 0, port, port)))
    {
        page.resize(1400, 900);
        page.show();
        page.setUser(user);
        page.showUser();
        if (!QTest::qWaitForWindowExposed(&page))
            std::fprintf(stderr, "capture_bench: the page was not shown\n");
        start = page.findChild<QPushButton*>("startButton");
        stop = page.findChild<QPushButton*>("stopButton");
        clear = page.findChild<QPushButton*>("clearButton");
    }
};

// ---- The live capture: frames sent into a veth port from a peer namespace ----

// The port's end of the veth pair (in the namespace this process moves into) and the
// sender's end. The frames go from udpFrame's source to its destination: the port end
// has the destination's MAC, so the frames are its own, but not the destination's
// address, so its kernel drops them without a word (no forwarding, no ICMP into the
// capture).
const char kLivePort[] = "zlive0";
const char kLivePeer[] = "zlive1";
// No more rows for this long: the capture got all it will (it lost the rest).
constexpr int kQuietMs = 5000;
// From tshark's "Capturing on" to the first frame sent: dumpcap is in its loop by then.
constexpr int kSettleMs = 500;

// The frames a capture file holds: classic pcap (either byte order) or pcapng. A record
// cut short at the end is not counted; -1 when the file cannot be read.
long pcapFrames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return -1;
    auto word = [&](std::size_t at, bool swap) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return swap ? __builtin_bswap32(v) : v;
    };
    if (bytes.size() < 24)
        return -1;
    const uint32_t magic = word(0, false);
    long frames = 0;
    if (magic == 0xa1b2c3d4 || magic == 0xa1b23c4d || magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1) {
        const bool swap = magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1;
        for (std::size_t at = 24; at + 16 <= bytes.size(); ++frames) {
            const std::size_t next = at + 16 + word(at + 8, swap);
            if (next > bytes.size())
                break;
            at = next;
        }
        return frames;
    }
    if (magic != 0x0a0d0d0a)
        return -1;
    // pcapng: each section says its byte order; packets are enhanced, simple or old blocks.
    bool swap = false;
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        if (word(at, false) == 0x0a0d0d0a)
            swap = word(at + 8, false) != 0x1a2b3c4d;
        const uint32_t type = word(at, swap), length = word(at + 4, swap);
        if (length < 12 || at + length > bytes.size())
            break;
        frames += type == 6 || type == 3 || type == 2;
        at += length;
    }
    return frames;
}

// The frames tshark says it dropped ("N packets dropped from IF", at its end), summed
// over the lines; 0 when it says none.
long droppedIn(const QString& errors)
{
    static const QRegularExpression said(QStringLiteral("(\\d+) packets? dropped"));
    long dropped = 0;
    for (auto it = said.globalMatch(errors); it.hasNext();)
        dropped += it.next().captured(1).toLong();
    return dropped;
}

// Whether a process group still has a member (dumpcap writes the end of its file after
// tshark has gone).
bool groupAlive(pid_t group)
{
    return group > 0 && (::kill(-group, 0) == 0 || errno != ESRCH);
}

// Two namespaces of this run joined by a veth pair. This process moves into the port's
// namespace (its threads and children, the page's tshark and tshark alone, are there);
// the sender's socket is made in the peer's and stays bound to it.
class LiveLink {
public:
    LiveLink(const std::string& tag, int frames)
    {
        port_ = std::make_unique<lab::NetNs>(tag + "-port");
        peer_ = std::make_unique<lab::NetNs>(tag + "-peer");
        if (!port_->ok() || !peer_->ok()) {
            error_ = port_->ok() ? peer_->error() : port_->error();
            return;
        }
        using Steps = std::vector<std::vector<std::string>>;
        const std::pair<const lab::NetNs*, Steps> steps[] = {
            {port_.get(),
             {{"ip", "link", "add", kLivePort, "address", "02:00:00:00:00:02", "type", "veth", "peer", "name",
               kLivePeer, "address", "02:00:00:00:00:01", "netns", peer_->name()},
              {"ip", "addr", "add", "198.51.100.254/24", "dev", kLivePort},
              {"ip", "link", "set", kLivePort, "up"}}},
            {peer_.get(),
             {{"ip", "addr", "add", "198.51.100.1/24", "dev", kLivePeer}, {"ip", "link", "set", kLivePeer, "up"}}},
        };
        for (const auto& [where, commands] : steps) {
            for (const auto& command : commands) {
                const lab::RunResult r = where->exec(command, std::chrono::seconds(10));
                if (!r.ok()) {
                    error_ = r.describe();
                    return;
                }
            }
        }
        if (!enter(peer_->name()))
            return;
        // Protocol 0: it sends and takes in nothing.
        socket_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_ifindex = static_cast<int>(if_nametoindex(kLivePeer));
        if (socket_ < 0 || at.sll_ifindex == 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            error_ = std::string("no packet socket on ") + kLivePeer + ": " + std::strerror(errno);
        if (!enter(port_->name()) || !error_.empty())
            return;
        for (int i = 0; i < frames; ++i) {
            const std::vector<unsigned char> f = udpFrame(static_cast<uint32_t>(i));
            frames_.insert(frames_.end(), f.begin(), f.end());
        }
        ready_ = true;
    }
    ~LiveLink()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    bool ok() const { return ready_; }
    const std::string& error() const { return error_; }
    std::string names() const { return port_->name() + ", " + peer_->name(); }

    // Sends the burst as fast as the socket takes it, or `rate` frames a second (a batch
    // every millisecond) when positive; *first: now() before the first frame, *last:
    // after the last. Returns the frames sent.
    int send(int rate, double* first, double* last) const
    {
        const std::size_t size = 60, count = frames_.size() / size;
        std::vector<iovec> parts(count);
        std::vector<mmsghdr> messages(count);
        for (std::size_t i = 0; i < count; ++i) {
            parts[i] = {const_cast<unsigned char*>(frames_.data() + i * size), size};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t sent = 0;
        const std::size_t batch = rate > 0 ? std::max(1, rate / 1000) : 1024;
        *first = now();
        while (sent < count && !interrupted) {
            if (rate > 0) {
                const double due = *first + double(sent) / rate;
                if (due > now())
                    std::this_thread::sleep_for(std::chrono::duration<double>(due - now()));
            }
            const int n = ::sendmmsg(socket_, messages.data() + sent,
                                     static_cast<unsigned>(std::min(count - sent, batch)), 0);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR)
                break;
        }
        *last = now();
        return static_cast<int>(sent);
    }

    // Frames the port's kernel dropped on the way in so far (/proc/net/dev of the port's
    // namespace, which is this thread's).
    long portDropped() const
    {
        std::ifstream in("/proc/thread-self/net/dev");
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || QString::fromStdString(line.substr(0, colon)).trimmed() != kLivePort)
                continue;
            std::istringstream fields(line.substr(colon + 1));
            long bytes = 0, packets = 0, errors = 0, dropped = 0;
            fields >> bytes >> packets >> errors >> dropped;
            return dropped;
        }
        return -1;
    }

private:
    bool enter(const std::string& name)
    {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
            error_ = "cannot enter " + name + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return error_.empty();
    }

    std::unique_ptr<lab::NetNs> port_, peer_;
    int socket_ = -1;
    std::vector<unsigned char> frames_;
    std::string error_;
    bool ready_ = false;
};

// One side of a pair: the page, or tshark alone.
struct LiveSide {
    bool ran = false;
    int sent = 0;
    double sendSeconds = 0;
    double seconds = 0;  // the first frame sent to the last row (the last frame's text)
    long rows = 0;       // rows by then
    long stored = -1;    // frames in its pcap file
    long dropped = 0;    // tshark's own count
    long portDropped = 0;
    // From the first frame to the last row, seconds on a CPU and waiting for one of
    // tshark and its dumpcap; tshark was asleep the rest (no frame to read yet, or its
    // output pipe full).
    Scheduled tshark, dumpcap;
    double tsharkBlocked = 0;
    int looks = 0, onPipe = 0;  // where tshark slept: looks, of them on its full pipe
    long lost() const { return stored < 0 ? sent : std::max(0L, sent - stored); }
    double rate() const { return seconds > 0 ? rows / seconds : 0; }
};

// Time on a CPU and waiting for one of tshark and of its dumpcap, read at the first frame
// and at the last row; and where tshark sleeps, looked at every 10 ms meanwhile: a
// tshark held on its full output pipe sleeps in the pipe's write.
struct SchedWatch {
    std::string tshark, dumpcap;
    Scheduled tsharkAt, dumpcapAt;
    double at = 0;
    std::atomic<bool> looking{false};
    int looks = 0, onPipe = 0;
    std::thread sampler;
    explicit SchedWatch(pid_t pid) : tshark(std::to_string(pid)), dumpcap(childNamed(pid, "dumpcap")) {}
    ~SchedWatch()
    {
        looking = false;
        if (sampler.joinable())
            sampler.join();
    }
    void begin()
    {
        at = now();
        tsharkAt = scheduled(tshark);
        dumpcapAt = scheduled(dumpcap);
        looking = true;
        sampler = std::thread([this] {
            const std::string path = "/proc/" + tshark + "/wchan";
            while (looking) {
                std::ifstream in(path);
                std::string where;
                in >> where;
                ++looks;
                onPipe += where.find("pipe_write") != std::string::npos;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // `last`: the last row (after it tshark only waits for frames that do not come).
    void end(LiveSide& side, double last)
    {
        looking = false;
        if (sampler.joinable())
            sampler.join();
        const Scheduled t = scheduled(tshark), d = scheduled(dumpcap);
        side.tshark = {t.ran - tsharkAt.ran, t.waited - tsharkAt.waited};
        side.dumpcap = {d.ran - dumpcapAt.ran, d.waited - dumpcapAt.waited};
        side.tsharkBlocked = std::max(0.0, last - at - side.tshark.ran - side.tshark.waited);
        side.looks = looks;
        side.onPipe = onPipe;
    }
};

// The burst, sent by a thread of its own; finish() puts what it sent into a side.
struct Burst {
    const LiveLink& link;
    double first = 0, last = 0;
    int sent = 0;
    std::thread thread;
    Burst(const LiveLink& l, int rate) : link(l), thread([this, rate] { sent = link.send(rate, &first, &last); }) {}
    void finish(LiveSide& side)
    {
        if (thread.joinable())
            thread.join();
        side.sent = sent;
        side.sendSeconds = last - first;
    }
    ~Burst()
    {
        if (thread.joinable())
            thread.join();
    }
};

// tshark alone on the port: started with the page's live arguments, in a session of its
// own, writing its own pcap file; its standard output read every 5 ms from a 1 MB pipe and
// thrown away, counting the frames' text ("Frame N:" opens each). Timed from the first
// frame sent to the last frame's text (or the last text, when no more came for a while).
LiveSide liveAlone(const LiveLink& link, const QString& folder, int frames, int rate)
{
    LiveSide side;
    const QString pcap = folder + "/alone.pcap", errors = folder + "/alone.err";
    QFile::remove(pcap);
    QFile::remove(errors);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return side;
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const std::string errorPath = errors.toStdString();
    const pid_t pid = spawnTshark(TSharkProc::captureArguments(kLivePort, QString(), pcap),
                                  [&](posix_spawn_file_actions_t* actions) {
                                      posix_spawn_file_actions_adddup2(actions, fds[1], 1);
                                      posix_spawn_file_actions_addopen(actions, 2, errorPath.c_str(),
                                                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
                                  });
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return side;
    }
    // "\nFrame " may be cut between two reads: the end of the last one is kept.
    static const std::string opens = "\nFrame ";
    std::vector<char> buffer(1 << 20);
    std::string carry;
    long texts = 0;
    bool ended = false;
    auto drain = [&] {
        long got = 0;
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
            if (n == 0)
                ended = true;
            if (n <= 0)
                break;
            got += n;
            std::string_view text(buffer.data(), static_cast<std::size_t>(n));
            const std::string joined = carry + std::string(text.substr(0, std::min(text.size(), opens.size())));
            for (std::size_t at = joined.find(opens); at != std::string::npos && at < carry.size();
                 at = joined.find(opens, at + 1))
                ++texts;
            for (std::size_t at = text.find(opens); at != std::string::npos; at = text.find(opens, at + 1))
                ++texts;
            carry += text.substr(text.size() - std::min(text.size(), opens.size() - 1));
            carry.erase(0, carry.size() - std::min(carry.size(), opens.size() - 1));
        }
        return got;
    };
    auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    auto errorText = [&] {
        QFile f(errors);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const double limit = now() + 60;
    while (!errorText().contains(QLatin1String("Capturing on")) && now() < limit && !ended && !interrupted) {
        drain();
        tick();
    }
    for (const double settled = now() + kSettleMs / 1000.0; now() < settled;) {
        drain();
        tick();
    }
    SchedWatch watch(pid);
    const long portBefore = link.portDropped();
    if (errorText().contains(QLatin1String("Capturing on")) && !interrupted) {
        side.ran = true;
        texts = 0;
        watch.begin();
        Burst burst(link, rate);
        double last = 0;
        for (;;) {
            tick();
            if (drain() > 0)
                last = now();
            if (texts >= frames || ended || interrupted || now() - std::max(last, watch.at) > kQuietMs / 1000.0)
                break;
        }
        watch.end(side, last);
        burst.finish(side);
        side.rows = texts;
        side.seconds = last > 0 ? last - burst.first : 0;
    }
    side.portDropped = link.portDropped() - portBefore;
    // Stopped as the page stops its own: SIGTERM to its group; what it still prints is
    // read, so that it is not held on its pipe.
    ::kill(-pid, SIGTERM);
    for (const double end = now() + 10; !ended && now() < end;) {
        drain();
        tick();
    }
    if (!ended)
        ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const double end = now() + 10; groupAlive(pid) && now() < end;)
        tick();
    ::close(fds[0]);
    side.stored = pcapFrames(pcap.toStdString());
    side.dropped = droppedIn(errorText());
    return side;
}

void onInterrupt(int)
{
    interrupted = 1;
}

// capture_bench --live [pairs] [frames] [frames a second, 0: full rate]: the page and
// tshark alone take turns capturing one burst each on a veth port (as root).
int liveMain(int argc, char** argv)
{
    const int pairs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const int frames = std::max(1, argc > 3 ? std::atoi(argv[3]) : 50000);
    const int rate = std::max(0, argc > 4 ? std::atoi(argv[4]) : 0);
    const char* tag = std::getenv("ZORTA_LIVE_TAG");
    // Before any thread: every thread and child of this process is in the port's namespace.
    LiveLink link(tag != nullptr && *tag != 0 ? tag : "capl", frames);
    if (!link.ok()) {
        std::fprintf(stderr, "capture_bench: no live link: %s\n", link.error().c_str());
        return 2;
    }
    struct sigaction on {};
    on.sa_handler = onInterrupt;
    sigaction(SIGINT, &on, nullptr);
    sigaction(SIGTERM, &on, nullptr);
    Workplace place(argc, argv);
    ShownPage shown(kLivePort);
    MainWindow::setSetValue(QStringLiteral("wireshark"), QStringLiteral("/usr/bin"));
    const QString folder = place.work.path();

    // The page's capture of one burst: Start, the burst once its tshark captures, the
    // rows until all are in or none came for a while, then Stop.
    bool told = false;
    auto pageSide = [&] {
        LiveSide side;
        QTest::mouseClick(shown.clear, Qt::LeftButton);
        QTest::mouseClick(shown.start, Qt::LeftButton);
        TSharkProc* proc = shown.page.captureProcess(kLivePort);
        if (proc == nullptr)
            return side;
        if (!waitFor(
                [&] {
                    return proc->state() == QProcess::Running &&
                           proc->errorText().contains(QLatin1String("Capturing on"));
                },
                60000)) {
            std::fprintf(stderr, "capture_bench: the page's tshark did not capture: %s\n",
                         qPrintable(proc->errorText()));
            QTest::mouseClick(shown.stop, Qt::LeftButton);
            waitFor([&] { return proc->state() == QProcess::NotRunning; }, 60000);
            return side;
        }
        waitFor([] { return false; }, kSettleMs);
        const pid_t group = static_cast<pid_t>(proc->processId());
        if (!told) {
            told = true;
            std::printf("the page's tshark: session %d (the bench's %d), its dumpcap %s\n",
                        static_cast<int>(::getsid(group)), static_cast<int>(::getsid(0)),
                        childNamed(group, "dumpcap").c_str());
        }
        SchedWatch watch(group);
        const long portBefore = link.portDropped();
        const QAbstractItemModel* model = proc->getModel();
        side.ran = true;
        watch.begin();
        Burst burst(link, rate);
        double last = 0;
        waitRows(model, frames, 600000, kQuietMs, &last);
        watch.end(side, last);
        burst.finish(side);
        side.rows = model->rowCount();
        side.seconds = side.rows > 0 ? last - burst.first : 0;
        side.portDropped = link.portDropped() - portBefore;
        QTest::mouseClick(shown.stop, Qt::LeftButton);
        waitFor([&] { return proc->state() == QProcess::NotRunning && !groupAlive(group); }, 60000);
        side.stored = pcapFrames(proc->getCurFile().toStdString());
        side.dropped = droppedIn(proc->errorText());
        QUIMessageBox::Instance()->hide();
        return side;
    };

    const std::string pace = rate > 0 ? "sent at " + std::to_string(rate) + " frames/s" : "sent at full rate";
    std::printf("live capture on %s (namespaces %s): %d pairs of %d UDP frames of 60 bytes, %s\n", kLivePort,
                link.names().c_str(), pairs, frames, pace.c_str());
    std::fflush(stdout);
    std::vector<double> ratios, loads;
    std::vector<long> pageLost, aloneLost;
    int onlyPageLost = 0;
    for (int i = 0; i < pairs && !interrupted; ++i) {
        // Who goes first changes each pair, so that neither always meets the machine as
        // the other left it.
        const bool pageFirst = i % 2 == 0;
        LiveSide page, alone;
        if (pageFirst) {
            page = pageSide();
            alone = liveAlone(link, folder, frames, rate);
        } else {
            alone = liveAlone(link, folder, frames, rate);
            page = pageSide();
        }
        if (interrupted)
            break;
        if (!page.ran || !alone.ran) {
            std::fprintf(stderr, "capture_bench: the %s did not capture\n", page.ran ? "tshark alone" : "page");
            return 2;
        }
        double load[3] = {};
        getloadavg(load, 3);
        loads.push_back(load[0]);
        const double ratio = alone.rate() > 0 ? page.rate() / alone.rate() : 0;
        ratios.push_back(ratio);
        pageLost.push_back(page.lost());
        aloneLost.push_back(alone.lost());
        onlyPageLost += page.lost() > 0 && alone.lost() == 0;
        std::printf("pair %d (%s first), load %.1f: page %.2f s, %ld rows, %ld frames in its pcap, tshark dropped "
                    "%ld; alone %.2f s, %ld text rows, %ld frames in its pcap, dropped %ld; page/alone %.2f\n"
                    "  sent %d and %d frames in %.3f / %.3f s; the port's kernel dropped %ld / %ld\n"
                    "  from the first frame, seconds on a CPU/waiting for one: page's tshark %.2f/%.2f (asleep "
                    "%.2f), its dumpcap %.2f/%.2f; alone %.2f/%.2f (asleep %.2f), its dumpcap %.2f/%.2f\n"
                    "  tshark sleeping on its full output pipe: page's %d of %d looks, alone %d of %d\n",
                    i + 1, pageFirst ? "page" : "alone", load[0], page.seconds, page.rows, page.stored, page.dropped,
                    alone.seconds, alone.rows, alone.stored, alone.dropped, ratio, page.sent, alone.sent,
                    page.sendSeconds, alone.sendSeconds, page.portDropped, alone.portDropped, page.tshark.ran,
                    page.tshark.waited, page.tsharkBlocked, page.dumpcap.ran, page.dumpcap.waited, alone.tshark.ran,
                    alone.tshark.waited, alone.tsharkBlocked, alone.dumpcap.ran, alone.dumpcap.waited, page.onPipe,
                    page.looks, alone.onPipe, alone.looks);
        std::fflush(stdout);
    }
    if (ratios.empty()) {
        std::fprintf(stderr, "capture_bench: interrupted before a whole pair\n");
        return 130;
    }
    auto list = [](const std::vector<long>& v) {
        std::string s;
        for (const long n : v)
            s += (s.empty() ? "" : ", ") + std::to_string(n);
        return s;
    };
    const double ratio = median(ratios);
    const bool met = onlyPageLost == 0 && ratio >= 0.9;
    std::printf("live capture, %zu pairs, %s: page/alone paired median %.2f (the pairs %.2f-%.2f); load average "
                "%.1f-%.1f\n",
                ratios.size(), pace.c_str(), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    std::printf("frames lost (sent, not in its pcap) per pair: page %s; tshark alone %s\n", list(pageLost).c_str(),
                list(aloneLost).c_str());
    std::printf("pairs where the page lost frames and tshark alone lost none: %d of %zu\n", onlyPageLost,
                ratios.size());
    std::printf("live capture goal (no pair where only the page lost frames, paired median page/alone >= 0.9): "
                "%s\n",
                met ? "met" : "MISSED");
    return interrupted ? 130 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--live") == 0)
        return liveMain(argc, argv);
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
    Workplace place(argc, argv);
    const QTemporaryDir& work = place.work;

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

    ShownPage shown(kPort);
    CaptureWgt& page = shown.page;
    QPushButton* start = shown.start;
    QPushButton* stop = shown.stop;
    QPushButton* clear = shown.clear;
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
