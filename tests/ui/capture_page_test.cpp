// The capture page driven as an operator does: a stub tshark (a script that records its
// arguments and prints real tshark text) for the runs' arguments and buttons, and the
// real tshark for imports, display filters, exports and clearing.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "engine/netuser.h"
#include "support/heldcapture.h"
#include "support/tshark.h"
#include "ui/capture/capturewgt.h"
#include "ui/capture/devicecapmodel.h"
#include "ui/capture/tsharkproc.h"
#include "ui/capturefixture.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/tablewidget.h"

using capturetest::InTempFolder;
using capturetest::Modals;
using capturetest::port;
using capturetest::waitUntil;

namespace {

const QString kNoTshark = "未找到wireshark，您设置的路径可能不正确！";



QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList split0(const QByteArray& bytes)
{
    QStringList out;
    for (const QByteArray& part : bytes.split('\0'))
        out << QString::fromUtf8(part);
    out.removeLast();  // after the last NUL
    return out;
}

QUIMessageBox* box()
{
    return QUIMessageBox::Instance();
}

// Answers the page's question box.
Modals::Step answer(bool ok, QString* asked = nullptr)
{
    return [ok, asked](QWidget* w) {
        auto* q = qobject_cast<QUIMessageBox*>(w);
        if (q == nullptr)
            return false;
        if (asked)
            *asked = q->infoLabel()->text();
        QTest::mouseClick(ok ? q->okButton() : q->cancelButton(), Qt::LeftButton);
        return true;
    };
}

// Types a name into the file dialog and accepts it, as the operator does (selectFile()
// can be undone by the folder's late load). Accepted later: accepting may open Qt's own
// question, which the answering timer must still see.
bool typeAndAccept(QFileDialog* d, const QString& name)
{
    auto* typed = d->findChild<QLineEdit*>("fileNameEdit");
    if (typed == nullptr)
        return false;
    typed->setText(name);
    QTimer::singleShot(0, d, [d] { static_cast<QDialog*>(d)->accept(); });
    return true;
}

Modals::Step chooseFile(const QString& name)
{
    return [name](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        return d != nullptr && typeAndAccept(d, name);
    };
}

// Confirms Qt's own "replace the file?" question.
Modals::Step confirmReplace()
{
    return [](QWidget* w) {
        auto* m = qobject_cast<QMessageBox*>(w);
        if (m == nullptr)
            return false;
        m->button(QMessageBox::Yes)->click();
        return true;
    };
}

class CapturePage : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        page = std::make_unique<CaptureWgt>();
        page->resize(1000, 500);
        page->show();
        table = page->findChild<TableWidget*>("packetTable");
        edit = page->findChild<QLineEdit*>("filterEdit");
        ASSERT_TRUE(table && edit);
        box()->hide();
    }
    void TearDown() override
    {
        page.reset();
        box()->hide();
        InTempFolder::TearDown();
    }

    void bind(std::shared_ptr<NetUser>& user)
    {
        page->setUser(user);
        page->showUser();
    }
    QPushButton* button(const char* name) { return page->findChild<QPushButton*>(name); }
    void click(const char* name)
    {
        QPushButton* b = button(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void typeFilter(const QString& text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
        if (edit->completer()->popup())
            edit->completer()->popup()->hide();
    }
    // Start/Stop/Clear enabled, as "SsC" letters: upper case when enabled.
    QString buttons()
    {
        auto l = [this](const char* n, QChar c) { return button(n)->isEnabled() ? c.toUpper() : c; };
        return QString(l("startButton", 's')) + l("stopButton", 't') + l("clearButton", 'c');
    }
    int rows() { return table->model() ? table->model()->rowCount() : -1; }
    QString cell(int row, int column) { return table->model()->index(row, column).data().toString(); }

    // The operator's Stop: it returns at once; the run ends when tshark has printed
    // what it still had.
    void stop()
    {
        TSharkProc* shown = page->captureProcess(QString::fromUtf8(page->portUser()->PortSet().description));
        click("stopButton");
        ASSERT_TRUE(waitUntil([&] { return shown->state() == QProcess::NotRunning; }));
    }
    // The folder the tshark stand-ins go in, made: root's only, whatever the umask, as a
    // folder tshark may run from must be (nobody else can change what runs as root).
    QString toolFolder()
    {
        const QString folder = path("tools");
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        return folder;
    }
    // A tshark stand-in running the script, in the tool folder, which is chosen; the folder.
    QString makeTool(const std::string& script)
    {
        const QString folder = toolFolder();
        {
            std::ofstream out((folder + "/tshark").toStdString());
            out << script;
        }
        ::chmod((folder + "/tshark").toUtf8().constData(), 0755);
        setToolFolder(folder);
        return folder;
    }
    // Real tshark text of eleven packets.
    static QString sample() { return QString(ZORTA_SOURCE_DIR) + "/tests/ui/fixtures/capture_sample.txt"; }
    // A tshark stand-in: records its arguments (NUL-separated) and prints real tshark text;
    // as a capture it then runs until stopped.
    QString makeStub()
    {
        const QString folder = toolFolder();
        std::ofstream out((folder + "/tshark").toStdString());
        out << "#!/bin/sh\n"
               "printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
               "prev=\n"
               "for a in \"$@\"; do [ \"$prev\" = -w ] && printf 'stub capture' > \"$a\"; prev=$a; done\n"
               "cat '" << sample().toStdString() << "'\n"
               "if [ \"$1\" = -i ]; then\n"
               "  trap 'exit 0' TERM\n"
               "  while :; do sleep 0.05; done\n"
               "fi\n";
        out.close();
        ::chmod((folder + "/tshark").toUtf8().constData(), 0755);
        return folder;
    }
    // Runs the stub once from Start and waits for all eleven packets.
    void startStub(const QString& filter, const QStringList& expectedArgs)
    {
        QFile::remove(path("tools/argv"));
        edit->setText(filter);
        click("startButton");
        ASSERT_TRUE(waitUntil([&] { return rows() == 11 && QFile::exists(path("tools/argv")); }));
        ASSERT_TRUE(waitUntil([&] { return split0(readAll(path("tools/argv"))) == expectedArgs; }))
            << split0(readAll(path("tools/argv"))).join("|").toStdString();
    }
    // The capture file of a port's capture run, as tshark is given it.
    QString captureFile(const QString& port) { return page->captureProcess(port)->getModel()->getPcapFile(); }
    // zte0 shown and a stand-in capture of the sample running on it, unfiltered.
    void captureSample()
    {
        auto user = port("zte0");
        bind(user);
        setToolFolder(makeStub());
        startStub("", TSharkProc::captureArguments("zte0", "", captureFile("zte0")));
    }

    std::unique_ptr<CaptureWgt> page;
    TableWidget* table = nullptr;
    QLineEdit* edit = nullptr;
};

}  // namespace

