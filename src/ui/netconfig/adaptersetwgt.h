#pragma once
// Base of the network tool's tabs: holds a copy of the selected adapter, runs the
// privileged address and route commands, shows their outcome and asks the
// dialog to re-read the adapter after a change.
#include "engine/adapter.h"
#include "platform/commandrunner.h"

#include <QLoggingCategory>
#include <QWidget>

class QAbstractItemModel;
class QGridLayout;
class QLabel;
class TableWidget;

Q_DECLARE_LOGGING_CATEGORY(lcNetConfig)

class AdapterSetWgt : public QWidget
{
    Q_OBJECT
public:
    explicit AdapterSetWgt(QWidget* parent = nullptr);

    // Copies the record, then refreshes the tab.
    void setAdapter(const tAdapter& adapter);
    const tAdapter& adapter() const { return adapter_; }
    // Asks the dialog to re-read the held adapter.
    void updateAdapter();
    // How commands run: the ip program, sudo and its password helper (this
    // program by default).
    void setRunnerOptions(const platform::RunnerOptions& options) { options_ = options; }

    virtual void updateHmi() {}

public slots:
    virtual void onSelect(const QModelIndex&) {}

signals:
    void updateData(int dwIndex);

protected:
    // The tab's shape: a list box over a settings box (70 to 30). Returns the
    // settings box's grid; *table is the list's table over the model, whose
    // row clicks go to onSelect.
    QGridLayout* buildPage(const QString& listTitle, QAbstractItemModel* model, const QString& setTitle,
                           TableWidget** table);
    // The result label across columns 1 to 6 of a grid row.
    QLabel* addResultLabel(QGridLayout* grid, int row);
    platform::CommandRunner runner() const { return platform::CommandRunner(options_); }
    // Why a command failed: ours where we refused or could not run it, ip's
    // own last line where the kernel refused.
    static QString errString(const platform::CommandResult& result);
    // Shows the outcome in the label: blue success text, or red failure text;
    // what the command printed (or why it could not run) goes into the tool tip
    // and the log. On success the adapter is re-read.
    void showResult(QLabel* label, const platform::CommandResult& result, const QString& success,
                    const QString& failure);

    tAdapter adapter_;

private:
    platform::RunnerOptions options_;
};
