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

// Run by bash with: program, work folder, the bounds for a start and for an event in
// seconds, then one step per argument: "click X Y", "key K", "sleep S" (only to let a
// picture fill, never for what a check needs), "shot FILE", "await-log TEXT" (the
// program prints TEXT, or writes it to its log file, after the last click or key) or
// "await-frames FILE FILTER N" (the capture file holds N frames that the display filter
// passes). An await that does not come within its bound ends the run with exit code 5
// and says which.
// The program is ended afterwards.
inline const char kDriver[] = R"drive(
program=$1; work=$2; startLimit=$3; eventLimit=$4; shift 4
cd "$work" || exit 3
"$program" >"$work/app.log" 2>&1 &
app=$!
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
markLogs() { printedAt=$(size "$work/app.log"); loggedAt=$(size "$work/log.txt"); }
logged() {
  { tail -c +$((printedAt + 1)) "$work/app.log"; tail -c +$((loggedAt + 1)) "$work/log.txt" 2>/dev/null; } |
    grep -qF -- "$1"
}
frames() { [ "$(tshark -n -r "$1" -Y "$2" 2>/dev/null | wc -l)" -ge "$3" ]; }
markLogs
# The steps' places are those of the window's first layout: wait until it is shown (a
# loaded machine may take far longer than an idle one).
if ! timeout "$startLimit" xdotool search --sync --onlyvisible --name '.+' >/dev/null; then
  echo "the program's window did not appear" >&2; kill "$app"; exit 5
fi
for step in "$@"; do
  set -- $step
  case $1 in
    click) markLogs; xdotool mousemove "$2" "$3" click 1 ;;
    key) markLogs; xdotool key "$2" ;;
    sleep) sleep "$2" ;;
    shot) import -window root "$2" || exit 4 ;;
    await-log)
      text=${step#await-log }
      end=$((SECONDS + eventLimit))
      until logged "$text"; do
        [ $SECONDS -lt $end ] || { echo "the program never logged: $text" >&2; kill "$app"; exit 5; }
        sleep 0.1
      done ;;
    await-frames)
      end=$((SECONDS + startLimit))
      until frames "$2" "$3" "$4"; do
        [ $SECONDS -lt $end ] || { echo "never $4 frames of $3 in $2" >&2; kill "$app"; exit 5; }
        sleep 0.2
      done ;;
  esac
done
kill "$app"; wait "$app"
exit 0
)drive";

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
                                  std::string(ZORTA_BINARY_DIR) + "/src/app/dravik-zorta", work.toStdString(),
                                  std::to_string(lab::kPeerStartLimit.count()), std::to_string(lab::kEventLimit.count())};
    argv.insert(argv.end(), steps.begin(), steps.end());
    Run run;
    run.result = pair.emu().exec(argv, lab::kInnerRunLimit);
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