TEST_F(CapturePage, NoToolFolderShowsTheErrorAndStartsNothing)
{
    auto user = port("zte0");
    bind(user);
    setToolFolder("");
    click("startButton");
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(box()->infoLabel()->text(), kNoTshark);
    ASSERT_NE(page->captureProcess("zte0"), nullptr);
    EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::NotRunning);

    // A folder without tshark in it, and a tshark that cannot be run.
    setToolFolder(path(""));
    QFile(path("tshark")).open(QIODevice::WriteOnly);
    box()->hide();
    click("startButton");
    EXPECT_EQ(box()->infoLabel()->text(), kNoTshark);
    EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::NotRunning);
}

// tshark runs as root: one that another user could change, or one in a folder they could
// change or put a dumpcap in, is refused with the file and the reason in the page's error
// box, and nothing runs. Put right, the same tshark starts.
TEST_F(CapturePage, ATsharkAnotherUserCouldChangeIsRefusedAndNothingRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (files of another user)";
    const uid_t other = 54321;  // no user of this machine's
    auto user = port("zte0");
    bind(user);
    const QString tools = makeStub();
    setToolFolder(tools);
    const QString tshark = tools + "/tshark";
    const QString theirs = path("theirs");
    auto chownTo = [](const QString& p, uid_t uid) { ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), uid, uid), 0); };
    auto chmodTo = [](const QString& p, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0); };
    const struct {
        const char* name;
        std::function<void()> spoil, mend;
        QString culprit;
        const char* what;
    } cases[] = {
        {"a tool folder of another user", [&] { chownTo(tools, other); }, [&] { chownTo(tools, 0); }, tools,
         "属于其他用户 (uid 54321)"},
        {"a tool folder its group can write", [&] { chmodTo(tools, 0770); }, [&] { chmodTo(tools, 0700); }, tools,
         "可被组或其他用户写入 (权限 0770)"},
        {"a sticky tool folder everybody can write", [&] { chmodTo(tools, 01777); }, [&] { chmodTo(tools, 0700); },
         tools, "可被组或其他用户写入 (权限 1777)"},
        {"a tshark of another user", [&] { chownTo(tshark, other); }, [&] { chownTo(tshark, 0); }, tshark,
         "属于其他用户 (uid 54321)"},
        {"a tshark others can write", [&] { chmodTo(tshark, 0777); }, [&] { chmodTo(tshark, 0755); }, tshark,
         "可被组或其他用户写入 (权限 0777)"},
        {"a tshark that leads to another user's",
         [&] {
             ASSERT_TRUE(QDir().mkpath(theirs));
             ASSERT_TRUE(QFile::rename(tshark, theirs + "/tshark"));
             chownTo(theirs + "/tshark", other);
             ASSERT_TRUE(QFile::link(theirs + "/tshark", tshark));
         },
         [&] {
             ASSERT_TRUE(QFile::remove(tshark));
             chownTo(theirs + "/tshark", 0);
             ASSERT_TRUE(QFile::rename(theirs + "/tshark", tshark));
         },
         theirs + "/tshark", "属于其他用户 (uid 54321)"},
        {"a dumpcap of another user beside it",
         [&] {
             QFile(tools + "/dumpcap").open(QIODevice::WriteOnly);
             chmodTo(tools + "/dumpcap", 0755);
             chownTo(tools + "/dumpcap", other);
         },
         [&] { ASSERT_TRUE(QFile::remove(tools + "/dumpcap")); }, tools + "/dumpcap", "属于其他用户 (uid 54321)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        box()->hide();
        QFile::remove(path("tools/argv"));
        click("startButton");
        EXPECT_TRUE(box()->isVisible());
        const QString program = QString(c.culprit).endsWith("/dumpcap") ? c.culprit : tshark;
        EXPECT_EQ(box()->infoLabel()->text(),
                  QString("%1 可被其他用户修改，不予运行：%2 %3").arg(program, c.culprit, QString::fromUtf8(c.what)));
        QTest::qWait(300);
        EXPECT_FALSE(QFile::exists(path("tools/argv"))) << "tshark was run";
        EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::NotRunning);
        EXPECT_EQ(buttons(), "StC");
        c.mend();
    }
    box()->hide();
    startStub("", TSharkProc::captureArguments("zte0", "", captureFile("zte0")));
    stop();
}

// Debian's own tshark (and its dumpcap) may run.
TEST(CaptureProgram, DebiansTsharkMayRun)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    EXPECT_EQ(TSharkProc::programRefusal("/usr/bin/tshark"), "");
    EXPECT_EQ(TSharkProc::programRefusal("tshark"), "tshark 可被其他用户修改，不予运行：\"tshark\" 不是绝对路径");
}

// Info messages of the capture's category, as the status widget gets them.
QStringList& statusLines()
{
    static QStringList lines;
    return lines;
}
void collectStatus(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtInfoMsg && QByteArray(context.category) == "CaptureWidget") statusLines() << text;
}

