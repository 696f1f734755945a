#include "ui/capture/tsharkproc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "ui/kit/navmodel.h"
#include "ui/kit/settingsfile.h"
#include "ui/monitor/msgnode.h"
#include "utils/pipedrain.h"

Q_LOGGING_CATEGORY(lcCapture, "CaptureWidget")

namespace {

// tshark ends within a second of SIGTERM; the group is killed after this.
constexpr int kTermWaitMs = 10000;
constexpr int kKillWaitMs = 5000;
// Standard error kept per run, for the error shown when tshark fails.
constexpr int kErrorKeep = 8192;
// Output is taken in slices of about this long, the event loop running between them, so
// that a burst (or what tshark still prints after a Stop) never freezes the window.
constexpr qint64 kSliceNs = 20 * 1000 * 1000;
constexpr int kSliceBytes = 64 * 1024;
// Parsed rows reach the table at most this often: each insertion repaints the view,
// and painting, not parsing, is what a busy capture would spend its time on.
constexpr int kShowMs = 150;
// ... or when this many are waiting, so that one insertion stays short: more than
// tshark prints in that time, so that a busy capture repaints at that pace, not more.
constexpr std::size_t kShowRows = 4000;
// tshark's output pipe: large enough that tshark goes on printing while the window is
// busy or waits for a CPU (a default pipe holds 1 ms of a burst, 1 MB about 20 ms, what
// root may have 150 ms), ...
constexpr int kOutputPipeBytes = 8 << 20;
constexpr int kOutputPipeAnyone = 1 << 20;  // pipe-max-size's default
// ... and emptied by a thread of its own, so that tshark never waits for a window that is
// painting or waits for a CPU. It reads at most this often: tshark prints a packet at a
// time, and a wake-up for each cost more than the packet's parse.
constexpr int kReadGapMs = 5;
// At most this much is taken at a time: a take's fresh pages are touched in one go.
constexpr int kReadMost = 1024 * 1024;
// No more is taken while this much text waits for its parse, nor held in memory while as
// much waits to be taken (and the buffer's moves stay short). The rest waits on disk
// beside the capture file: tshark goes on at its own pace whatever the window does, and
// the rows follow when the window has time.
constexpr int kOutputHold = 4 * 1024 * 1024;

// The kernel's buffer for the frames dumpcap has not read yet (MiB). On a machine busy
// with many programs dumpcap waits most of a second for a CPU now and then; the default
// 2 MiB holds about 13,000 small frames, less than a tenth of a second of a busy
// gigabit port, and the rest is dropped before it reaches the capture file.
constexpr int kCaptureBufferMiB = 64;

// tshark's own notices on standard error, not errors: who runs it, where it captures,
// its progress messages, the count at the end, and the empty "tshark: " it prints on
// a stop.
bool isNotice(const QString& line)
{
    const QString text = line.trimmed();
    if (text.startsWith(QLatin1String("** (tshark")))
        return text.contains(QLatin1String(" MESSAGE] -- ")) || text.contains(QLatin1String(" INFO] -- ")) ||
               text.contains(QLatin1String(" DEBUG] -- "));
    return text.isEmpty() || text == QLatin1String("tshark:") ||
           text.startsWith(QLatin1String("Running as user")) ||
           text.startsWith(QLatin1String("Capturing on")) || text.startsWith(QLatin1String("File: ")) ||
           text.endsWith(QLatin1String(" captured"));
}

// "    ^~~~": where tshark found the fault in the filter printed on the line above.
bool isCaretLine(const QString& line)
{
    const QString text = line.trimmed();
    if (!text.startsWith(QLatin1Char('^')))
        return false;
    for (int i = 1; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('~'))
            return false;
    }
    return true;
}

QString chopEnd(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

}  // namespace

const char TSharkProc::kColumnFormat[] =
    "gui.column.format:\"No.\",\"%m\",\"Time\",\"%t\",\"Source\",\"%s\",\"Destination\",\"%d\","
    "\"Protocol\",\"%p\",\"Length\",\"%L\",\"Info\",\"%i\"";

