#include "ui/main/devicepages.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QGridLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/adapter.h"
#include "engine/netuser.h"
#include "engine/protocolhandler.h"
#include "ui/kit/separationline.h"

namespace {

void addTitleButton(DevCaptureDlg* page)
{
    auto* button = new QCommandLinkButton(page->hmiName(), QString(), page);
    button->setObjectName(QStringLiteral("titleButton"));
    page->showLogo();
}

}  // namespace

HostManagerWgt::HostManagerWgt(QWidget* parent) : DevCaptureDlg(tr("主机配置"), parent)
{
    addTitleButton(this);
}

ModuleManagerWgt::ModuleManagerWgt(QWidget* parent) : DevCaptureDlg(tr("模块配置"), parent)
{
    addTitleButton(this);
}

NetStatPlat::NetStatPlat(QWidget* parent) : QLabel(parent)
{
    setMinimumHeight(96);
}

void NetStatPlat::setPort(const std::string& description)
{
    m_desc = description;
    update();
}

NetStatPlat::Curves NetStatPlat::curves(const std::vector<PcapStats>& samples, QSize size)
{
    Curves out;
    if (samples.size() < 2 || size.width() < 1 || size.height() < 1) return out;
    uint64_t max = 0, min = UINT64_MAX;
    for (const PcapStats& s : samples) {
        max = std::max({max, s.inOctets, s.outOctets});
        min = std::min({min, s.inOctets, s.outOctets});
    }
    // The last pixel row and column are the widget's edge: draw up to them.
    const double right = size.width() - 1, bottom = size.height() - 1;
    const double scale = max == min ? 0.0 : bottom / double(max - min);
    const uint64_t t0 = samples.front().time;
    auto point = [&](const PcapStats& s, uint64_t value) {
        const double age = s.time >= t0 ? double(s.time - t0) : 0.0;
        const double x = std::min(right, age * size.width() / double(DevManager::kMaxSamples));
        return QPointF(x, bottom - double(value - min) * scale);
    };
    for (const PcapStats& s : samples) {
        out.sent.push_back(point(s, s.outOctets));
        out.received.push_back(point(s, s.inOctets));
    }
    return out;
}

void NetStatPlat::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(Qt::gray, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(0, height() / 2, width(), height() / 2);
    for (int k = 1; k < 8; ++k) painter.drawLine(k * (width() / 8), 0, k * (width() / 8), height());
    DevManager* port = ProtocolHandler::instance()->GetDev(m_desc);
    if (!port) return;
    const Curves c = curves(port->GetStats(), size());
    for (size_t i = 1; i < c.sent.size(); ++i) {
        painter.setPen(QPen(Qt::blue, 1));
        painter.drawLine(c.sent[i - 1], c.sent[i]);
        painter.setPen(QPen(Qt::green, 1));
        painter.drawLine(c.received[i - 1], c.received[i]);
    }
}