// tshark's notices are no news: only its errors reach the status and the log, each
// once whole, however standard error is cut.
TEST_F(CapturePage, OnlyTsharksErrorsReachTheStatusOneWholeLineAtATime)
{
    auto user = port("zte0");
    bind(user);
    // What tshark 4.0 prints on a capture that dumpcap then refuses, cut mid-line.
    makeTool("#!/bin/sh\n"
             "printf 'Running as user \"root\" and group \"root\". This could be dangerous.\\nCapt' >&2\n"
             "sleep 0.2\n"
             "printf \"uring on 'zte0'\\n\\n\" >&2\n"
             "printf ' ** (tshark:7723) 21:49:34.856737 [Main MESSAGE] -- Capture started.\\n' >&2\n"
             "printf ' ** (tshark:7723) 21:49:34.857692 [Main MESSAGE] -- File: \"/tmp/x.pcap\"\\n' >&2\n"
             "sleep 0.2\n"
             "printf 'tshark: You do not have permission to capture on device \"zte0\".\\n' >&2\n"
             "printf ' ** (tshark:7723) 21:49:35.000000 [Capture WARNING] -- Dropped 3.\\n' >&2\n"
             "printf 'tshark: \\n401 packets captured\\n1 packet captured\\n' >&2\n"
             "exit 2\n");
    statusLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectStatus);
    click("startButton");
    const bool ended = waitUntil([&] { return box()->infoLabel()->text().startsWith("tshark 报错"); });
    QTest::qWait(100);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(ended) << statusLines().join("|").toStdString();
    EXPECT_EQ(statusLines(), (QStringList{"tshark 报错：tshark: You do not have permission to capture on device \"zte0\".",
                                          "tshark 报错：** (tshark:7723) 21:49:35.000000 [Capture WARNING] -- Dropped 3."}));
    EXPECT_EQ(box()->infoLabel()->text(),
              "tshark 报错：\ntshark: You do not have permission to capture on device \"zte0\".\n"
              "** (tshark:7723) 21:49:35.000000 [Capture WARNING] -- Dropped 3.");
}

// The log dock's rows of the capture's category (its debug and warning lines), and its
// warnings alone.
QStringList& logLines()
{
    static QStringList lines;
    return lines;
}
QStringList& warningLines()
{
    static QStringList lines;
    return lines;
}
void collectLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (QByteArray(context.category) != "CaptureWidget")
        return;
    if (type == QtWarningMsg)
        warningLines() << text;
    if (type == QtWarningMsg || type == QtDebugMsg)
        logLines() << text;
}

// Frames the kernel dropped before dumpcap read them are missing from the capture file:
// the operator is told in Chinese with tshark's count, once a capture, right after
// tshark's own words, and again for the next capture that loses frames.
TEST_F(CapturePage, FramesTheKernelDroppedAreToldOnceACaptureWithTheCount)
{
    auto user = port("zte0");
    bind(user);
    // What tshark 4.0 prints when it is stopped after the kernel dropped frames.
    makeTool("#!/bin/sh\n"
             "printf \"Capturing on 'zte0'\\n\" >&2\n"
             "trap 'printf \"tshark: \\n40000 packets captured\\n26620 packets dropped from zte0\\n"
             "1 packet dropped\\n\" >&2; exit 0' TERM\n"
             "while :; do sleep 0.05; done\n");
    const QString told = "抓包丢失了26620个帧：网卡zte0收到的这些帧未被及时读取，已被系统丢弃，抓包文件中没有它们";
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        logLines().clear();
        warningLines().clear();
        click("startButton");
        ASSERT_TRUE(waitUntil([&] { return page->captureProcess("zte0")->errorText().contains("Capturing on"); }));
        stop();
        QCoreApplication::processEvents();
        // Besides the program's path and what the stand-in's shell says of its sleep.
        const QStringList said = logLines().filter(QRegularExpression("dropped|抓包丢失"));
        EXPECT_EQ(said.join("|").toStdString(),
                  ("tshark 报错：26620 packets dropped from zte0|" + told + "|tshark 报错：1 packet dropped").toStdString());
        EXPECT_EQ(warningLines().join("|").toStdString(), told.toStdString());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(box()->infoLabel()->text(), "已停止运行") << "a stop that lost frames is no failure";
}

// The port's interface goes away under the capture, or is gone when it starts: the
// box leads with what happened to it in Chinese, then tshark's own words (as tshark
// 4.0 prints them; it ends with 0 for a vanished interface, as for a stop).
TEST_F(CapturePage, AVanishedInterfaceIsToldInChineseBeforeTsharksWords)
{
    struct Case {
        const char* name;
        const char* stderrText;
        int exitCode;
        QString box;
    };
    const Case cases[] = {
        {"deleted under the capture",
         " ** (tshark:7723) 08:39:09.292376 [Main MESSAGE] -- Capture started.\n"
         " ** (tshark:7723) 08:39:09.292681 [Main MESSAGE] -- File: \"/tmp/x.pcap\"\n"
         "tshark: The network adapter \"zte0\" is no longer attached; the capture has stopped.\n"
         "\ntshark: \n0 packets captured\n",
         0,
         "网卡zte0已断开(被删除或移除)，抓包已停止：\n"
         "tshark: The network adapter \"zte0\" is no longer attached; the capture has stopped."},
        {"gone when it starts",
         "tshark: There is no device named \"zte0\".\n(No such device exists)\n\ntshark: \n0 packets captured\n", 1,
         "网卡zte0不存在，无法抓包：\ntshark: There is no device named \"zte0\".\n(No such device exists)"},
    };
    auto user = port("zte0");
    bind(user);
    const QString folder = toolFolder();
    setToolFolder(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out((folder + "/tshark").toStdString());
            out << "#!/bin/sh\n"
                   "printf 'Running as user \"root\" and group \"root\". This could be dangerous.\\n' >&2\n"
                   "printf \"Capturing on 'zte0'\\n\" >&2\n"
                   "sleep 0.3\n"
                   "printf '%s' '" << c.stderrText << "' >&2\n"
                   "exit " << c.exitCode << "\n";
        }
        ::chmod((folder + "/tshark").toUtf8().constData(), 0755);
        box()->hide();
        click("startButton");
        TSharkProc* capture = page->captureProcess("zte0");
        ASSERT_TRUE(waitUntil([&] { return capture->state() == QProcess::NotRunning && box()->isVisible() &&
                                           box()->infoLabel()->text() != "已停止运行" &&
                                           box()->infoLabel()->text() != "正在执行，请稍等..."; }, 5000))
            << box()->infoLabel()->text().toStdString();
        EXPECT_EQ(box()->infoLabel()->text(), c.box);
        EXPECT_EQ(box()->closeSeconds(), 0) << "an error stays until closed";
        EXPECT_EQ(buttons(), "StC");
    }
}

