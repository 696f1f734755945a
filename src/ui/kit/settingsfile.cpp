#include "ui/kit/settingsfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <pwd.h>
#include <unistd.h>

#include "utils/utils.h"

namespace settingsfile {

namespace {

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString shown(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<QSettings> open()
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                         QStringLiteral("layout"), QStringLiteral("dravik-zorta"));
    s->setFallbacksEnabled(false);
    return s;
}

QString fileName()
{
    return open()->fileName();
}

QString problem(const QString& file)
{
    return shown(utils::untrustedReason(local(file), utils::Trust::Settings));
}

QString runRefusal(const QString& program)
{
    const std::string path = local(program);
    std::string resolved;
    // The program, the folder it is named in and the folder it really lies in: a program
    // may run others from its own folder (tshark its dumpcap), so no sticky folder there.
    std::string why = utils::untrustedReason(path, utils::Trust::Program, &resolved);
    if (why.empty())
        why = utils::untrustedReason(folderOf(path), utils::Trust::Folder);
    if (why.empty() && folderOf(resolved) != folderOf(path))
        why = utils::untrustedReason(folderOf(resolved), utils::Trust::Folder);
    if (why.empty())
        return QString();
    return QCoreApplication::translate("settingsfile", "%1 可被其他用户修改，不予运行：%2").arg(program, shown(why));
}

QProcessEnvironment helperEnvironment()
{
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    if (::geteuid() != 0)
        return own;
    QProcessEnvironment env;
    for (const char* kept : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "LC_ALL"}) {
        const QString name = QString::fromLatin1(kept);
        if (own.contains(name))
            env.insert(name, own.value(name));
    }
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    const passwd* me = ::getpwuid(::geteuid());
    env.insert(QStringLiteral("HOME"), me ? QFile::decodeName(me->pw_dir) : QStringLiteral("/root"));
    return env;
}

bool startHelper(const QString& program, const QStringList& arguments, QString& why)
{
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        why = QCoreApplication::translate("settingsfile", "未找到 %1").arg(program);
        return false;
    }
    why = runRefusal(program);
    if (!why.isEmpty())
        return false;
    QProcess helper;
    helper.setProgram(program);
    helper.setArguments(arguments);
    helper.setProcessEnvironment(helperEnvironment());
    helper.setStandardInputFile(QProcess::nullDevice());
    if (helper.startDetached())
        return true;
    why = QCoreApplication::translate("settingsfile", "无法启动 %1: %2").arg(program, helper.errorString());
    return false;
}

}  // namespace settingsfile
