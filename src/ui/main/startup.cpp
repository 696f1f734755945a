#include "ui/main/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QStyleFactory>
#include <QTextCodec>
#include <QSettings>
#include <QTranslator>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "protocols/packerregistry.h"
#include "protocols/ppplcplayer.h"
#include "protocols/recordregistry.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/settingsfile.h"
#include "ui/main/errcheck.h"
#include "ui/main/mainwindow.h"
#include "ui/main/registertype.h"
#include "ui/monitor/generatorpages.h"
#include "utils/utils.h"

namespace {

const char kVersion[] = "1.0.0.10";

QString displayName()
{
    return QApplication::tr("%1 v%2").arg(QApplication::tr("DravikZorta"), QString::fromLatin1(kVersion));
}

void setNames()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/dravik-logo.ico")));
    QApplication::setApplicationName(displayName());
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
}

}  // namespace

void initApplication(QApplication& app)
{
    QApplication::setFont(QFont(QStringLiteral("Microsoft Yahei"), 9));
    initKitResources();
    setNames();

    registerType();
    protocols::registerRecords();
    protocols::registerPackers();
    wire::PppLCPLayer::registerParsers();
    registerMonitors();
    qDebug("%s", QStyleFactory::keys().join(QStringLiteral(", ")).toUtf8().constData());

    // No translation ships: the texts stay as written unless one is found.
    static QTranslator translator;
    for (const QString& language : QLocale::system().uiLanguages()) {
        if (translator.load(QStringLiteral(":/i18n/zorta_") + QLocale(language).name())) {
            app.installTranslator(&translator);
            break;
        }
    }

    QFile sheet(QStringLiteral(":/qss/silvery.css"));
    if (sheet.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = sheet.readAll();
        const QString qss = QString::fromLatin1(bytes.constData());  // up to the first NUL
        app.setPalette(QPalette(QColor(qss.mid(20, 7))));
        app.setStyleSheet(qss);
    }

    setNames();
    QApplication::setApplicationDisplayName(displayName());
}

namespace {

// Points the settings at the folder; the file they are then read from.
QString settingsIn(const QString& folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    return settingsfile::fileName();
}

}  // namespace

bool useOwnSettings(const QString& ownHome)
{
    const QString file = settingsfile::fileName();
    const QString why = settingsfile::problem(file);
    if (why.isEmpty()) {
        // Ours, and nobody else's to change: one an older run left readable is closed.
        const QByteArray name = QFile::encodeName(file);
        struct stat st;
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), 0600);
        return false;
    }
    QString folder = ownHome + QStringLiteral("/.config");
    QString instead = settingsIn(folder);
    if (!settingsfile::problem(instead).isEmpty()) {
        // The own home's would not do either: a folder of this run's own, lost at its end.
        QByteArray private_ = QByteArrayLiteral("/tmp/dravik-zorta-settings-XXXXXX");
        folder = ::mkdtemp(private_.data()) ? QFile::decodeName(private_) : QString();
        instead = settingsIn(folder);
    }
    qWarning("%s", QApplication::tr("设置文件 %1 可被其他用户替换或重定向（%2），改用 %3")
                       .arg(file, why, instead)
                       .toUtf8()
                       .constData());
    return true;
}

void keepTrustedPluginFolders()
{
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        const char* value = std::getenv(name);
        if (value == nullptr)
            continue;
        std::string kept;
        for (const std::string& folder : utils::Split(value, ":")) {
            const std::string why = utils::untrustedReason(folder, utils::Trust::Folder);
            if (why.empty()) {
                kept += (kept.empty() ? "" : ":") + folder;
                continue;
            }
            // Qt is not there yet to route it: standard error.
            std::fprintf(stderr, "%s 中的插件目录 %s 不予使用：%s\n", name, folder.c_str(), why.c_str());
        }
        if (kept.empty())
            ::unsetenv(name);
        else
            ::setenv(name, kept.c_str(), 1);
    }
}

int login_root(std::FILE* out)
{
    QInputDialog dlg;
    dlg.resize(410, 300);
    dlg.setWindowTitle(QApplication::tr("请输入root用户密码"));
    dlg.setLabelText(QApplication::tr("输入密码"));
    dlg.setTextEchoMode(QLineEdit::Password);
    if (dlg.exec() != QDialog::Accepted) return 1;
    const QByteArray text = dlg.textValue().toUtf8();
    if (!text.isEmpty()) {
        // sudo reads a line: without its end an older sudo takes no password.
        std::fwrite(text.constData(), 1, size_t(text.size()), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
    return 0;
}

int zortaMain(int argc, char** argv)
{
    // Whatever this process makes, and whatever Qt and the libraries make for it
    // (settings and their folders, logs, projects, captures, exports), is its user's
    // alone: files 0600, folders 0700, under any umask it was started with.
    ::umask(077);
    keepTrustedPluginFolders();
    QApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF8"));
    if (argc > 1) {
        // Only the prompt: no log file, no settings, no engine.
        QApplication::setFont(QFont(QStringLiteral("Microsoft Yahei"), 9));
        initKitResources();
        return login_root(stdout);
    }
    initApplication(app);
    if (const passwd* me = ::getpwuid(::geteuid()))
        useOwnSettings(QFile::decodeName(me->pw_dir));
    auto* pump = new ErrCheckEvent;
    auto* window = new MainWindow;
    QObject::connect(pump, &ErrCheckEvent::kept, window, &MainWindow::keepInfo);
    window->show();
    MainWindow::installMessageHandler(window);
    qDebug("%s started in %s", QApplication::applicationDisplayName().toUtf8().constData(),
           QDir::currentPath().toUtf8().constData());
    const int code = app.exec();
    // Emulations and ports stop before anything they call is freed.
    MainWindow::stopEngine();
    MainWindow::installMessageHandler(nullptr);
    delete window;
    delete pump;
    return code;
}
