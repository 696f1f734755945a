#include "ui/config/steprow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QStandardItemModel>

#include <arpa/inet.h>
#include <climits>

#include "records/ipaddr.h"
#include "records/macaddr.h"
#include "records/stepvalue.h"
#include "ui/config/addressedit.h"
#include "ui/config/numberedit.h"

namespace {

// A MAC steps in its last four bytes (the record never carries into the first two).
qint64 macLow(const unsigned char* mac)
{
    return (qint64(mac[2]) << 24) | (qint64(mac[3]) << 16) | (qint64(mac[4]) << 8) | mac[5];
}

}  // namespace

StepRow::StepRow(const QString& field, Kind kind, QWidget* panel) : QObject(panel), m_field(field), m_kind(kind)
{
    if (kind == Integer) {
        m_number = new NumberEdit(field, m_min, m_max, panel);
        m_number->setKeepUntouched(true);
    } else {
        m_address = new AddressEdit(field, kind == IPv4 ? AddressEdit::IPv4 : AddressEdit::Mac, panel);
    }
    m_mode = new QComboBox(panel);
    m_mode->addItems({tr("固定"), tr("递增"), tr("递减")});
    m_stepLabel = new QLabel(tr("步进数:"), panel);
    m_stepLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_step = new NumberEdit(field + tr(" 的步进数"), 0, INT_MAX, panel);
    m_step->setKeepUntouched(true);
    m_countLabel = new QLabel(tr("循环数:"), panel);
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_count = new NumberEdit(field + tr(" 的循环数"), 1, INT_MAX, panel);
    m_count->setKeepUntouched(true);
    m_step->setText("0");
    m_count->setText("1");
    m_note = new QLabel(panel);
    m_note->setStyleSheet("color:gray;");
    m_note->hide();
    connect(m_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { updateEnabled(); });
    updateEnabled();
}

void StepRow::setRange(qint64 minimum, qint64 maximum, bool wraps)
{
    m_min = minimum;
    m_max = maximum;
    m_wraps = wraps;
    if (m_number)
        m_number->setRange(minimum, maximum);
}

void StepRow::setStepLimits(qint64 maxStep, qint64 maxCount)
{
    m_step->setRange(0, maxStep);
    m_count->setRange(1, maxCount);
}

QLineEdit* StepRow::valueEdit() const
{
    return m_number ? static_cast<QLineEdit*>(m_number) : static_cast<QLineEdit*>(m_address);
}

void StepRow::place(QGridLayout* grid, int row, int valueCol, int valueSpan, int modeCol)
{
    grid->addWidget(valueEdit(), row, valueCol, 1, valueSpan);
    grid->addWidget(m_mode, row, modeCol);
    grid->addWidget(m_stepLabel, row, modeCol + 1);
    grid->addWidget(m_step, row, modeCol + 2);
    grid->addWidget(m_countLabel, row, modeCol + 3);
    grid->addWidget(m_count, row, modeCol + 4);
}

void StepRow::setRowEnabled(bool on)
{
    m_enabled = on;
    updateEnabled();
}

void StepRow::updateEnabled()
{
    valueEdit()->setEnabled(m_enabled);
    m_mode->setEnabled(m_enabled);
    const bool stepping = m_enabled && m_mode->currentIndex() != 0;
    m_step->setEnabled(stepping);
    m_count->setEnabled(stepping && !m_spread);
}

QString StepRow::valueText(qint64 value) const
{
    if (m_kind == IPv4)
        return QStringLiteral("%1.%2.%3.%4")
            .arg((value >> 24) & 0xFF)
            .arg((value >> 16) & 0xFF)
            .arg((value >> 8) & 0xFF)
            .arg(value & 0xFF);
    return QString::number(value);
}

bool StepRow::readable() const
{
    QString err;
    QWidget* focus = nullptr;
    const FieldCheck* value = m_number ? static_cast<const FieldCheck*>(m_number)
                                       : static_cast<const FieldCheck*>(m_address);
    return value->checkField(err, focus) && (m_mode->currentIndex() == 0 || m_step->checkField(err, focus));
}

void StepRow::setSpread(int users, const tIpAddr& sent)
{
    spreadOver(users, qint64(ntohl(sent.addr_int())), sent.step, sent.count);
}

void StepRow::setSpread(int users, const tIntGroup& sent)
{
    spreadOver(users, qint64(sent.value), sent.step, sent.count);
}

void StepRow::spreadOver(int users, qint64 base, int step, int count)
{
    m_spread = users > 1 && step != 0 && count > 1;
    auto* items = qobject_cast<QStandardItemModel*>(m_mode->model());
    if (QStandardItem* fixed = items ? items->item(0) : nullptr) {
        fixed->setEnabled(!m_spread);
        fixed->setToolTip(m_spread ? tr("多个用户时每个用户的%1各不相同").arg(m_field) : QString());
    }
    if (m_spread) {
        // What the record sends is what the row says: stepping, by the record's count.
        if (m_mode->currentIndex() == 0) {
            m_mode->setCurrentIndex(step > 0 ? 1 : 2);
            m_step->setText(QString::number(qAbs(qint64(step))));
        }
        if (m_count->text() != QString::number(count))
            m_count->setText(QString::number(count));
        // Users past the record's count start over from the first value.
        const QString pattern = count < users ? tr("%1个用户: %2在 %3 至 %4 间循环") : tr("%1个用户: %2为 %3 至 %4");
        m_note->setText(pattern.arg(users)
                            .arg(m_field)
                            .arg(valueText(base))
                            .arg(valueText(base + qint64(step) * (count - 1))));
    }
    m_note->setVisible(m_spread);
    updateEnabled();
}

