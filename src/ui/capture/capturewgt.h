#pragma once
// The capture page of a port: live capture through tshark into the port's capture file,
// re-reads of it (or of an imported pcap/pcapng file) through a display filter, the
// packets in a table and the clicked packet's decode as a tree. Each port keeps its own
// tshark runs, so a capture goes on while another port is shown.
#include <QString>

#include <map>
#include <memory>

#include "ui/kit/navmodel.h"
#include "ui/main/devcapturedlg.h"

class QLineEdit;
class QModelIndex;
class QPushButton;
class TableWidget;
class TSharkProc;

class CaptureWgt : public DevCaptureDlg {
    Q_OBJECT
public:
    explicit CaptureWgt(QWidget* parent = nullptr);
    ~CaptureWgt() override;

    // Shows the bound port's rows and buttons (after setUser).
    void showUser() override;

    // The folder of tshark from the settings; empty when none is set.
    static QString toolFolder();

    // The runs of a port (null when the page has not made them yet) and the decode tree.
    TSharkProc* captureProcess(const QString& port) const;
    TSharkProc* fileProcess(const QString& port) const;
    NavModel* treeModel() { return &tree_; }

public slots:
    void onStart();
    void onStop();
    void onClear();
    void onFilter();
    void onExport();
    void onImport();
    void onSetFilter();
    void onTreeShow(QModelIndex index);
    void onStateChanged(QString name, int state);

private:
    QString portName() const;
    // The port's capture run (made on first use); with false, the run in view.
    TSharkProc* getTshark(bool capture);
    TSharkProc* getTFilter();
    // A run of the bound port (0 capture, 1 file) whose failures the page shows.
    std::unique_ptr<TSharkProc> makeProcess(int mode);
    void changeShark(bool toFile);
    void ParseFile(const QString& file);
    // "<folder>/tshark" when that is an executable file that nobody but root or this user
    // could change (TSharkProc::programRefusal); else shows the error, empty.
    QString program();
    void showTreeOf(const QModelIndex& index);
    void clearTree();
    void onFailed(const QString& name, const QString& text);

    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* clear_;
    QPushButton* filter_;
    QPushButton* export_;
    QPushButton* import_;
    QLineEdit* edit_;
    TableWidget* table_;
    QString folder_;
    NavModel tree_;
    std::map<QString, std::unique_ptr<TSharkProc>> captures_;
    std::map<QString, std::unique_ptr<TSharkProc>> files_;
};
