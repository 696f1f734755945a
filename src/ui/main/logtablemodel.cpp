#include "ui/main/logtablemodel.h"

#include <QIcon>
#include <cstring>

#include "utils/log.h"
#include "utils/utils.h"

namespace {

const char kDefault[] = "default";

bool isDefault(const char* category)
{
    return !category || std::strcmp(category, kDefault) == 0;
}

}  // namespace

LogTableModel::LogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

LogTableModel::~LogTableModel()
{
    for (LogContext* e : m_entries) delete e;
}

std::string LogTableModel::fileLine(QtMsgType type, const QMessageLogContext& context,
                                    const QString& message)
{
    const char* tag = nullptr;
    switch (type) {
    case QtDebugMsg:
        tag = "  [Debug]";
        break;
    case QtWarningMsg:
        tag = "  [Warning]";
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        tag = "  [Error]";
        break;
    default:
        return std::string();
    }
    std::string line = utils::nowtostr();
    line += "  ";
    line += context.category ? context.category : "";
    line += tag;
    line += context.file ? context.file : "";
    line += ",";
    line += context.function ? context.function : "";
    line += ",";
    line += std::to_string(context.line);
    line += ":  ";
    line += message.toUtf8().toStdString();
    line += "\n";
    return line;
}

void LogTableModel::appendLog(QtMsgType type, const QMessageLogContext& context,
                              const QString& message)
{
    if (!isDefault(context.category))
        appendRow(type, QString::fromUtf8(context.category), message);
    const std::string line = fileLine(type, context, message);
    if (!line.empty()) utils::LogFile::writeOut(line);
}

void LogTableModel::appendRow(QtMsgType type, const QString& category, const QString& message)
{
    auto* e = new LogContext;
    e->time = QDateTime::currentDateTime();
    e->level = int(type);
    e->module = category;
    e->text = message;
    beginInsertRows(QModelIndex(), 0, 0);
    m_entries.insert(m_entries.begin(), e);
    endInsertRows();
}

const LogTableModel::LogContext* LogTableModel::entry(int row) const
{
    if (row < 0 || size_t(row) >= m_entries.size()) return nullptr;
    return m_entries[size_t(row)];
}

QString LogTableModel::levelText(int level)
{
    switch (level) {
    case QtDebugMsg:
        return tr("调试");
    case QtWarningMsg:
        return tr("警告");
    case QtCriticalMsg:
        return tr("严重");
    case QtFatalMsg:
        return tr("错误");
    case QtInfoMsg:
        return tr("信息");
    default:
        return QString();
    }
}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    const LogContext* e = index.isValid() ? entry(index.row()) : nullptr;
    if (!e) return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case 0:
            return e->time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        case 1:
            return e->module;
        case 2:
            return levelText(e->level);
        case 3:
            return e->text;
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        if (column >= 0 && column <= 2) return int(Qt::AlignCenter);
        return QVariant();
    case Qt::DecorationRole:
        if (column != 2) return QVariant();
        switch (e->level) {
        case QtDebugMsg:
            return QIcon(QStringLiteral(":/debug.png"));
        case QtWarningMsg:
            return QIcon(QStringLiteral(":/warning.png"));
        case QtCriticalMsg:
        case QtFatalMsg:
            return QIcon(QStringLiteral(":/critical.png"));
        case QtInfoMsg:
            return QIcon(QStringLiteral(":/info.png"));
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation, int role) const
{
    if (section < 0 || section > 3) return QVariant();
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return QVariant();
    static const char* const titles[] = {"时间", "模块", "级别", "输出"};
    return tr(titles[section]);
}
