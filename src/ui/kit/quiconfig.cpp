#include "ui/kit/quiconfig.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "ui/kit/settingsfile.h"

QString QUIConfig::FontName = "Microsoft Yahei";
int QUIConfig::FontSize = 9;
QString QUIConfig::ConfigFile = "config.ini";

QString QUIConfig::TextColor = "#F0F0F0";
QString QUIConfig::PanelColor = "#F0F0F0";
QString QUIConfig::BorderColor = "#F0F0F0";
QString QUIConfig::NormalColorStart = "#F0F0F0";
QString QUIConfig::NormalColorEnd = "#F0F0F0";
QString QUIConfig::DarkColorStart = "#F0F0F0";
QString QUIConfig::DarkColorEnd = "#F0F0F0";
QString QUIConfig::HighColor = "#F0F0F0";

QChar QUIConfig::IconMain = QChar(0xF072);
QChar QUIConfig::IconMenu = QChar(0xF0D7);
QChar QUIConfig::IconMin = QChar(0xF068);
QChar QUIConfig::IconMax = QChar(0xF2D2);
QChar QUIConfig::IconNormal = QChar(0xF2D0);
QChar QUIConfig::IconClose = QChar(0xF00D);

namespace {

// The file is read and written as root: not one another user could change or redirect.
bool trusted()
{
    const QString why = settingsfile::problem(QFileInfo(QUIConfig::ConfigFile).absoluteFilePath());
    if (!why.isEmpty())
        qWarning("%s", QStringLiteral("配置文件 %1 不予使用：%2").arg(QUIConfig::ConfigFile, why).toUtf8().constData());
    return why.isEmpty();
}

}  // namespace

void QUIConfig::ReadConfig()
{
    // CheckConfig refuses a file another user could change.
    if (!CheckConfig())
        return;
    QSettings set(ConfigFile, QSettings::IniFormat);
    set.beginGroup("BaseConfig");
    set.endGroup();
}

void QUIConfig::WriteConfig()
{
    if (!trusted())
        return;
    QSettings set(ConfigFile, QSettings::IniFormat);
    set.beginGroup("BaseConfig");
    set.endGroup();
}

void QUIConfig::NewConfig()
{
    WriteConfig();
}

bool QUIConfig::CheckConfig()
{
    if (!trusted())
        return false;
    QFile file(ConfigFile);
    if (file.size() == 0 || !file.open(QIODevice::ReadOnly)) {
        WriteConfig();
        return false;
    }
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        line.remove('\r');
        line.remove('\n');
        const QStringList parts = line.split('=');
        if (parts.size() == 2 && parts.at(1).isEmpty()) {
            file.close();
            WriteConfig();
            return false;
        }
    }
    return true;
}