TEST_F(CapturePage, FiltersReachTsharkAsOneArgumentWhateverTheyHold)
{
    auto user = port("zte0");
    bind(user);
    setToolFolder(makeStub());
    const QString format = TSharkProc::kColumnFormat;
    // A capture buffer for a burst that comes while dumpcap waits for a CPU.
    const QStringList head{"-i", "zte0", "-B", "64", "-o", format};
    const QStringList tail{"-n", "-V", "-P", "-l", "-F", "pcap", "-w", captureFile("zte0")};
    EXPECT_EQ(buttons(), "StC");

    startStub("", head + tail);
    EXPECT_EQ(head.size() + tail.size(), 14);
    EXPECT_EQ(buttons(), "sTc");
    stop();
    EXPECT_EQ(buttons(), "StC");
    EXPECT_EQ(box()->infoLabel()->text(), "已停止运行");

    // Filters a shell would take apart: tshark gets each as one argument.
    const QStringList shellish{"udp && !tcp && len > 1", "(udp or arp) and not port 22 || ip[2:2] > 60",
                               "ether host 02:00:00:00:00:01 && udp portrange 1-65535"};
    for (const QString& filter : shellish) {
        SCOPED_TRACE(filter.toStdString());
        Modals modals;
        modals.then(answer(true));  // rows from the last run: go on
        startStub(filter, head + QStringList{"-f", filter} + tail);
        EXPECT_EQ(modals.handled, 1);
        stop();
    }
    // Text that is no capture filter never reaches tshark, nor a shell.
    const QStringList hostile{"; touch x", "$(touch x)", "`touch x`", "-w evil.pcap",
                              "host \"a b\" 'c'", "udp\ntouch x", QString(10240, 'a') + " && touch x"};
    for (const QString& filter : hostile) {
        SCOPED_TRACE(filter.left(40).toStdString());
        Modals modals;
        modals.then(answer(true));
        QFile::remove(path("tools/argv"));
        edit->setText(filter);
        box()->hide();
        click("startButton");
        EXPECT_TRUE(box()->isVisible());
        EXPECT_TRUE(box()->infoLabel()->text().startsWith("无效的捕获过滤器：")) << box()->infoLabel()->text().toStdString();
        EXPECT_EQ(modals.handled, 0) << "nothing to give up for a run that cannot start";
        EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::NotRunning);
        EXPECT_EQ(rows(), 11);
    }
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(path("tools/argv")));
    for (const QString& dir : {path(""), path("tools"), QDir::currentPath()}) {
        EXPECT_FALSE(QFile::exists(dir + "/x")) << dir.toStdString();
        EXPECT_FALSE(QFile::exists(dir + "/evil.pcap")) << dir.toStdString();
    }
}

TEST_F(CapturePage, StartWithRowsAsksAndDecliningKeepsThem)
{
    captureSample();
    stop();
    ASSERT_EQ(rows(), 11);
    const QString info = cell(2, 6);

    QString asked;
    {
        Modals modals;
        modals.then(answer(false, &asked));
        QFile::remove(path("tools/argv"));
        click("startButton");
        EXPECT_EQ(modals.handled, 1);
    }
    EXPECT_EQ(asked, "您是否已保存已经捕获的报文？如果不保存数据将丢失!");
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(path("tools/argv")));
    EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::NotRunning);
    EXPECT_EQ(rows(), 11);
    EXPECT_EQ(cell(2, 6), info);

    // Clear empties the table, the decode tree and the capture file's folder.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(2, 1)).center());
    EXPECT_GT(page->treeModel()->rowCount(), 0);
    click("clearButton");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(page->treeModel()->rowCount(), 0);
    EXPECT_TRUE(QDir(".data/zte0").isEmpty());
}

TEST_F(CapturePage, ABadCaptureFilterIsToldAndTheLastCaptureStays)
{
    captureSample();
    stop();
    ASSERT_EQ(rows(), 11);
    QFile pcap(path(".data/zte0/out.pcap"));
    ASSERT_TRUE(pcap.open(QIODevice::WriteOnly));
    pcap.write("last run");
    pcap.close();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(2, 1)).center());
    const int decodeLines = page->treeModel()->rowCount();
    ASSERT_GT(decodeLines, 0);

    // A display filter or a typo, as the operator may leave them in the edit.
    for (const QString& filter : QStringList{"udp port", "ip.src == 192.0.2.1", "wlan addr1 02:00:00:00:00:01"}) {
        SCOPED_TRACE(filter.toStdString());
        Modals modals;
        modals.then(answer(true));
        QFile::remove(path("tools/argv"));
        typeFilter(filter);
        box()->hide();
        click("startButton");
        EXPECT_EQ(modals.handled, 0);
        ASSERT_TRUE(box()->isVisible());
        EXPECT_TRUE(box()->infoLabel()->text().startsWith("无效的捕获过滤器："));
        EXPECT_GT(box()->infoLabel()->text().size(), QString("无效的捕获过滤器：").size());
        EXPECT_EQ(buttons(), "StC");
        EXPECT_EQ(rows(), 11);
        EXPECT_EQ(cell(10, 6), "5001 → 9000 Len=56");
        EXPECT_EQ(readAll(path(".data/zte0/out.pcap")), "last run");
        EXPECT_EQ(page->treeModel()->rowCount(), decodeLines);
    }
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(path("tools/argv")));

    // A filter that compiles starts as before.
    Modals modals;
    modals.then(answer(true));
    startStub("udp and not port 22", TSharkProc::captureArguments("zte0", "udp and not port 22", captureFile("zte0")));
    EXPECT_EQ(modals.handled, 1);
    stop();
}