PortManagerWgt::PortManagerWgt(QWidget* parent) : DevCaptureDlg(tr("端口配置"), parent)
{
    // A window smaller than the rows need scrolls them instead of drawing one over another.
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* body = new QWidget(area);
    body->setObjectName(QStringLiteral("portPageBody"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(25, 25, 120, 0);
    // Tight rows leave the counters room at the window's first size.
    grid->setVerticalSpacing(3);
    const QString captions[] = {tr("描述:"), tr("名称:"), tr("版本:"), tr("LinkType:"), tr("LookBack:"),
                                tr("MTU:"), tr("带宽:"), tr("IP地址:"), tr("默认网关:"), tr("首选DNS:"),
                                tr("备用DNS:")};
    for (int row = 0; row < 11; ++row) {
        grid->addWidget(new QLabel(captions[row], this), row, 0);
        if (row == 4) {
            m_loopback = new QCheckBox(this);
            m_loopback->setEnabled(false);
            grid->addWidget(m_loopback, row, 1, 1, 1);
            continue;
        }
        m_values[row] = new QLabel(this);
        m_values[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(m_values[row], row, 1, 1, 9);
    }
    grid->addWidget(new SeparationLine(tr("网络状态"), 0.1f, QFrame::HLine, this), 12, 0, 1, 10);
    m_chart = new NetStatPlat(this);
    grid->addWidget(m_chart, 13, 0, 4, 10);
    grid->addWidget(new SeparationLine(tr("统计信息"), 0.1f, QFrame::HLine, this), 17, 0, 1, 10);
    m_stats = new QPlainTextEdit(this);
    m_stats->setReadOnly(true);
    m_stats->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->addWidget(m_stats, 18, 0, 12, 10);
    // The chart takes what the window gives beyond that.
    for (int row = 13; row < 17; ++row) grid->setRowStretch(row, 1);
    fitStatistics();
    area->setWidget(body);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &PortManagerWgt::timerUpdate);
}

QLabel* PortManagerWgt::valueLabel(Row row) const
{
    return m_values[row];
}

void PortManagerWgt::fitStatistics()
{
    // Its scroll bar is off: the box is as high as all its lines. A caption's line
    // is the tallest (the CJK font that stands in is taller than the widget's own).
    m_stats->ensurePolished();
    QTextLayout probe(tr("发送单播包个数:") + "0123456789", m_stats->font());
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(1e6);
    probe.endLayout();
    const qreal pitch = std::max(line.height(), qreal(m_stats->fontMetrics().lineSpacing()));
    const QMargins m = m_stats->contentsMargins();
    const int height = int(std::ceil(16 * pitch + 2 * m_stats->document()->documentMargin())) + m.top() +
                       m.bottom() + 2 * m_stats->frameWidth();
    if (m_stats->minimumHeight() != height || m_stats->maximumHeight() != height) m_stats->setFixedHeight(height);
}

void PortManagerWgt::setVisible(bool visible)
{
    if (visible) fitStatistics();
    DevCaptureDlg::setVisible(visible);
    if (visible)
        m_timer->start(1000);
    else
        m_timer->stop();
}

std::string PortManagerWgt::description() const
{
    if (!m_user) return std::string();
    const char* d = m_user->PortSet().description;
    return std::string(d, strnlen(d, sizeof m_user->PortSet().description));
}

void PortManagerWgt::clearLabels()
{
    for (QLabel* l : m_values)
        if (l) l->clear();
    m_loopback->setChecked(false);
}

void PortManagerWgt::showUser()
{
    emit showTree(nullptr);
    if (!m_user) return;
    const std::string desc = description();
    // Another port's facts must not stay on screen under this port.
    if (desc != m_shownPort) clearLabels();
    m_shownPort = desc;
    ProtocolHandler* ports = ProtocolHandler::instance();
    DevManager* port = ports->GetDev(desc);
    tPortFacts facts;
    if (!ports->GetLiveDevice(desc) || !port || !ports->GetPortFacts(desc, facts)) return;
    m_chart->setPort(desc);
    m_values[Name]->setText(QString::fromStdString(facts.name));
    m_values[Desc]->setText(QString::fromStdString(desc));
    m_values[Mtu]->setText(QString::number(facts.mtu));
    m_values[Speed]->setText(QString("%1Mbps").arg(ports->GetBrandWidth(desc)));
    m_values[LinkType]->setText(QString::fromStdString(port->GetLinkType()));
    m_values[Gateway]->setText(QString::fromStdString(facts.gateway));
    if (facts.dnsServers.size() > 0) m_values[Dns1]->setText(QString::fromStdString(facts.dnsServers[0]));
    if (facts.dnsServers.size() > 1) m_values[Dns2]->setText(QString::fromStdString(facts.dnsServers[1]));
    m_values[Version]->setText(QString::fromStdString(facts.captureLibrary));
    m_values[Address]->setText(QString::fromStdString(facts.address));
    m_loopback->setChecked(facts.loopback);
}

QString PortManagerWgt::setStyle(const QString& text, const QString& colour)
{
    if (colour.isEmpty()) return text;
    return "<span style='color:" + colour + "'>" + text + "</span>";
}

QStringList PortManagerWgt::counterLines(const tDevStat& stat)
{
    struct Counter {
        const char* caption;
        uint64_t value;
        tDevStat::Counter bit;
        bool sent;
    } const counters[] = {
        {"发送单播包个数:", stat.outUcastPkts, tDevStat::kOutUcast, true},
        {"接收单播包个数:", stat.inUcastPkts, tDevStat::kInUcast, false},
        {"发送广播包个数:", stat.outNUcastPkts, tDevStat::kOutNUcast, true},
        {"接收广播包个数:", stat.inNUcastPkts, tDevStat::kInNUcast, false},
        {"发送错误包个数:", stat.outErrors, tDevStat::kOutErrors, true},
        {"接收错误包个数:", stat.inErrors, tDevStat::kInErrors, false},
        {"发送丢失包个数:", stat.outDiscards, tDevStat::kOutDiscards, true},
        {"接收丢失包个数:", stat.inDiscards, tDevStat::kInDiscards, false},
    };
    QStringList lines;
    for (const Counter& c : counters) {
        lines << setStyle(tr(c.caption), "gray");
        const QString value = stat.known(c.bit) ? QString::number(c.value) : QStringLiteral("—");
        lines << setStyle(value, c.sent ? "blue" : "green");
    }
    return lines;
}

void PortManagerWgt::timerUpdate()
{
    m_stats->clear();
    if (!m_user) return;
    const std::string desc = description();
    ProtocolHandler* ports = ProtocolHandler::instance();
    if (!ports->GetLiveDevice(desc)) return;
    tDevStat stat;
    if (!ports->GetStatistics(desc, stat)) stat.unknown = ~0u;
    m_chart->update();
    for (const QString& line : counterLines(stat)) m_stats->appendHtml("<p>" + line + "</p>");
}