TSharkProc::TSharkProc(int mode, const std::string& interface, const std::string& name,
                       QObject* parent)
    : QProcess(parent),
      interface_(QString::fromStdString(interface)),
      name_(QString::fromStdString(name)),
      storeKey_(mode == 0 ? name : name + "_filter"),
      mode_(mode)
{
    model_.setPort(storeKey_);
    setReadChannel(QProcess::StandardOutput);
    setProcessChannelMode(QProcess::SeparateChannels);
    connect(this, &QProcess::readyReadStandardOutput, this, &TSharkProc::onReadyReadOutput);
    connect(this, &QProcess::readyReadStandardError, this, &TSharkProc::onReadyReadError);
    connect(this, &QProcess::stateChanged, this, &TSharkProc::onStateChanged);
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &TSharkProc::onFinished);
    connect(this, &QProcess::started, this, [this] { group_ = static_cast<pid_t>(processId()); });
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowMs);
    connect(&showTimer_, &QTimer::timeout, this, &TSharkProc::showRows);
    // A timer, not a posted call: slices that follow each other without end (a tshark
    // far ahead) still let the window's own timers and input in between.
    absorbTimer_.setSingleShot(true);
    absorbTimer_.setInterval(0);
    connect(&absorbTimer_, &QTimer::timeout, this, &TSharkProc::absorb);
}

TSharkProc::~TSharkProc()
{
    // No signals to a page that is going away.
    blockSignals(true);
    endRun();
    closeOutput();
}

QStringList TSharkProc::captureArguments(const QString& interface, const QString& captureFilter,
                                         const QString& file)
{
    QStringList args{"-i", interface, "-B", QString::number(kCaptureBufferMiB), "-o", QString::fromUtf8(kColumnFormat)};
    if (!captureFilter.isEmpty())
        args << "-f" << captureFilter;
    // "-F pcap": the file is named out.pcap and exported as .pcap; tshark's own default
    // for -w is pcapng, which tools that trust the name would misread.
    args << "-n" << "-V" << "-P" << "-l" << "-F" << "pcap" << "-w" << file;
    return args;
}

QStringList TSharkProc::fileArguments(const QString& file, const QString& displayFilter)
{
    QStringList args{"-r", file, "-V", "-P", "-l", "-n", "-o", QString::fromUtf8(kColumnFormat)};
    if (!displayFilter.isEmpty())
        args << "-2" << "-R" << displayFilter;
    return args;
}

QString TSharkProc::captureFilterError(const QString& interface, const QString& captureFilter)
{
    if (captureFilter.isEmpty())
        return QString();
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    if (dead == nullptr)
        return QString();
    // The interface's netmask, as dumpcap takes it ("ip broadcast" needs one).
    bpf_u_int32 net = 0;
    bpf_u_int32 mask = PCAP_NETMASK_UNKNOWN;
    char why[PCAP_ERRBUF_SIZE] = {};
    if (pcap_lookupnet(interface.toUtf8().constData(), &net, &mask, why) != 0)
        mask = PCAP_NETMASK_UNKNOWN;
    bpf_program program{};
    QString error;
    if (pcap_compile(dead, &program, captureFilter.toUtf8().constData(), 1, mask) != 0)
        error = QString::fromUtf8(pcap_geterr(dead));
    else
        pcap_freecode(&program);
    pcap_close(dead);
    return error;
}

void TSharkProc::setupChildProcess()
{
    // A session of its own, as a program started by itself has: on a loaded machine the
    // scheduler shares the CPUs out by session first, and in ours tshark would get only
    // what the window leaves of our share. The session's process group is its own too,
    // so that a stop reaches tshark's dumpcap child.
    if (::setsid() < 0)
        ::setpgid(0, 0);
    // Outside our session nothing ends it with us: it is told to stop (and stops its
    // dumpcap) when this process dies, however it dies. Dead already: no capture.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent_)
        ::_exit(127);
    // What tshark and dumpcap make is theirs only: captures hold passwords.
    ::umask(077);
    // The store's folder, which the arguments name through its descriptor: dumpcap
    // gives up its privileges and can only look into its own descriptors.
    for (const int fd : inherited_)
        ::fcntl(fd, F_SETFD, 0);
    // Standard output into our pipe (QProcess gave it /dev/null).
    if (childOutputFd_ >= 0)
        ::dup2(childOutputFd_, STDOUT_FILENO);
}