void StepRow::showStep(int step, int count, qint64 base)
{
    m_shownBase = base;
    m_shownMode = step == 0 ? 0 : (step > 0 ? 1 : 2);
    m_step->setValue(qAbs(qint64(step)));
    m_count->setValue(count);
    m_mode->setCurrentIndex(m_shownMode);
    updateEnabled();
}

void StepRow::setValue(const tIntGroup& v)
{
    if (m_number)
        m_number->setValue(v.value);
    showStep(v.step, v.count, v.value);
}

void StepRow::setValue(const tShortGroup& v)
{
    if (m_number)
        m_number->setValue(v.value);
    showStep(v.step, v.count, v.value);
}

void StepRow::setValue(const tIpAddr& v)
{
    if (m_address)
        m_address->setAddress(QString::fromStdString(v.text()));
    showStep(v.step, v.count, ntohl(v.addr_int()));
}

void StepRow::setValue(const tMacAddr& v)
{
    if (m_address)
        m_address->setAddress(QString::fromStdString(v.addr(0)));
    showStep(v.step, v.count, macLow(v.mac));
}

qint64 StepRow::typedStep() const
{
    switch (m_mode->currentIndex()) {
    case 1: return m_step->value();
    case 2: return -m_step->value();
    default: return 0;
    }
}

void StepRow::applyStep(tStepValue& v) const
{
    if (m_mode->currentIndex() != m_shownMode || !m_step->untouched())
        v.step = int(qBound<qint64>(INT_MIN, typedStep(), INT_MAX));
    if (!m_count->untouched())
        v.count = int(qBound<qint64>(0, m_count->value(), INT_MAX));
}

void StepRow::apply(tIntGroup& v) const
{
    if (m_number && !m_number->untouched())
        v.value = unsigned(m_number->value());
    applyStep(v);
}

void StepRow::apply(tShortGroup& v) const
{
    if (m_number && !m_number->untouched())
        v.value = static_cast<unsigned short>(m_number->value());
    applyStep(v);
}

void StepRow::apply(tIpAddr& v) const
{
    if (m_address && !m_address->untouched())
        v.setText(m_address->normalized().toUtf8().constData());
    applyStep(v);
}

void StepRow::apply(tMacAddr& v) const
{
    uint8_t six[6];
    if (m_address && !m_address->untouched() && m_address->mac(six))
        v = tMacAddr(six, v.step, v.count);
    applyStep(v);
}

bool StepRow::touched() const
{
    const bool valueSame = m_number ? m_number->untouched() : m_address->untouched();
    return !valueSame || m_mode->currentIndex() != m_shownMode || !m_step->untouched() ||
           !m_count->untouched();
}

bool StepRow::base(qint64& out) const
{
    if (m_number) {
        out = m_number->untouched() ? m_shownBase : m_number->value();
        return true;
    }
    if (m_address->untouched()) {
        out = m_shownBase;
        return true;
    }
    if (m_kind == IPv4) {
        uint32_t a = 0;
        if (!m_address->ipv4(a))
            return false;
        out = a;
        return true;
    }
    uint8_t six[6];
    if (!m_address->mac(six))
        return false;
    out = macLow(six);
    return true;
}

bool StepRow::checkField(QString& err, QWidget*& focus) const
{
    if (!m_enabled)
        return true;
    const FieldCheck* value = m_number ? static_cast<const FieldCheck*>(m_number)
                                       : static_cast<const FieldCheck*>(m_address);
    if (!value->checkField(err, focus))
        return false;
    if (m_mode->currentIndex() == 0 || !touched())
        return true;
    if (!m_step->checkField(err, focus) || !m_count->checkField(err, focus))
        return false;
    const qint64 count = m_count->value();
    if (count < 1) {
        focus = m_count;
        err = tr("%1: 递增或递减时循环数不能为 0").arg(m_field);
        return false;
    }
    const qint64 step = typedStep();
    if (step < INT_MIN || step > INT_MAX) {
        focus = m_step;
        err = tr("%1: 步进数 %2 超出范围").arg(m_field).arg(m_step->value());
        return false;
    }
    qint64 first = 0;
    if (m_wraps || !base(first))
        return true;
    const qint64 lo = m_kind == Integer ? m_min : 0;
    const qint64 hi = m_kind == Integer ? m_max : 0xFFFFFFFFLL;
    const qint64 last = first + step * (count - 1);
    if (last >= lo && last <= hi)
        return true;
    focus = m_step;
    if (m_kind == Integer)
        err = tr("%1: 最后一个用户的值 %2 超出 %3 到 %4 的范围").arg(m_field).arg(last).arg(lo).arg(hi);
    else
        err = tr("%1: 最后一个用户的地址超出了地址范围, 请减小步进数或循环数").arg(m_field);
    return false;
}