// dumpcap runs as root: the capture file is reached through the store's folder that the
// page holds open (no path through the working folder), and only root can read it.
TEST_F(CapturePage, TsharkWritesTheCaptureFileInTheHeldStoreFolderForItsOwnerOnly)
{
    const mode_t before = ::umask(0);
    captureSample();
    ::umask(before);
    const QStringList argv = split0(readAll(path("tools/argv")));
    const QString target = argv.value(argv.indexOf("-w") + 1);
    EXPECT_TRUE(target.startsWith("/proc/self/fd/")) << target.toStdString();
    EXPECT_TRUE(target.endsWith("/out.pcap")) << target.toStdString();
    ASSERT_TRUE(waitUntil([&] { return readAll(path(".data/zte0/out.pcap")) == "stub capture"; }));
    for (const auto& [name, want] : {std::pair<const char*, unsigned>{".data", 0700u}, {".data/zte0", 0700u},
                                     {".data/zte0/out.pcap", 0600u}, {".data/zte0/0.qvr", 0600u}}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path(name).toUtf8().constData(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, want) << name;
    }
    stop();
}

// A store folder the page must not use as root (a link, another user's folder) stops
// the start with the reason in Chinese; tshark never runs. Once it is fixed, Start works.
TEST_F(CapturePage, AStoreFolderItMustNotUseStopsTheStartAndSaysWhy)
{
    QTemporaryDir victim;
    ASSERT_TRUE(victim.isValid());
    {
        QFile secret(victim.path() + "/secret");
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("root only");
    }
    setToolFolder(makeStub());
    struct Case {
        const char* port;
        std::function<bool()> plant;
        QString says;
    };
    std::vector<Case> cases = {
        {"zte1", [&] { return QFile::link(victim.path(), path(".data")); }, "符号链接"},
    };
    if (::geteuid() == 0)
        cases.push_back({"zte2",
                         [&] {
                             return QDir().mkdir(path(".data")) &&
                                    ::chown(path(".data").toUtf8().constData(), 65534, 65534) == 0;
                         },
                         "属于其他用户"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        QFile::remove(path(".data"));
        QDir(path(".data")).removeRecursively();
        ASSERT_TRUE(c.plant());
        auto user = port(c.port);
        bind(user);
        QFile::remove(path("tools/argv"));
        box()->hide();
        click("startButton");
        ASSERT_TRUE(waitUntil([&] { return box()->isVisible(); }));
        const QString told = box()->infoLabel()->text();
        EXPECT_TRUE(told.startsWith("抓包存储目录不可用，未开始运行：")) << told.toStdString();
        EXPECT_TRUE(told.contains(".data") && told.contains(c.says)) << told.toStdString();
        EXPECT_EQ(box()->closeSeconds(), 0) << "an error stays until closed";
        QTest::qWait(300);
        EXPECT_FALSE(QFile::exists(path("tools/argv"))) << "tshark was run";
        EXPECT_EQ(page->captureProcess(c.port)->state(), QProcess::NotRunning);
        EXPECT_EQ(buttons(), "StC");
        EXPECT_EQ(QDir(victim.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"secret"});
        EXPECT_EQ(readAll(victim.path() + "/secret"), "root only");

        // The folder put right, the same page starts.
        QFile::remove(path(".data"));
        QDir(path(".data")).removeRecursively();
        box()->hide();
        click("startButton");
        ASSERT_TRUE(waitUntil([&] { return rows() == 11 && QFile::exists(path("tools/argv")); }));
        ASSERT_FALSE(captureFile(c.port).isEmpty());
        EXPECT_TRUE(waitUntil([&] {
            return split0(readAll(path("tools/argv"))) ==
                   TSharkProc::captureArguments(c.port, "", captureFile(c.port));
        }));
        EXPECT_TRUE(waitUntil([&] { return readAll(path(QString(".data/%1/out.pcap").arg(c.port))) == "stub capture"; }));
        stop();
    }
}

// The decode shown belongs to a row of the table: a new run empties both.
TEST_F(CapturePage, ANewRunTakesTheDecodeOfTheOldRowsAway)
{
    captureSample();
    stop();
    auto clickRow = [&](int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 1)).center());
        ASSERT_GT(page->treeModel()->rowCount(), 0);
    };
    qRegisterMetaType<QAbstractItemModel*>();
    QSignalSpy shown(page.get(), &DevCaptureDlg::showTree);

    struct Step {
        const char* what;
        QString filter;
        const char* button;
    };
    const Step steps[] = {{"Start again", "", "startButton"},
                          {"Filter the capture file", "udp", "filterButton"},
                          {"Filter again in the file view", "ip", "filterButton"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        TSharkProc* reader = page->fileProcess("zte0");
        ASSERT_TRUE(waitUntil([&] { return rows() == 11 && (!reader || reader->state() == QProcess::NotRunning); }));
        clickRow(4);
        Modals modals;
        modals.then(answer(true));
        typeFilter(step.filter);
        shown.clear();
        click(step.button);
        EXPECT_EQ(page->treeModel()->rowCount(), 0);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last().at(0).value<QAbstractItemModel*>(), page->treeModel());
        ASSERT_TRUE(waitUntil([&] { return rows() == 11; }));
        EXPECT_EQ(page->treeModel()->rowCount(), 0) << "no row was clicked since";
        if (page->captureProcess("zte0")->state() != QProcess::NotRunning)
            stop();
    }
}