void TSharkProc::openOutput()
{
    // What a run before left unread is not this run's.
    drain_.reset();
    if (childOutputFd_ >= 0)
        ::close(childOutputFd_);
    childOutputFd_ = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // QProcess's own channel then: the same text, read as it comes.
        setStandardOutputFile(QString());
        return;
    }
    // Never one of the standard descriptors (a program started without them): the
    // child's own would take its place.
    for (int& fd : fds) {
        if (fd <= STDERR_FILENO) {
            const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fd);
            fd = above;
        }
    }
    if (fds[0] < 0 || fds[1] < 0) {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
        setStandardOutputFile(QString());
        return;
    }
    int size = ::fcntl(fds[0], F_SETPIPE_SZ, kOutputPipeBytes);
    if (size < 0)
        size = ::fcntl(fds[0], F_SETPIPE_SZ, kOutputPipeAnyone);
    if (size < 0)
        size = ::fcntl(fds[0], F_GETPIPE_SZ);
    childOutputFd_ = fds[1];
    // The same memory for the whole run: fresh pages for every take cost more than the
    // text's parse.
    output_.reserve(kOutputHold + kReadMost);
    setStandardOutputFile(QProcess::nullDevice());
    // A pipe the system kept small is read as soon as it holds anything. The window is
    // called once for what gathered since it last took (the call is dropped with it).
    const auto gap = std::chrono::milliseconds(size >= kOutputPipeAnyone ? kReadGapMs : 0);
    drain_ = std::make_unique<utils::PipeDrain>(
        fds[0], gap, kOutputHold,
        [this] { QMetaObject::invokeMethod(this, &TSharkProc::onReadyReadOutput, Qt::QueuedConnection); },
        model_.folderFd());
}

void TSharkProc::closeOutput()
{
    if (drain_) {
        drain_->finish();
        drain_->take(output_, SIZE_MAX);
        drain_.reset();
    }
    if (childOutputFd_ >= 0)
        ::close(childOutputFd_);
    childOutputFd_ = -1;
}

void TSharkProc::tellSpoolError()
{
    if (spoolTold_ || !drain_)
        return;
    const std::string why = drain_->spoolError();
    if (why.empty())
        return;
    spoolTold_ = true;
    qCWarning(lcCapture).noquote() << tr("%1: 暂存tshark的输出时出错，%2").arg(name_, QString::fromStdString(why));
}

bool TSharkProc::readOutput()
{
    const int before = output_.size();
    output_ += readAllStandardOutput();
    // A stopping tshark is read as it prints, so that it ends in time.
    if (drain_ && (stopping_ || output_.size() - outputAt_ < kOutputHold))
        drain_->take(output_, kReadMost);
    tellSpoolError();
    return output_.size() != before;
}

bool TSharkProc::waitEnded(int ms)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        readOutput();
        if (state() == QProcess::NotRunning)
            return true;
        const qint64 left = ms - waited.elapsed();
        if (waitForFinished(static_cast<int>(std::clamp<qint64>(left, 0, 20))) || state() == QProcess::NotRunning)
            return true;
        if (left <= 0)
            return false;
    }
}

QString TSharkProc::programRefusal(const QString& program)
{
    const QString refused = settingsfile::runRefusal(program);
    if (!refused.isEmpty())
        return refused;
    // tshark runs the dumpcap of the folder it really lies in.
    const QString dumpcap = QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath() + QStringLiteral("/dumpcap");
    struct stat st;
    if (::lstat(QFile::encodeName(dumpcap).constData(), &st) != 0)
        return QString();
    return settingsfile::runRefusal(dumpcap);
}

bool TSharkProc::refuseProgram(const QString& program)
{
    const QString refused = programRefusal(program);
    if (refused.isEmpty())
        return false;
    qCWarning(lcCapture).noquote() << refused;
    emit captFailed(name_, refused);
    return true;
}

bool TSharkProc::StartCapture(const QString& program, const QString& captureFilter)
{
    endRun();
    mode_ = 0;
    liveRun_ = true;
    parser_.reset();
    if (refuseProgram(program))
        return false;
    // dumpcap runs as root and writes where the store's folder is: a store folder that
    // was refused (a link, another user's folder) or cannot be emptied starts nothing.
    if (!readyStore(true))
        return false;
    curFile_ = model_.getPcapFile();
    startRun(program, captureArguments(interface_, captureFilter, curFile_));
    return true;
}

