#include "ui/config/numberedit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

QRegularExpression digitsOf(int base)
{
    // ASCII digits only: a validator that accepts "-", "+" or blanks would let them
    // through as intermediate text.
    return QRegularExpression(base == 16 ? "[0-9a-fA-F]*" : "[0-9]*");
}

}  // namespace

NumberEdit::NumberEdit(const QString& field, qint64 minimum, qint64 maximum, QWidget* parent)
    : QLineEdit(parent), m_field(field), m_min(minimum), m_max(maximum)
{
    setValidator(new QRegularExpressionValidator(digitsOf(10), this));
}

void NumberEdit::setBase(int base)
{
    m_base = base == 16 ? 16 : 10;
    delete validator();
    setValidator(new QRegularExpressionValidator(digitsOf(m_base), this));
}

void NumberEdit::setRange(qint64 minimum, qint64 maximum)
{
    m_min = minimum;
    m_max = maximum;
}

void NumberEdit::setValue(qint64 value)
{
    const QString text = QString::number(value, m_base);
    setText(text);
    m_shownText = text;
    m_shown = true;
    m_kept = value > m_max || (m_keepAll && value < m_min) ? text : QString();
}

qint64 NumberEdit::value() const
{
    bool ok = false;
    const qint64 v = text().toLongLong(&ok, m_base);
    return ok ? v : 0;
}

QString NumberEdit::rangeMessage() const
{
    if (m_base == 16)
        return tr("%1 必须是 %2 到 %3 之间的十六进制数")
            .arg(m_field, QString::number(m_min, 16), QString::number(m_max, 16));
    return tr("%1 必须是 %2 到 %3 之间的整数").arg(m_field).arg(m_min).arg(m_max);
}

bool NumberEdit::check(QString& err) const
{
    const QString t = text();
    if (!m_kept.isEmpty() && t == m_kept)
        return true;
    bool ok = !t.isEmpty() && digitsOf(m_base).match(t).capturedLength() == t.size();
    const qint64 v = ok ? t.toLongLong(&ok, m_base) : 0;
    if (ok && v >= m_min && v <= m_max)
        return true;
    err = rangeMessage();
    return false;
}

bool NumberEdit::checkField(QString& err, QWidget*& focus) const
{
    focus = const_cast<NumberEdit*>(this);
    return check(err);
}