// A process still alive (a zombie is not).
bool alive(int pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST_F(CapturePage, ATsharkThatDiesIsToldAndTakesItsDumpcapWithIt)
{
    auto user = port("zte0");
    bind(user);
    const QString folder = toolFolder();
    {
        // Its "dumpcap" is a child in its group; then it dies as a crash would end it.
        std::ofstream out((folder + "/tshark").toStdString());
        out << "#!/bin/sh\n"
               "sleep 600 &\n"
               "echo $! > \"$(dirname \"$0\")/child\"\n"
               "cat '" << sample().toStdString() << "'\n"
               "sleep 0.3\n"
               "kill -KILL $$\n";
    }
    ::chmod((folder + "/tshark").toUtf8().constData(), 0755);
    setToolFolder(folder);
    click("startButton");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder + "/child"); }));
    ASSERT_TRUE(waitUntil([&] { return page->captureProcess("zte0")->state() == QProcess::NotRunning; }));
    const int child = readAll(folder + "/child").trimmed().toInt();
    ASSERT_GT(child, 0);
    struct Reap {
        int pid;
        ~Reap() { if (alive(pid)) ::kill(pid, SIGKILL); }
    } reap{child};
    EXPECT_TRUE(waitUntil([&] { return !alive(child); })) << "its dumpcap still runs";
    ASSERT_TRUE(waitUntil([&] { return box()->isVisible(); }));
    EXPECT_EQ(box()->infoLabel()->text(), "tshark 异常退出");
    EXPECT_EQ(box()->closeSeconds(), 0) << "an error stays until closed";
    EXPECT_EQ(rows(), 11) << "what it printed is kept";
    EXPECT_EQ(buttons(), "StC");

    // The same death on the operator's Stop is no failure.
    {
        std::ofstream out((folder + "/tshark").toStdString());
        out << "#!/bin/sh\n"
               "trap 'kill -KILL $$' TERM\n"
               "cat '" << sample().toStdString() << "'\n"
               "while :; do sleep 0.05; done\n";
    }
    box()->hide();
    Modals modals;
    modals.then(answer(true));
    click("startButton");
    ASSERT_TRUE(waitUntil([&] { return rows() == 11 && buttons() == "sTc"; }));
    box()->hide();
    stop();
    QTest::qWait(200);
    EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::NotRunning);
    EXPECT_NE(box()->infoLabel()->text(), "tshark 异常退出");
    EXPECT_EQ(buttons(), "StC");
}

// Killed (or crashed), the program can no longer stop its capture: its tshark (here a
// stand-in that captures until told to stop, as tshark on a quiet link does) must end
// with it. The program is this test run again, holding a capture until it is killed.
TEST_F(CapturePage, ACaptureEndsWhenTheProgramIsKilled)
{
    const QString told = testsupport::heldCaptureFile();
    if (!told.isEmpty()) {
        captureSample();
        ASSERT_TRUE(testsupport::tellHeldCapture(told, page->captureProcess("zte0")->processId(), dir.path()));
        waitUntil([] { return false; }, 120000);
        return;
    }
    QProcess program;
    testsupport::HeldCapture held;
    std::string why;
    ASSERT_TRUE(testsupport::startHeldCapture(program, path("holder"), "CapturePage.ACaptureEndsWhenTheProgramIsKilled",
                                              60000, held, why))
        << why;
    const int tshark = static_cast<int>(held.tshark);
    struct Reap {
        int pid;
        QString folder;
        ~Reap()
        {
            if (alive(pid))
                ::kill(-pid, SIGKILL);
            QDir(folder).removeRecursively();
        }
    } reap{tshark, held.folder};
    ASSERT_TRUE(alive(tshark));
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return !alive(tshark); })) << "tshark captures on after the program was killed";
}

// A capture has no end of its own: one that tshark leaves without the operator's Stop
// (tshark exits 0 on a SIGTERM from outside, as this stand-in does) is told as such.
TEST_F(CapturePage, ACaptureEndedFromOutsideIsToldAsUnexpected)
{
    captureSample();
    TSharkProc* capture = page->captureProcess("zte0");
    const auto pid = static_cast<pid_t>(capture->processId());
    ASSERT_GT(pid, 0);
    box()->hide();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return capture->state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitUntil([&] { return box()->isVisible() && box()->infoLabel()->text() != "已停止运行"; }));
    EXPECT_EQ(box()->infoLabel()->text(), "抓包意外结束：tshark 已退出");
    EXPECT_EQ(box()->closeSeconds(), 0) << "an error stays until closed";
    EXPECT_EQ(buttons(), "StC");
    EXPECT_EQ(rows(), 11);
}

// A burst of packets reaches the table in a few insertions, not one a packet (each
// insertion repaints the view), and Stop keeps them all.
TEST_F(CapturePage, PacketsOfABurstComeInAFewInsertions)
{
    auto user = port("zte0");
    bind(user);
    setToolFolder(makeStub());
    TSharkProc* capture = page->captureProcess("zte0");
    ASSERT_NE(capture, nullptr);
    QSignalSpy inserted(capture->getModel(), &QAbstractItemModel::rowsInserted);
    startStub("", TSharkProc::captureArguments("zte0", "", captureFile("zte0")));
    EXPECT_LE(inserted.size(), 3) << "11 packets printed at once";
    stop();
    EXPECT_EQ(rows(), 11);
    EXPECT_EQ(cell(10, 6), "5001 → 9000 Len=56");
}

