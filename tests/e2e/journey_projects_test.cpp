// A project kept from one day to the next: six devices (one per protocol) defined in the
// wizard are exported with "&导出", the program is closed and started again, the folder's
// files are imported with "&导入" through the file dialog, and every device comes back
// with every field of its layer tree the same and starts from the toolbar, its frames
// decoding cleanly in the peer's capture. Hostile files
// offered to "&导入" (base64 cut short, a record image of the wrong size, 2,000,000 users)
// are refused, each named with its reason in the log, and no device changes.
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <thread>

#include "e2e/journey.h"
#include "support/dnsmasq.h"
#include "ui/main/devicenavigator.h"
#include "ui/main/logtablemodel.h"

using namespace std::chrono_literals;
using namespace journey;

namespace {

const QStringList kProtocols = {"DHCP", "ARP", "ICMP", "UDP", "IGMP", "PPPoE"};

// Every line of the shown device's layer tree, each node fetched, as "path = value".
void dumpTree(QAbstractItemModel* m, const QModelIndex& parent, const QString& path, QStringList& out)
{
    if (m->canFetchMore(parent))
        m->fetchMore(parent);
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        QString line = path + "/" + i.data().toString();
        for (int c = 1; c < m->columnCount(parent); ++c) line += " | " + m->index(r, c, parent).data().toString();
        out << line;
        dumpTree(m, i, path + "/" + i.data().toString(), out);
    }
}

// Each device of the emulator page, its row and its layer tree, chosen by a click on its row.
QStringList dumpDevices(MainWindow& w)
{
    clickTree(w, "zte0", "仿真器");
    auto* page = shownPage<DeviceSetDlg>(w);
    QStringList out;
    if (!page) return out;
    TableWidget* table = page->table();
    for (int r = 0; r < table->model()->rowCount(); ++r) {
        const QModelIndex at = table->model()->index(r, 0);
        table->scrollTo(at);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(at).center());
        QString row = QString("device %1:").arg(r);
        // The row's settings; its run counts (from column 8 on) are no part of the record.
        for (int c = 0; c < 8; ++c) row += " " + cell(table, r, c);
        out << row;
        dumpTree(page->getTreeModel(), QModelIndex(), QString::number(r), out);
    }
    return out;
}

QString exportFolder()
{
    return DeviceNavigator::defaultFolder() + "/zte0";
}

// "&导入" in the files' folder, their names typed into the file dialog's name field.
void importFiles(MainWindow& w, const QStringList& files)
{
    onModal<QFileDialog>([files](QFileDialog* dlg) {
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        if (!name) {
            ADD_FAILURE() << "the file dialog has no name field";
            dlg->reject();
            return;
        }
        // The folder as the dialog's side bar or path box would give it.
        dlg->setDirectory(QFileInfo(files.value(0)).absolutePath());
        QTest::qWait(300);
        QStringList quoted;
        for (const QString& f : files) quoted << "\"" + QFileInfo(f).fileName() + "\"";
        typeInto(name, quoted.join(" "));
        QTest::keyClick(name, Qt::Key_Return);
        if (!pumpUntil([&] { return !dlg->isVisible(); }, lab::kEventLimit)) {
            ADD_FAILURE() << "the file dialog did not take " << quoted.join(" ").toStdString() << " in "
                          << dlg->directory().path().toStdString();
            dlg->reject();
        }
    });
    clickTool(w, "&导入");
}

QStringList logTexts(MainWindow& w)
{
    QStringList rows;
    LogTableModel* log = w.logModel();
    for (int r = 0; r < log->rowCount(); ++r) {
        QString row;
        for (int c = 0; c < log->columnCount(); ++c) row += log->index(r, c).data().toString() + " ";
        rows << row;
    }
    return rows;
}

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void defineAndExport(MainWindow& w, const QString& dumpFile)
{
    clickTree(w, "zte0", "仿真器");
    for (const QString& proto : kProtocols) {
        DeviceSteps steps;
        steps.protocol = proto;
        steps.users = 3;
        addDevice(w, steps);
    }
    auto* page = shownPage<DeviceSetDlg>(w);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->tableModel()->rowCount(), kProtocols.size());
    const QStringList before = dumpDevices(w);
    ASSERT_GT(before.size(), 6 * 5) << before.join("\n").toStdString();
    writeText(dumpFile, before.join("\n"));
    chooseMenu(w, "文件(&F)", "&导出");
    const QString box = takeBox();
    EXPECT_TRUE(box.startsWith("成功导出1个端口的配置")) << box.toStdString();
    EXPECT_EQ(QDir(exportFolder()).entryList({"*.ini"}).size(), kProtocols.size()) << exportFolder().toStdString();
}

// Hostile copies of the first exported file, in a folder of their own.
QStringList hostileFiles(const QString& folder)
{
    QDir().mkpath(folder);
    const QStringList exported = QDir(exportFolder()).entryList({"*.ini"}, QDir::Files, QDir::Name);
    const QString text = readText(exportFolder() + "/" + exported.value(0));
    QStringList files;
    // The first record image cut short (not a whole number of base64 quads).
    const QRegularExpression image("^(\\w+)=([A-Za-z0-9+/=]{16,})$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = image.match(text);
    if (!m.hasMatch()) {
        ADD_FAILURE() << "no record image in " << text.toStdString();
        return files;
    }
    QString cut = text;
    cut.replace(m.capturedStart(2), m.capturedLength(2), m.captured(2).left(m.capturedLength(2) / 2 + 1));
    QString wrongSize = text;
    wrongSize.replace(m.capturedStart(2), m.capturedLength(2), "AAAAAAAA");
    QString huge = text;
    huge.replace(QRegularExpression("^user_count=\\d+$", QRegularExpression::MultilineOption), "user_count=2000000");
    const std::pair<const char*, QString> cases[] = {
        {"cut-base64.ini", cut}, {"wrong-size.ini", wrongSize}, {"two-million-users.ini", huge}};
    for (const auto& c : cases) {
        files << folder + "/" + c.first;
        writeText(files.back(), c.second);
    }
    return files;
}

// The first user's "重发次数(成功/失败)" cell counts its sends from 1.
bool hasSent(ProtoGenerator& monitor)
{
    QAbstractItemModel* m = monitor.table()->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString().remove('\n') == "重发次数(成功/失败)")
            return !cell(monitor.table(), 0, c).startsWith("0(");
    ADD_FAILURE() << "the monitor has no column of sends";
    return true;
}

