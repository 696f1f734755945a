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
#include <unistd.h>

#include "protocols/packerregistry.h"
#include "protocols/ppplcplayer.h"
#include "protocols/recordregistry.h"
#include "ui/kit/kitresources.h"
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

bool useOwnSettings(const QString& ownHome)
{
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("layout"), QStringLiteral("dravik-zorta"))
            .fileName();
    if (utils::isOwnPath(QFile::encodeName(file).toStdString()))
        return false;
    const QString folder = ownHome + QStringLiteral("/.config");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    qWarning("%s", QApplication::tr("设置文件 %1 可被其他用户替换或重定向，改用 %2").arg(file, folder).toUtf8().constData());
    return true;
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
