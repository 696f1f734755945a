#pragma once
// The program's one settings file and the checks that everything it reads or runs as
// root gets (utils::untrustedReason), in Qt's terms.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace settingsfile {

// The settings ("layout/dravik-zorta" of the user scope) as every part of the program
// opens them: that one file only, never Qt's fall-backs beside it (an organisation file
// "layout.conf", /etc/xdg), which the start did not look at.
std::unique_ptr<QSettings> open();
// The file open() reads.
QString fileName();

// Why another user could replace, redirect or change the settings file at the absolute
// path (Chinese, naming the file or folder at fault); empty when nobody else can.
QString problem(const QString& file);

// Why the program at the absolute path, or the folder it lies in, could be changed by
// another user: "<program> 可被其他用户修改，不予运行：<why>"; empty when it may run.
QString runRefusal(const QString& program);

// The environment of a helper program (a browser's opener, date) started as root: a
// fixed PATH and root's own home instead of a caller's, with only the display, the
// X authority and the language kept. As another user: the process's own environment.
QProcessEnvironment helperEnvironment();

// Starts program with the arguments, detached, in helperEnvironment(), after
// runRefusal(); false with why (Chinese) when it is missing, refused or could not start.
bool startHelper(const QString& program, const QStringList& arguments, QString& why);

}  // namespace settingsfile