void importAndCompare(MainWindow& w, const QString& dumpFile)
{
    clickTree(w, "zte0", "仿真器");
    QStringList files;
    for (const QString& f : QDir(exportFolder()).entryList({"*.ini"}, QDir::Files, QDir::Name))
        files << exportFolder() + "/" + f;
    ASSERT_EQ(files.size(), kProtocols.size());
    importFiles(w, files);
    EXPECT_EQ(takeBox(), QString("成功导入%1个配置！").arg(kProtocols.size()));
    const QStringList before = readText(dumpFile).split("\n");
    const QStringList after = dumpDevices(w);
    EXPECT_EQ(after, before);

    // Hostile files change nothing and are named with their reasons.
    const QStringList hostile = hostileFiles(QDir::currentPath() + "/hostile");
    ASSERT_EQ(hostile.size(), 3);
    clickTree(w, "zte0", "仿真器");
    importFiles(w, hostile);
    EXPECT_EQ(takeBox(), "没有可导入配置!");
    EXPECT_EQ(dumpDevices(w), before);
    const QStringList log = logTexts(w);
    for (const QString& file : hostile)
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& row) { return row.contains(file + ": "); }))
            << file.toStdString() << " is not named in the log:\n" << log.join("\n").toStdString();
    const QString all = log.join("\n");
    EXPECT_TRUE(all.contains("user_count=2000000")) << all.toStdString();

    // Every device starts from the toolbar and stops again.
    for (int r = 0; r < kProtocols.size(); ++r) {
        SCOPED_TRACE(kProtocols[r].toStdString());
        clickTree(w, "zte0", "仿真器");
        auto* page = shownPage<DeviceSetDlg>(w);
        ASSERT_TRUE(page);
        const QModelIndex at = page->table()->model()->index(r, 0);
        QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          page->table()->visualRect(at).center());
        clickTool(w, "启动");
        EXPECT_EQ(takeBox(), "");
        EXPECT_TRUE(shownMonitor(w)) << "no monitor after the start";
        EXPECT_TRUE(pumpUntil([&] { return shownMonitor(w) && shownMonitor(w)->table()->model()->rowCount() > 0; }, lab::kEventLimit))
            << "no user of the started device is shown";
        // Stopped once its first user has sent: the peer's capture holds every device's frames.
        if (ProtoGenerator* monitor = shownMonitor(w))
            EXPECT_TRUE(pumpUntil([&] { return hasSent(*monitor); }, lab::kEventLimit)) << "the first user sent nothing";
        if (w.action("停止")->isEnabled()) clickTool(w, "停止");
    }
}

TEST(ProjectsJourney, SixDevicesComeBackIdenticalAfterARestartAndHostileFilesChangeNothing)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        const std::string step = lab::env("ZORTA_PROJECT_STEP");
        EXPECT_EQ(runProgram([&](MainWindow& w) {
                      if (step == "define")
                          defineAndExport(w, QDir::current().absoluteFilePath("devices.txt"));
                      else
                          importAndCompare(w, QDir::current().absoluteFilePath("devices.txt"));
                  }),
                  0);
        return;
    }
    ZORTA_JOURNEY_REQUIRE();
    lab::LabPair pair("jproj");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::DnsmasqConfig c;
    c.iface = pair.info().peerIf;
    c.rangeStart = "198.51.100.100";
    c.rangeEnd = "198.51.100.199";
    lab::DnsmasqPeer server;
    ASSERT_TRUE(server.start(pair.peer(), c)) << server.error();
    ProgramFolders folders;
    const std::string data = "XDG_DATA_HOME=" + folders.work.file("share");
    lab::RunResult first = runOnDisplay(pair, folders, {"ZORTA_PROJECT_STEP=define", data}, lab::kInnerRunLimit);
    ASSERT_TRUE(lab::innerPassed(first)) << first.describe();
    // The imported devices start: the peer's capture holds each one's frames, all decoding cleanly.
    lab::TempDir dir;
    lab::TsharkCapture capture;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"))) << capture.error();
    lab::RunResult second = runOnDisplay(pair, folders, {"ZORTA_PROJECT_STEP=import", data}, lab::kInnerRunLimit);
    const std::string ours = "eth.src != " + pair.info().peerMac;
    // (The Ping device's first frames are its ARP bridge's, asking for its next hop.)
    for (const char* frames : {"dhcp", "arp", "udp && !dhcp", "igmp", "pppoed"})
        EXPECT_TRUE(capture.holds(ours + " && " + frames)) << "no " << frames << " frame";
    capture.stop();
    EXPECT_TRUE(lab::innerPassed(second)) << second.describe();
    // The peer's own frames (dnsmasq's offers) carry offloaded checksums: the devices' are checked.
    EXPECT_EQ(capture.strictProblems(ours), "");
}

}  // namespace
