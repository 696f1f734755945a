#pragma once
// The pages of the host, board and port nodes; the port page shows the adapter,
// its counters and a one-minute traffic chart refreshed each second.

#include <QLabel>
#include <QPointF>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "engine/devmanager.h"
#include "ui/main/devcapturedlg.h"

class QCheckBox;
class QPlainTextEdit;
class QTimer;
struct tDevStat;

class HostManagerWgt : public DevCaptureDlg {
    Q_OBJECT
public:
    explicit HostManagerWgt(QWidget* parent = nullptr);
};

class ModuleManagerWgt : public DevCaptureDlg {
    Q_OBJECT
public:
    explicit ModuleManagerWgt(QWidget* parent = nullptr);
};

// The received and sent traffic of one port over its last samples.
class NetStatPlat : public QLabel {
    Q_OBJECT
public:
    explicit NetStatPlat(QWidget* parent = nullptr);
    void setPort(const std::string& description);
    const std::string& port() const { return m_desc; }

    struct Curves {
        std::vector<QPointF> sent;
        std::vector<QPointF> received;
    };
    // Where the samples are drawn in a widget of that size: x by time over 64
    // seconds, y from the bottom (the smallest value) to the top (the largest);
    // every point lies inside. Fewer than two samples draw nothing.
    static Curves curves(const std::vector<PcapStats>& samples, QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_desc;
};

class PortManagerWgt : public DevCaptureDlg {
    Q_OBJECT
public:
    explicit PortManagerWgt(QWidget* parent = nullptr);

    void showUser() override;
    void setVisible(bool visible) override;

    // text in a span of that colour; the text itself without a colour.
    static QString setStyle(const QString& text, const QString& colour);
    // The sixteen paragraphs of the statistics box; counters the platform does
    // not keep read "—".
    static QStringList counterLines(const tDevStat& stat);

    enum Row { Desc, Name, Version, LinkType, Mtu = 5, Speed, Address, Gateway, Dns1, Dns2 };
    QLabel* valueLabel(Row row) const;
    QCheckBox* loopback() const { return m_loopback; }
    NetStatPlat* chart() const { return m_chart; }
    QPlainTextEdit* statistics() const { return m_stats; }
    QTimer* timer() const { return m_timer; }

public slots:
    void timerUpdate();

private:
    void clearLabels();
    void fitStatistics();
    std::string description() const;

    QLabel* m_values[11] = {};
    QCheckBox* m_loopback = nullptr;
    NetStatPlat* m_chart = nullptr;
    QPlainTextEdit* m_stats = nullptr;
    QTimer* m_timer = nullptr;
    std::string m_shownPort;
};
