#pragma once
// The program's start: the desktop application with its main window, or, given
// any argument, only the password prompt that sudo runs as its askpass program.

#include <cstdio>

class QApplication;
class QString;

// The whole run of the program; returns the process exit code.
int zortaMain(int argc, char** argv);

// Everything before the window is built: font, icon, names, resources, the record,
// packer and monitor registrations, translation and the colour style sheet.
void initApplication(QApplication& app);

// The settings name the tshark that runs (as root), and Qt saves them through a file
// that follows a link at their name: settings that another user could replace, redirect
// or change (a home kept by "sudo -E", a file or folder others can write, a link) are not
// read; ownHome/.config is used instead (or, when that would not do either, a new
// private folder for this run), and one warning says which file, why, and what instead.
// True when the settings moved. Settings kept get mode 0600.
bool useOwnSettings(const QString& ownHome);

// Qt loads code from the folders of QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH:
// those another user could change are taken out (each named on standard error).
void keepTrustedPluginFolders();

// The password prompt: OK with a text writes the text and a line end to `out`
// and gives 0; an empty OK writes nothing and gives 0; Cancel or closing the
// dialog writes nothing and gives 1.
int login_root(std::FILE* out);