// tshark prints on while the window is busy (painting, or waiting for a CPU on a loaded
// machine): a tshark held on a full pipe falls behind the packets for good. Here 3 MB
// (several pipes' worth) are printed while the window runs no event at all; then every
// row is shown.
TEST_F(CapturePage, TsharkPrintsOnWhileTheWindowIsBusy)
{
    auto user = port("zte0");
    bind(user);
    const QString folder = toolFolder();
    const int copies = 110;  // 11 packets, 27.7 KB each time
    {
        std::ofstream out((folder + "/tshark").toStdString());
        out << "#!/bin/sh\n"
               "i=0\n"
               "while [ $i -lt " << copies << " ]; do cat '" << sample().toStdString() << "'; i=$((i + 1)); done\n"
               ": > \"$(dirname \"$0\")/printed\"\n"
               "trap 'exit 0' TERM\n"
               "while :; do sleep 0.05; done\n";
    }
    ::chmod((folder + "/tshark").toUtf8().constData(), 0755);
    setToolFolder(folder);
    click("startButton");
    // No event runs meanwhile: what takes tshark's text must not need the window.
    const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (!QFile::exists(folder + "/printed") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(QFile::exists(folder + "/printed")) << "tshark still waits for the window to read";
    EXPECT_TRUE(waitUntil([&] { return rows() == copies * 11; })) << rows();
    stop();
    EXPECT_EQ(rows(), copies * 11);
    EXPECT_EQ(cell(copies * 11 - 1, 6), "5001 → 9000 Len=56");
}

TEST_F(CapturePage, EachPortKeepsItsOwnCaptureAndButtons)
{
    auto a = port("veth-a");
    auto b = port("veth-b");
    setToolFolder(makeStub());
    bind(a);
    startStub("", TSharkProc::captureArguments("veth-a", "", captureFile("veth-a")));
    EXPECT_EQ(buttons(), "sTc");

    // Port b: its own empty table and idle buttons while a goes on capturing.
    bind(b);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(buttons(), "StC");
    EXPECT_EQ(page->treeModel()->rowCount(), 0);
    startStub("", TSharkProc::captureArguments("veth-b", "", captureFile("veth-b")));
    EXPECT_EQ(page->captureProcess("veth-a")->state(), QProcess::Running);
    EXPECT_EQ(page->captureProcess("veth-b")->state(), QProcess::Running);
    stop();
    EXPECT_EQ(page->captureProcess("veth-a")->state(), QProcess::Running);

    // a's state changes while b is shown: b's buttons and messages stay.
    bind(a);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(6, 1)).center());
    ASSERT_GT(page->treeModel()->rowCount(), 0);
    bind(b);
    EXPECT_EQ(page->treeModel()->rowCount(), 0) << "no row of b was clicked";
    EXPECT_EQ(rows(), 11);
    box()->hide();
    page->captureProcess("veth-a")->StopCapture();
    QTest::qWait(50);
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(buttons(), "StC");
    bind(a);
    EXPECT_EQ(buttons(), "StC");
    EXPECT_EQ(rows(), 11);
}

TEST_F(CapturePage, FilterReReadsTheCaptureFileAndEmptyReturnsToTheLiveRows)
{
    captureSample();
    QAbstractItemModel* live = table->model();

    typeFilter("udp");
    QTest::keyClick(edit, Qt::Key_Return);
    const QStringList expected = QStringList{"-r", captureFile("zte0"), "-V", "-P", "-l", "-n",
                                             "-o", TSharkProc::kColumnFormat, "-2", "-R", "udp"};
    ASSERT_TRUE(waitUntil([&] { return split0(readAll(path("tools/argv"))) == expected; }));
    EXPECT_EQ(expected.size(), 11);
    EXPECT_NE(table->model(), live);
    ASSERT_TRUE(waitUntil([&] { return rows() == 11; }));
    EXPECT_EQ(buttons(), "sTc") << "the capture still runs";

    // The "过滤" button with an empty edit: back to the capture's rows, the file run ended.
    edit->clear();
    click("filterButton");
    EXPECT_EQ(table->model(), live);
    EXPECT_EQ(page->fileProcess("zte0")->state(), QProcess::NotRunning);
    EXPECT_EQ(page->captureProcess("zte0")->state(), QProcess::Running);

    stop();
    EXPECT_EQ(TSharkProc::fileArguments(captureFile("zte0"), ""), expected.mid(0, 8));
}

TEST_F(CapturePage, TypingAWordOpensThePopupWithEveryWord)
{
    auto user = port("zte0");
    bind(user);
    page->activateWindow();
    edit->setFocus();
    QTest::keyClicks(edit, "ip");
    QCompleter* completer = edit->completer();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->completionMode(), QCompleter::UnfilteredPopupCompletion);
    ASSERT_TRUE(waitUntil([&] { return completer->popup()->isVisible(); }));
    EXPECT_EQ(completer->popup()->model()->rowCount(), 82);
    completer->popup()->hide();
}