bool TSharkProc::StartFilter(const QString& program, const QString& displayFilter,
                             const QString& file)
{
    endRun();
    mode_ = 1;
    liveRun_ = false;
    parser_.reset();
    if (refuseProgram(program))
        return false;
    if (!readyStore(false))
        return false;
    curFile_ = file;
    startRun(program, fileArguments(file, displayFilter));
    return true;
}

bool TSharkProc::readyStore(bool captureFile)
{
    // A store refused before (its folder fixed since) is bound again.
    const bool ready = (model_.isBound() || model_.setPort(storeKey_)) && model_.clearAll() &&
                       (!captureFile || model_.makeCaptureFile());
    if (!ready)
        emit captFailed(name_, tr("抓包存储目录不可用，未开始运行：%1").arg(model_.lastError()));
    return ready;
}

void TSharkProc::startRun(const QString& program, const QStringList& arguments)
{
    dropOutput();
    errorText_.clear();
    errorLine_.clear();
    droppedTold_ = false;
    spoolTold_ = false;
    stopping_ = false;
    group_ = 0;
    shownStamp_ = parser_.provisionalStamp();
    // Folders named through this process's descriptors stay open in the child.
    inherited_.clear();
    static const QRegularExpression held(QStringLiteral("^/proc/self/fd/(\\d+)(/|$)"));
    for (const QString& argument : arguments) {
        const QRegularExpressionMatch m = held.match(argument);
        if (m.hasMatch())
            inherited_.push_back(m.captured(1).toInt());
    }
    setWorkingDirectory(QDir::currentPath());
    parent_ = ::getpid();
    openOutput();
    start(program, arguments, QIODevice::ReadWrite);
    // The child has its own copy now; ours would keep the pipe from ever ending.
    if (childOutputFd_ >= 0) {
        ::close(childOutputFd_);
        childOutputFd_ = -1;
    }
}

void TSharkProc::StopCapture()
{
    endRun();
    // What the run printed is all taken before its rows are final.
    readOutput();
    closeOutput();
    while (!output_.isEmpty() || ended_)
        absorb();
    showRows();
    parser_.reset();
}

void TSharkProc::RequestStop()
{
    if (state() != QProcess::Running) {
        StopCapture();
        return;
    }
    stopping_ = true;
    if (readOutput())
        queueAbsorb();
    const pid_t group = static_cast<pid_t>(processId());
    if (::kill(-group, SIGTERM) != 0)
        ::kill(group, SIGTERM);
    // tshark ends within a second of SIGTERM once it has printed what it captured.
    const int run = run_;
    QTimer::singleShot(kTermWaitMs, this, [this, group, run] {
        if (run == run_ && state() != QProcess::NotRunning)
            ::kill(-group, SIGKILL);
    });
}

void TSharkProc::dropOutput()
{
    ++run_;
    output_.clear();
    outputAt_ = 0;
    ready_.clear();
    showTimer_.stop();
    ended_ = false;
}

void TSharkProc::endRun()
{
    if (state() == QProcess::NotRunning)
        return;
    stopping_ = true;
    if (state() == QProcess::Starting && !waitForStarted(kKillWaitMs)) {
        kill();
        waitForFinished(kKillWaitMs);
        return;
    }
    const pid_t group = static_cast<pid_t>(processId());
    if (group <= 0)
        return;
    if (::kill(-group, SIGTERM) != 0)
        ::kill(group, SIGTERM);
    if (!waitEnded(kTermWaitMs)) {
        ::kill(-group, SIGKILL);
        waitEnded(kKillWaitMs);
    }
    // dumpcap may still be finishing the capture file; do not leave it running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillWaitMs);
    while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(-group, SIGKILL);
}

void TSharkProc::ClearAll()
{
    // What an ended run still had to show goes with its rows.
    if (state() == QProcess::NotRunning) {
        dropOutput();
        parser_.reset();
    }
    model_.clearAll();
}

void TSharkProc::Attach(bool toFile)
{
    if (toFile) {
        mode_ = 1;
        return;
    }
    mode_ = 0;
    emit captChanged(name_, lastState_ + 10);
}

void TSharkProc::onStateChanged(QProcess::ProcessState state)
{
    const int s = static_cast<int>(state);
    if (s == lastState_)
        return;
    lastState_ = s;
    emit captChanged(name_, s);
}

