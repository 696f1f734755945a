// What start-up makes before the window (registrations, names, style), and the
// password prompt that sudo runs.
#include "ui/main/startup.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMetaType>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <functional>
#include <string>

#include "engine/packetlayer.h"
#include "engine/projectset.h"
#include "protocols/protonumbers.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "ui/kit/quiwidget.h"
#include "ui/main/mainwindow.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

TEST(Startup, RegistrationsNamesAndStyleBeforeTheWindow)
{
    initApplication(*qApp);
    EXPECT_EQ(QApplication::applicationDisplayName(), "DravikZorta v1.0.0.10");
    EXPECT_EQ(QApplication::applicationVersion(), "1.0.0.10");
    EXPECT_EQ(QApplication::font().family(), "Microsoft Yahei");
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QString qss;
    ASSERT_TRUE(QUIWidget::readQss(":/qss/silvery.css", qss));
    EXPECT_EQ(qApp->styleSheet(), qss);
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor(qss.mid(20, 7)));

    for (unsigned short proto : {7, 8, 10, 11, 12, 13})
        EXPECT_NE(tProtoSet(proto).allocLayer(), nullptr) << proto;
    for (const char* name : {"tICMPSet", "tUdpSet", "tDHCPSet", "tARPSet", "tPPPoESet", "tIGMPSet", "tProjectSet"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;

    ProjectSet project;
    project.setProto(tProtoSet(PROTO_DHCPV4));
    ASSERT_TRUE(project.getLayer());
    for (unsigned short layer : {PROTO_ETHERNET, PROTO_IPV4, PROTO_UDP, PROTO_DHCPV4})
        EXPECT_NE(project.getLayer(layer), nullptr) << layer;
    qApp->setStyleSheet(QString());
}

// Settings in a folder another user owns (a home kept by "sudo -E"), with a link to a
// root file planted at their name, are not used: nothing is written through the link and
// the settings live in the user's own home instead.
TEST(Startup, SettingsAnotherUserCouldRedirectMoveToTheOwnHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (folders of another user)";
    QTemporaryDir theirs, own, victims;
    ASSERT_TRUE(theirs.isValid() && own.isValid() && victims.isValid());
    const QString victim = victims.path() + "/shadow";
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root only\n");
    }
    ASSERT_TRUE(QDir().mkpath(theirs.path() + "/config/layout"));
    for (const QString& p : {theirs.path(), theirs.path() + "/config", theirs.path() + "/config/layout"})
        ASSERT_EQ(::chown(p.toUtf8().constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::link(victim, theirs.path() + "/config/layout/dravik-zorta.conf"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, theirs.path() + "/config");

    EXPECT_TRUE(useOwnSettings(own.path()));
    MainWindow::setSetValue("wireshark", "/usr/bin");
    EXPECT_EQ(MainWindow::getSetValue("wireshark").toString(), "/usr/bin");
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "root only\n");
    EXPECT_TRUE(QFile::exists(own.path() + "/.config/layout/dravik-zorta.conf"));
    // Settings of our own stay where they are.
    EXPECT_FALSE(useOwnSettings(theirs.path()));
    EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, "layout", "dravik-zorta").fileName(),
              own.path() + "/.config/layout/dravik-zorta.conf");
}

QStringList* g_warnings = nullptr;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (g_warnings && type == QtWarningMsg) g_warnings->append(text);
}

// The warnings logged while body runs.
QStringList warningsOf(const std::function<void()>& body)
{
    QStringList lines;
    g_warnings = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    body();
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    return lines;
}

// Settings another user could change (a file group or others can write, a file in a
// folder they can write) are not read: those of the own home are, and the one line
// that says so names the file, what is wrong and with which file or folder.
TEST(Startup, SettingsOthersCouldWriteAreNotReadAndTheLineSaysWhy)
{
    const struct {
        const char* name;
        const char* opened;  // made open to others: "" the file, else a folder below the settings folder
        mode_t mode;
        const char* what;
    } cases[] = {
        {"a file everybody can write", "", 0666, "可被组或其他用户写入 (权限 0666)"},
        {"a file its group can write", "", 0620, "可被组或其他用户写入 (权限 0620)"},
        {"in a folder everybody can write", "layout", 0777, "可被组或其他用户写入 (权限 0777)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config, own;
        ASSERT_TRUE(config.isValid() && own.isValid());
        ASSERT_TRUE(QDir().mkpath(config.path() + "/layout"));
        const QString file = config.path() + "/layout/dravik-zorta.conf";
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[version0]\nwireshark=/home/eve/bin\n");
        }
        const QString opened = *c.opened ? config.path() + "/" + c.opened : file;
        ASSERT_EQ(::chmod(QFile::encodeName(opened).constData(), c.mode), 0);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());

        bool moved = false;
        const QStringList lines = warningsOf([&] { moved = useOwnSettings(own.path()); });
        EXPECT_TRUE(moved);
        EXPECT_EQ(MainWindow::storedToolFolder(), "") << "the settings another user could change were read";
        const QString instead = own.path() + "/.config/layout/dravik-zorta.conf";
        EXPECT_EQ(lines, QStringList{QString("设置文件 %1 可被其他用户替换或重定向（%2 %3），改用 %4")
                                         .arg(file, opened, QString::fromUtf8(c.what), instead)});
        MainWindow::setSetValue("wireshark", "/usr/bin");
        EXPECT_TRUE(QFile::exists(instead));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "[version0]\nwireshark=/home/eve/bin\n") << "written through";
    }
}