TEST_F(CapturePage, ImportFilterExportAndClearWithTheRealTshark)
{
    if (!testsupport::tsharkAvailable())
        GTEST_SKIP() << "tshark is not installed";
    std::string out, error;
    ASSERT_TRUE(testsupport::runProgram(
        {"/usr/bin/python3", ZORTA_SOURCE_DIR "/tests/ui/fixtures/capture_pcaps.py",
         path("in.pcap").toStdString()},
        &out, &error))
        << error;
    ASSERT_TRUE(QFile::copy(path("in.pcap"), path("other.pcapng")));
    auto user = port("zte0");
    bind(user);
    setToolFolder("/usr/bin");

    // The dialog lists both kinds of file; the pcap is read in.
    QStringList listed;
    Modals modals;
    modals.then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (d == nullptr)
            return false;
        auto* list = d->findChild<QListView*>("listView");
        listed.clear();
        for (int r = 0; list && r < list->model()->rowCount(list->rootIndex()); ++r)
            listed << list->model()->index(r, 0, list->rootIndex()).data().toString();
        if (!listed.contains("in.pcap") || !listed.contains("other.pcapng"))
            return false;  // still being read
        return typeAndAccept(d, "in.pcap");
    });
    click("importButton");
    ASSERT_EQ(modals.handled, 1) << listed.join(",").toStdString();
    ASSERT_TRUE(waitUntil([&] { return rows() == 11 && page->fileProcess("zte0")->state() == 0; }));
    EXPECT_EQ(cell(2, 6), "5001 → 9000 Len=12");
    EXPECT_EQ(cell(1, 4), "PPP LCP");
    EXPECT_EQ(cell(4, 6), "GET /路径?q=ü HTTP/1.1");

    // A click shows the packet's decode.
    qRegisterMetaType<QAbstractItemModel*>();
    QSignalSpy shown(page.get(), &DevCaptureDlg::showTree);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(6, 2)).center());
    ASSERT_EQ(shown.size(), 1);
    NavModel* tree = page->treeModel();
    ASSERT_GE(tree->rowCount(), 4);
    EXPECT_TRUE(tree->index(0, 0).data().toString().startsWith("Frame 7: 98 bytes"));
    EXPECT_TRUE(tree->index(tree->rowCount() - 1, 0).data().toString().startsWith(
        "Internet Control Message Protocol"));

    // With a display filter typed, the import shows only the matching packets, renumbered.
    typeFilter("udp.port == 9000");
    modals.then(chooseFile("in.pcap"));
    click("importButton");
    ASSERT_TRUE(waitUntil([&] { return modals.done() && page->fileProcess("zte0")->state() == 0; }));
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(1, 0), "2");
    EXPECT_EQ(cell(1, 6), "5001 → 9000 Len=56");

    // A filter tshark refuses: its own words in the error box, no rows.
    typeFilter("ip.src ==");
    box()->hide();
    modals.then(chooseFile("in.pcap"));
    click("importButton");
    ASSERT_TRUE(waitUntil([&] { return box()->isVisible() && box()->infoLabel()->text().contains("filter"); }))
        << box()->infoLabel()->text().toStdString();
    EXPECT_TRUE(box()->infoLabel()->text().contains("Unexpected end of filter expression"))
        << box()->infoLabel()->text().toStdString();
    EXPECT_FALSE(box()->infoLabel()->text().contains("Running as user"));
    EXPECT_EQ(rows(), 0);

    // A filter tshark points into: the caret under the word it names, in a fixed-width font.
    const QString pointed = "ip.src == 192.0.2.1 and frob";
    typeFilter(pointed);
    box()->hide();
    modals.then(chooseFile("in.pcap"));
    click("importButton");
    ASSERT_TRUE(waitUntil([&] { return box()->isVisible() && box()->infoLabel()->text().contains("frob"); }))
        << box()->infoLabel()->text().toStdString();
    {
        QTextDocument shown;
        shown.setHtml(box()->infoLabel()->text());
        const QStringList lines = shown.toPlainText().split('\n');
        ASSERT_GE(lines.size(), 4) << shown.toPlainText().toStdString();
        EXPECT_EQ(lines[0], "显示过滤器有误：");
        EXPECT_EQ(lines[1], "tshark: frob is neither a field nor a protocol name.");
        const int filterLine = lines.indexOf(QRegularExpression(".*" + QRegularExpression::escape(pointed)));
        ASSERT_GE(filterLine, 0) << shown.toPlainText().toStdString();
        ASSERT_LT(filterLine + 1, lines.size());
        EXPECT_EQ(lines[filterLine + 1].indexOf("^~~~"), lines[filterLine].indexOf("frob"));
        const QTextBlock caret = shown.findBlockByNumber(filterLine + 1);
        EXPECT_TRUE(QFontInfo(caret.charFormat().font()).fixedPitch())
            << caret.charFormat().font().family().toStdString();
    }

    // Export of "cap": the whole imported file as cap.pcap.
    typeFilter("");
    modals.then(chooseFile("in.pcap"));
    click("importButton");
    ASSERT_TRUE(waitUntil([&] { return rows() == 11; }));
    modals.then(chooseFile("cap"));
    click("exportButton");
    EXPECT_EQ(box()->infoLabel()->text(), "导出完成!");
    EXPECT_EQ(readAll(path("cap.pcap")), readAll(path("in.pcap")));
    EXPECT_FALSE(QFile::exists(path("cap")));

    // Again over the existing file: the final name is confirmed, then replaced.
    QFile::resize(path("cap.pcap"), 10);
    QString asked;
    modals.then(chooseFile("cap"));
    modals.then(answer(true, &asked));
    click("exportButton");
    EXPECT_TRUE(asked.contains("cap.pcap")) << asked.toStdString();
    EXPECT_EQ(box()->infoLabel()->text(), "导出完成!");
    EXPECT_EQ(readAll(path("cap.pcap")), readAll(path("in.pcap")));

    // Declined: the file stays as it was.
    QFile::resize(path("cap.pcap"), 10);
    modals.then(chooseFile("cap"));
    modals.then(answer(false));
    box()->hide();
    click("exportButton");
    EXPECT_FALSE(box()->isVisible());
    EXPECT_EQ(QFileInfo(path("cap.pcap")).size(), 10);

    // The dialog itself confirmed the name it shows.
    modals.then(chooseFile("cap.pcap"));
    modals.then(confirmReplace());
    click("exportButton");
    EXPECT_EQ(box()->infoLabel()->text(), "导出完成!");
    EXPECT_EQ(readAll(path("cap.pcap")), readAll(path("in.pcap")));
    EXPECT_TRUE(modals.done());

    // A pcapng file read in is exported under its own kind's name.
    ASSERT_TRUE(testsupport::runProgram({"/usr/bin/tshark", "-r", path("in.pcap").toStdString(), "-F", "pcapng",
                                         "-w", path("real.pcapng").toStdString()},
                                        &out, &error))
        << error;
    modals.then(chooseFile("real.pcapng"));
    click("importButton");
    ASSERT_TRUE(waitUntil([&] { return modals.done() && rows() == 11 && page->fileProcess("zte0")->state() == 0; }));
    modals.then(chooseFile("ng"));
    click("exportButton");
    EXPECT_EQ(box()->infoLabel()->text(), "导出完成!");
    EXPECT_EQ(readAll(path("ng.pcapng")), readAll(path("real.pcapng")));
    EXPECT_FALSE(QFile::exists(path("ng.pcap")));

    click("clearButton");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(page->treeModel()->rowCount(), 0);
}

TEST_F(CapturePage, ExportWithoutAPortSaysThereIsNothing)
{
    Modals modals;
    modals.then(chooseFile("cap"));
    QTest::mouseClick(button("exportButton"), Qt::LeftButton);
    EXPECT_EQ(box()->infoLabel()->text(), "找不到抓包数据,无法导出!");
    EXPECT_FALSE(QFile::exists(path("cap.pcap")));
}

TEST_F(CapturePage, OneClickStartsWhileTheWordListIsOpen)
{
    auto user = port("zte0");
    bind(user);
    setToolFolder(makeStub());
    page->activateWindow();
    edit->setFocus();
    QTest::keyClicks(edit, "udp");
    QCompleter* completer = edit->completer();
    ASSERT_TRUE(waitUntil([&] { return completer->popup()->isVisible(); }));
    // Through the window, as the display delivers it: the open list sees the click first.
    QPushButton* start = button("startButton");
    const QPoint at = start->mapTo(page.get(), start->rect().center());
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(completer->popup()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return rows() == 11; })) << "one click started nothing";
    stop();
}