void TSharkProc::takeRows(std::vector<TSharkParser::Row>& rows)
{
    model_.addDevices(rows);
    rows.clear();
}

void TSharkProc::showProvisional()
{
    if (parser_.provisionalStamp() == shownStamp_)
        return;
    shownStamp_ = parser_.provisionalStamp();
    TSharkParser::Row row;
    if (parser_.provisional(row))
        model_.addVirDevice(row.record, row.detail);
    else
        model_.dropVirDevice();
}

void TSharkProc::onReadyReadOutput()
{
    // Parsed on the slices' timer: a call for every take would run slice after slice.
    readOutput();
    queueAbsorb();
}

void TSharkProc::queueAbsorb()
{
    if (!absorbTimer_.isActive())
        absorbTimer_.start();
}

void TSharkProc::absorb()
{
    QElapsedTimer slice;
    slice.start();
    const uint64_t stamp = parser_.provisionalStamp();
    const int begin = outputAt_;
    while (outputAt_ < output_.size() && (outputAt_ == begin || slice.nsecsElapsed() < kSliceNs) &&
           ready_.size() < kShowRows) {
        const int n = std::min(kSliceBytes, output_.size() - outputAt_);
        parser_.feed(std::string_view(output_.constData() + outputAt_, static_cast<std::size_t>(n)), ready_);
        outputAt_ += n;
    }
    // Taken text is dropped once it is most of the buffer, not on every slice.
    if (outputAt_ == output_.size()) {
        output_.truncate(0);
        outputAt_ = 0;
    } else if (outputAt_ > output_.size() / 2) {
        output_.remove(0, outputAt_);
        outputAt_ = 0;
    }
    if (ready_.size() >= kShowRows)
        showRows();
    // What waited while much was still to parse.
    if (drain_ && drain_->waiting())
        readOutput();
    if (!output_.isEmpty()) {
        queueAbsorb();
    } else if (ended_) {
        completeRun();
        return;
    }
    if ((!ready_.empty() || parser_.provisionalStamp() != stamp) && !showTimer_.isActive())
        showTimer_.start();
}

void TSharkProc::showRows()
{
    showTimer_.stop();
    takeRows(ready_);
    showProvisional();
}

void TSharkProc::onReadyReadError()
{
    const QByteArray bytes = readAllStandardError();
    if (bytes.isEmpty())
        return;
    errorText_ += bytes;
    if (errorText_.size() > kErrorKeep)
        errorText_.remove(0, errorText_.size() - kErrorKeep);
    // One message a line: the status widget has room for one, and a read may end
    // inside a line, which waits for the rest.
    errorLine_ += bytes;
    const int end = errorLine_.lastIndexOf('\n');
    if (end < 0)
        return;
    logErrorLines(errorLine_.left(end));
    errorLine_.remove(0, end + 1);
}

void TSharkProc::logErrorLines(const QByteArray& bytes)
{
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Lines indented by four belong to the error above them (a filter and its
        // caret): the error box shows them in place.
        if (isNotice(line) || line.startsWith(QLatin1String("    ")))
            continue;
        const QString text = tr("tshark 报错：%1").arg(line.trimmed());
        qCDebug(lcCapture).noquote() << text;
        qCInfo(lcCapture).noquote() << text;
        tellDropped(line.trimmed());
    }
}

void TSharkProc::tellDropped(const QString& line)
{
    // "N packets dropped from IF" (one interface: "N packets dropped"): frames the
    // kernel dropped before dumpcap read them, so they are not in the capture file.
    static const QRegularExpression dropped(QStringLiteral("^(\\d+) packets? dropped(?: from (.+))?$"));
    const QRegularExpressionMatch m = dropped.match(line);
    if (!m.hasMatch() || droppedTold_)
        return;
    droppedTold_ = true;
    const QString text = tr("抓包丢失了%1个帧：网卡%2收到的这些帧未被及时读取，已被系统丢弃，抓包文件中没有它们")
                             .arg(m.captured(1), m.captured(2).isEmpty() ? interface_ : m.captured(2));
    // A warning: the log keeps it, and the status shows it as the newest news.
    qCWarning(lcCapture).noquote() << text;
}

