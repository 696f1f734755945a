#pragma once
// One tshark child process of one port: a live capture on the port's interface into the
// port's capture file (mode 0), or a re-read of a pcap/pcapng file through a display
// filter (mode 1). Its output becomes rows of its own table model. Arguments are always
// a list; tshark and its dumpcap child run in a session and process group of their own,
// so a stop ends both, and tshark is told to stop when this process dies.
#include <QLoggingCategory>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ui/capture/devicecapmodel.h"
#include "ui/capture/tsharkparser.h"

class NavModel;
namespace utils {
class PipeDrain;
}

Q_DECLARE_LOGGING_CATEGORY(lcCapture)

class TSharkProc : public QProcess {
    Q_OBJECT
public:
    // The table's seven columns, in the order the parser reads them.
    static const char kColumnFormat[];

    TSharkProc(int mode, const std::string& interface, const std::string& name,
               QObject* parent = nullptr);
    ~TSharkProc() override;

    static QStringList captureArguments(const QString& interface, const QString& captureFilter,
                                        const QString& file);
    static QStringList fileArguments(const QString& file, const QString& displayFilter);
    // Why libpcap refuses the capture filter on the interface (as dumpcap would compile
    // it for an Ethernet port); empty when it compiles or is empty.
    static QString captureFilterError(const QString& interface, const QString& captureFilter);

    // Why the tshark at the absolute path must not run as this process: it, a folder
    // above it or the folder it lies in (its dumpcap's), or that dumpcap, could be
    // changed by another user (settingsfile::runRefusal). Chinese, naming the file and
    // why; empty when it may run.
    static QString programRefusal(const QString& program);

    // Starts a live capture into the port's capture file. False, with captFailed saying
    // why, when the program is refused (programRefusal) or the capture store's folder is
    // refused or cannot be emptied: nothing runs.
    bool StartCapture(const QString& program, const QString& captureFilter);
    // Re-reads a file through a display filter; false as StartCapture.
    bool StartFilter(const QString& program, const QString& displayFilter, const QString& file);
    // Ends the run (tshark and dumpcap), keeping every packet that was read; waits for it.
    void StopCapture();
    // The operator's Stop: asks tshark to end and returns at once. tshark first prints
    // what it has captured; those rows come in slices until it ends.
    void RequestStop();

    DeviceCapModel* getModel() { return &model_; }
    QString getCurFile() const { return curFile_; }
    QString name() const { return name_; }
    QString interfaceName() const { return interface_; }
    void ClearAll();
    bool HasCapture() const { return model_.rowCount() > 0; }
    bool IsCapMode() const { return mode_ == 0; }
    // true: the page shows the file run (mode 1). false: back to the capture run (mode 0),
    // re-announcing the current state plus 10.
    void Attach(bool toFile);

    // Fills the tree (cleared by the caller) with the decode of the row; false when the
    // row has no decode text.
    bool ParseTree(const QModelIndex& index, NavModel* tree);

    // What tshark wrote on standard error in its current or last run.
    QString errorText() const { return QString::fromUtf8(errorText_); }

signals:
    void captChanged(QString name, int state);
    // The run ended with an error of tshark's own (no permission, a bad filter...), died,
    // or, capturing, ended without a stop.
    void captFailed(QString name, QString text);

public slots:
    void onStateChanged(QProcess::ProcessState state);
    void onReadyReadOutput();
    void onReadyReadError();

protected:
    void setupChildProcess() override;

private:
    // True, with captFailed saying why, when programRefusal refuses the program.
    bool refuseProgram(const QString& program);
    void startRun(const QString& program, const QStringList& arguments);
    // tshark's standard output: a pipe of our own, whose size we choose, emptied by a
    // thread of its own (utils::PipeDrain). Without one, QProcess's own channel carries it.
    void openOutput();
    // Takes all the pipe still holds (its writer has ended) and closes it.
    void closeOutput();
    // Appends a slice of what waits to output_, unless much still waits for its parse
    // (and the run is not stopping); true when it appended.
    bool readOutput();
    // One absorb() after the event loop has run.
    void queueAbsorb();
    // Waits for the process to end, taking its output meanwhile (tshark would wait on a
    // full pipe); false after ms.
    bool waitEnded(int ms);
    // Binds (again) and empties the store, and with captureFile makes the empty capture
    // file; false, with captFailed saying why, when the store cannot be used.
    bool readyStore(bool captureFile);
    void endRun();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void takeRows(std::vector<TSharkParser::Row>& rows);
    // Parses and shows the waiting output for one slice of time; the rest is taken
    // after the event loop has run. Ends the run's parse once it ended and all is taken.
    void absorb();
    void completeRun();
    // The parsed rows and the open packet into the table.
    void showRows();
    void dropOutput();
    void showProvisional();
    void logErrorLines(const QByteArray& bytes);
    // Once a run: tshark's count of frames the kernel dropped, told in Chinese.
    void tellDropped(const QString& line);
    // Once a run: why tshark's output could not wait on disk (tshark then waited).
    void tellSpoolError();
    // What the operator is told about a run that failed, from its standard error.
    QString failureText(bool crashed, int exitCode) const;
    // The Chinese line before tshark's own error lines: what happened to the
    // interface when it vanished, else that tshark reported an error.
    QString vanishedLead(const QStringList& lines) const;

    QString interface_;
    QString name_;
    TSharkParser parser_;
    uint64_t shownStamp_ = 0;
    // The store's folder under ".data": the port's name, "<name>_filter" for a file run.
    std::string storeKey_;
    DeviceCapModel model_;
    QString curFile_;
    int lastState_ = 0;
    int mode_ = 0;
    QByteArray errorText_;
    QByteArray errorLine_;  // standard error after its last whole line
    bool droppedTold_ = false;
    bool spoolTold_ = false;
    pid_t group_ = 0;        // the run's process group (tshark and dumpcap)
    pid_t parent_ = 0;       // this process, as the child sees it until we die
    std::vector<int> inherited_;  // descriptors the run's arguments name
    bool stopping_ = false;  // the run is being ended from here, not by itself
    bool liveRun_ = false;   // the run captures on the interface (has no end of its own)
    QByteArray output_;      // standard output, parsed up to outputAt_
    int outputAt_ = 0;
    std::unique_ptr<utils::PipeDrain> drain_;  // reads our end of tshark's output pipe
    int childOutputFd_ = -1; // its end, until the child has it
    std::vector<TSharkParser::Row> ready_;  // parsed, not in the table yet
    QTimer showTimer_;
    QTimer absorbTimer_;    // the next slice of absorb()
    bool ended_ = false;     // the process ended; its parse ends with the last slice
    int endCode_ = 0;
    bool endCrashed_ = false;
    int run_ = 0;            // counts runs, so that a late timer spares the next one
};
