#pragma once
// The real program run on a virtual X server inside the lab's emulator namespace,
// driven by xdotool steps and photographed with ImageMagick's import: a grab of a
// page as the operator sees it, kept under the build folder for review.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

#include "support/lab.h"

namespace labshot {

// Run by bash with: program, work folder, then one step per argument:
// "click X Y", "key K", "sleep S" or "shot FILE". The program is ended afterwards.
inline const char kDriver[] = R"(
program=$1; work=$2; shift 2
cd "$work" || exit 3
"$program" >"$work/app.log" 2>&1 &
app=$!
# The steps' places are those of the window's first layout: wait until it is shown (a
# loaded machine may take far longer than an idle one), then for its ports to be listed.
timeout 90 xdotool search --sync --onlyvisible --name '.+' >/dev/null
sleep 4
for step in "$@"; do
  set -- $step
  case $1 in
    click) xdotool mousemove "$2" "$3" click 1 ;;
    key) xdotool key "$2" ;;
    sleep) sleep "$2" ;;
    shot) import -window root "$2" || exit 4 ;;
  esac
done
kill "$app"; wait "$app"
exit 0
)";

// The tools this needs; empty when all are there.
inline std::string missingTool()
{
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
    return {};
}

// In a test body: the lab and the tools, or a skip (a failure under CI) saying what lacks.
#define LABSHOT_REQUIRE()                                                                        \
    ZORTA_LAB_REQUIRE();                                                                         \
    if (const std::string labshotMissing = labshot::missingTool(); !labshotMissing.empty()) {   \
        if (lab::ciMode()) FAIL() << labshotMissing << " is missing (scripts/setup.sh installs it)"; \
        GTEST_SKIP() << labshotMissing << " is missing";                                         \
    }

// Where grabs are kept: <build>/lab-shots (and ZORTA_SHOT_DIR when set).
inline QString shotFolder()
{
    const QString folder = QString(ZORTA_BINARY_DIR) + "/lab-shots";
    QDir().mkpath(folder);
    return folder;
}

// The number of distinct colours in an image; 0 when it cannot be read.
inline int colours(const QString& png)
{
    QProcess p;
    p.start("convert", {png, "-format", "%k", "info:"});
    if (!p.waitForFinished(30000)) return 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt();
}

struct Run {
    lab::RunResult result;
    QString log;  // what the program printed
};

// Starts the program in the emulator namespace on a 1600x1000 screen with a settings
// folder of its own (settings text written first), runs the steps in work.
inline Run runProgram(lab::LabPair& pair, const QString& work, const QByteArray& settings,
                      const std::vector<std::string>& steps)
{
    QDir().mkpath(work + "/cfg/layout");
    QFile conf(work + "/cfg/layout/dravik-zorta.conf");
    if (conf.open(QIODevice::WriteOnly)) conf.write(settings);
    conf.close();
    std::vector<std::string> argv{"env", "-u", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME=" + (work + "/cfg").toStdString(),
                                  "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "bash", "-c", kDriver, "drive",
                                  std::string(ZORTA_BINARY_DIR) + "/src/app/dravik-zorta", work.toStdString()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    Run run;
    run.result = pair.emu().exec(argv, std::chrono::seconds(120));
    QFile log(work + "/app.log");
    if (log.open(QIODevice::ReadOnly)) run.log = QString::fromUtf8(log.readAll());
    return run;
}

// Copies a grab to ZORTA_SHOT_DIR too when that is set.
inline void keepCopy(const QString& png)
{
    const QString extra = qEnvironmentVariable("ZORTA_SHOT_DIR");
    if (extra.isEmpty()) return;
    const QString target = extra + "/" + QFileInfo(png).fileName();
    QFile::remove(target);
    QFile::copy(png, target);
}

}  // namespace labshot
