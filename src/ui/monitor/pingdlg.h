#pragma once
// A ping run from the leased address of one DHCP user, on that user's port: the
// operator sets destination, length, MTU and strategy, starts and stops it, and
// watches its users in the dialog's own table.
#include <QDialog>

#include <memory>

class ProjectSet;
class ProtoAbstract;
class ProtoGenerator;
class PingTableModel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class PingDlg : public QDialog
{
    Q_OBJECT
public:
    explicit PingDlg(QWidget* parent = nullptr);
    // Stops a run still going and leaves its packer.
    ~PingDlg() override;

    // Fills the controls from the project and runs the dialog modally. 0 without
    // showing when the project has no IPv4 or ICMP layer.
    int ShowDlg(std::shared_ptr<ProjectSet> project);
    // The first half of ShowDlg: fills the controls and keeps the project.
    bool setProject(std::shared_ptr<ProjectSet> project);

    bool isRunning() const;
    ProtoGenerator* monitor() const { return monitor_; }
    // Why the last start was refused; empty after a start.
    QString lastError() const { return lastError_; }

    // Whatever ends the modal run (exit, Escape, close) stops the pings first.
    void done(int result) override;

public slots:
    void onStart(bool checked = false);
    void onStop(bool checked = false);
    void onExit(bool checked = false);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refuse(const QString& why);
    // Stops the packer and waits until no notice is in flight to the monitor.
    void stopRun();

    std::shared_ptr<ProjectSet> project_;
    std::shared_ptr<ProtoAbstract> running_;
    PingTableModel* model_;
    ProtoGenerator* monitor_;
    QLineEdit* dstEdit_;
    QComboBox* modeCombo_;
    QLineEdit* stepEdit_;
    QLineEdit* countEdit_;
    QLineEdit* lengthEdit_;
    QLineEdit* mtuEdit_;
    QLineEdit* timeoutEdit_;
    QLineEdit* sendCountEdit_;
    QCheckBox* loopCheck_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QPushButton* exitButton_;
    QString lastError_;
};
