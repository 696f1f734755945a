#include "ui/config/numberedit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

NumberEdit::NumberEdit(const QString& field, qint64 minimum, qint64 maximum, QWidget* parent)
    : QLineEdit(parent), m_field(field), m_min(minimum), m_max(maximum)
{
    // ASCII digits only: a validator that accepts "-", "+" or blanks would let them
    // through as intermediate text.
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
}

void NumberEdit::setRange(qint64 minimum, qint64 maximum)
{
    m_min = minimum;
    m_max = maximum;
}

void NumberEdit::setValue(qint64 value)
{
    const QString text = QString::number(value);
    setText(text);
    m_kept = value > m_max ? text : QString();
}

qint64 NumberEdit::value() const
{
    bool ok = false;
    const qint64 v = text().toLongLong(&ok, 10);
    return ok ? v : 0;
}

QString NumberEdit::rangeMessage() const
{
    return tr("%1 必须是 %2 到 %3 之间的整数").arg(m_field).arg(m_min).arg(m_max);
}

bool NumberEdit::check(QString& err) const
{
    const QString t = text();
    if (!m_kept.isEmpty() && t == m_kept)
        return true;
    bool ok = !t.isEmpty();
    for (QChar c : t)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qint64 v = ok ? t.toLongLong(&ok, 10) : 0;
    if (ok && v >= m_min && v <= m_max)
        return true;
    err = rangeMessage();
    return false;
}