QString TSharkProc::vanishedLead(const QStringList& lines) const
{
    // What tshark (dumpcap) says when the interface goes away under a capture, or
    // is gone when it begins: the operator is told so first, in Chinese.
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("is no longer attached")))
            return tr("网卡%1已断开(被删除或移除)，抓包已停止：").arg(interface_);
        if (line.contains(QLatin1String("There is no device named")))
            return tr("网卡%1不存在，无法抓包：").arg(interface_);
    }
    return tr("tshark 报错：");
}

QString TSharkProc::failureText(bool crashed, int exitCode) const
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(errorText_).split('\n')) {
        if (!isNotice(line))
            lines << chopEnd(line);
    }
    if (lines.isEmpty()) {
        if (crashed)
            return tr("tshark 异常退出");
        if (exitCode != 0)
            return tr("tshark 异常退出 (%1)").arg(exitCode);
        return tr("抓包意外结束：tshark 已退出");
    }
    int caret = 1;
    while (caret < lines.size() && !isCaretLine(lines[caret]))
        ++caret;
    if (caret >= lines.size()) {
        for (QString& line : lines)
            line = line.trimmed();
        return vanishedLead(lines) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    // A refused display filter: the filter and its caret as tshark printed them, blanks
    // kept and in a fixed-width font, so that the caret stays under the fault.
    auto paragraph = [](const QStringList& part) {
        QStringList escaped;
        for (const QString& line : part)
            escaped << line.trimmed().toHtmlEscaped();
        return part.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(escaped.join(QStringLiteral("<br>")));
    };
    return QStringLiteral("<p>%1</p>%2<pre style=\"font-family: monospace\">%3\n%4</pre>%5")
        .arg(tr("显示过滤器有误：").toHtmlEscaped(), paragraph(lines.mid(0, caret - 1)),
             lines[caret - 1].toHtmlEscaped(), lines[caret].toHtmlEscaped(), paragraph(lines.mid(caret + 1)));
}

void TSharkProc::onFinished(int exitCode, QProcess::ExitStatus status)
{
    onReadyReadError();
    logErrorLines(errorLine_);
    errorLine_.clear();
    ended_ = true;
    endCode_ = exitCode;
    endCrashed_ = status != QProcess::NormalExit;
    // A tshark that died leaves its dumpcap writing the capture file.
    if (group_ > 0) {
        ::kill(-group_, SIGTERM);
        const pid_t group = group_;
        QTimer::singleShot(kKillWaitMs, this, [group] {
            if (::kill(-group, 0) == 0)
                ::kill(-group, SIGKILL);
        });
    }
    group_ = 0;
    // Its output ends with it (a child it left behind may hold the pipe open); what
    // waits is taken a slice at a time.
    if (drain_)
        drain_->finish();
    readOutput();
    absorb();
}

void TSharkProc::completeRun()
{
    ended_ = false;
    parser_.finish(ready_);
    showRows();
    // The run's read buffers go with it.
    output_.clear();
    tellSpoolError();
    drain_.reset();
    const bool crashed = endCrashed_;
    const int exitCode = endCode_;
    // The operator's stop; a file read that got to its end. A live capture has no end
    // of its own: one that ends with no stop was ended by something else.
    if (stopping_ ? crashed || exitCode == 0 : !liveRun_ && !crashed && exitCode == 0)
        return;
    emit captFailed(name_, failureText(crashed, exitCode));
}

bool TSharkProc::ParseTree(const QModelIndex& index, NavModel* tree)
{
    MsgRecord record;
    std::string bytes;
    QString detail;
    if (model_.getPacket(index, record, bytes))
        detail = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    else if (index.isValid() && index.row() == model_.storedCount())
        detail = model_.getVirDetail();
    if (detail.isEmpty())
        return false;
    MsgNode* root = nullptr;
    for (const QString& line : detail.split('\n', Qt::SkipEmptyParts)) {
        const QByteArray utf8 = line.toUtf8();
        const int level = TSharkParser::level(std::string_view(utf8.constData(), utf8.size()));
        if (level == 0) {
            root = new MsgNode(line, nullptr);
            tree->pushBack(root);
        } else if (root != nullptr) {
            // A line that fits under no open branch is dropped.
            root->appendNode(level, line);
        }
    }
    return true;
}