// Settings of the program's own are read where they are, and one an older run left
// readable to others becomes its owner's only.
TEST(Startup, OwnSettingsStayAndBecomePrivate)
{
    QTemporaryDir config, own;
    ASSERT_TRUE(QDir().mkpath(config.path() + "/layout"));
    const QString file = config.path() + "/layout/dravik-zorta.conf";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[version0]\nwireshark=/usr/bin\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    bool moved = true;
    EXPECT_EQ(warningsOf([&] { moved = useOwnSettings(own.path()); }), QStringList());
    EXPECT_FALSE(moved);
    EXPECT_EQ(MainWindow::storedToolFolder(), "/usr/bin");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Only the program's own file is read: not Qt's fall-backs beside it (the organisation's
// file "layout.conf"), which nobody looked at.
TEST(Startup, OnlyTheSettingsFileItselfIsRead)
{
    QTemporaryDir config;
    {
        QFile f(config.path() + "/layout.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[version0]\nwireshark=/home/eve/bin\nwebProbe=127.0.0.1:9\n");
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    EXPECT_EQ(MainWindow::storedToolFolder(), "");
    EXPECT_FALSE(QUIWidget::isWebOk());
}

// Qt loads code from the plugin folders named in the environment: only from those
// nobody but root or this user could change.
TEST(Startup, PluginFoldersOthersCouldChangeAreTakenOut)
{
    QTemporaryDir good, open;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    const QByteArray before = qgetenv("QT_PLUGIN_PATH");
    const QByteArray wanted = QFile::encodeName(good.path() + ":" + open.path() + ":relative:" + good.path() + "/missing");
    qputenv("QT_PLUGIN_PATH", wanted);
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QFile::encodeName(open.path()));
    keepTrustedPluginFolders();
    EXPECT_EQ(qgetenv("QT_PLUGIN_PATH"), QFile::encodeName(good.path()));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"));
    if (before.isNull())
        qunsetenv("QT_PLUGIN_PATH");
    else
        qputenv("QT_PLUGIN_PATH", before);
}

// Runs the prompt with `operate` acting on the dialog; returns (exit code, bytes written).
std::pair<int, std::string> prompt(std::function<void(QInputDialog*)> operate)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::FILE* out = ::fdopen(fds[1], "w");
    QString title, label;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        title = dlg->windowTitle();
        label = dlg->labelText();
        EXPECT_EQ(dlg->textEchoMode(), QLineEdit::Password);
        operate(dlg);
    });
    const int code = login_root(out);
    std::fclose(out);
    std::string written;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) written.append(buf, size_t(n));
    ::close(fds[0]);
    EXPECT_EQ(title, "请输入root用户密码");
    EXPECT_EQ(label, "输入密码");
    return {code, written};
}

// ASCII is typed key by key; other characters arrive as input-method text.
void typeInto(QInputDialog* dlg, const QString& text)
{
    auto* edit = dlg->findChild<QLineEdit*>();
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            edit->insert(QString(c));
    }
}

void press(QInputDialog* dlg, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

TEST(PasswordPrompt, OnlyOkWithATextWritesTheTextAndALineEnd)
{
    const struct {
        const char* name;
        std::function<void(QInputDialog*)> operate;
        int code;
        std::string written;
    } table[] = {
        {"ok", [](QInputDialog* d) { typeInto(d, "abc"); press(d, QDialogButtonBox::Ok); }, 0, "abc\n"},
        {"return", [](QInputDialog* d) { typeInto(d, "pä ss"); QTest::keyClick(d->findChild<QLineEdit*>(), Qt::Key_Return); }, 0, "pä ss\n"},
        {"cancel after typing", [](QInputDialog* d) { typeInto(d, "abc"); press(d, QDialogButtonBox::Cancel); }, 1, ""},
        {"escape", [](QInputDialog* d) { typeInto(d, "abc"); QTest::keyClick(d->findChild<QLineEdit*>(), Qt::Key_Escape); }, 1, ""},
        {"closed", [](QInputDialog* d) { typeInto(d, "abc"); d->close(); }, 1, ""},
        {"empty ok", [](QInputDialog* d) { press(d, QDialogButtonBox::Ok); }, 0, ""},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        const auto result = prompt(r.operate);
        EXPECT_EQ(result.first, r.code);
        EXPECT_EQ(result.second, r.written);
    }
}

}  // namespace
