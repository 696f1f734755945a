#pragma once
// The log dock's table: messages of named categories, newest first, with time,
// module, level and text; and the one line per message that the log file gets.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct LogContext {
        QDateTime time;
        int level = 0;          // QtMsgType
        QString module;         // the whole category name, however long
        QString text;
    };

    explicit LogTableModel(QObject* parent = nullptr);
    ~LogTableModel() override;

    // A row (categories other than "default") and the file line.
    void appendLog(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // Only the row; the file line is written by whoever logged.
    void appendRow(QtMsgType type, const QString& category, const QString& message);
    // The log-file line of a message: empty for info.
    static std::string fileLine(QtMsgType type, const QMessageLogContext& context,
                                const QString& message);
    static QString levelText(int level);

    const LogContext* entry(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<LogContext*> m_entries;  // newest first, owned
};
