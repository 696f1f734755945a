#include "ui/config/codecombo.h"

namespace {

// Items of the table carry this role with true; the extra item carries false.
constexpr int kListedRole = Qt::UserRole + 1;

}  // namespace

CodeCombo::CodeCombo(Format format, int digits, QWidget* parent)
    : QComboBox(parent), m_format(format), m_digits(digits)
{
    setEditable(false);
}

CodeCombo::CodeCombo(Format format, int digits, const QVector<Code>& codes, QWidget* parent)
    : CodeCombo(format, digits, parent)
{
    for (const Code& c : codes)
        addCode(c.value, c.name);
}

QString CodeCombo::codeText(unsigned value, const QString& name) const
{
    QString number;
    if (m_format == Decimal)
        number = QString("%1").arg(value, m_digits, 10, QLatin1Char(' '));
    else
        number = QString(m_format == Hex ? "0x%1" : "%1").arg(value, m_digits, 16, QLatin1Char('0'));
    return name.isEmpty() ? number : QString("%1 (%2)").arg(number, name);
}

void CodeCombo::addCode(unsigned value, const QString& name)
{
    addItem(codeText(value, name), value);
    setItemData(count() - 1, true, kListedRole);
}

void CodeCombo::addSpecial(const QString& text, unsigned value)
{
    addItem(text, value);
    setItemData(count() - 1, true, kListedRole);
}

int CodeCombo::extraIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (!itemData(i, kListedRole).toBool())
            return i;
    return -1;
}

int CodeCombo::indexOfValue(unsigned value) const
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toUInt() == value)
            return i;
    return -1;
}

void CodeCombo::setValue(unsigned value)
{
    int i = indexOfValue(value);
    if (i < 0 || !itemData(i, kListedRole).toBool()) {
        const int extra = extraIndex();
        if (extra >= 0) {
            setItemText(extra, codeText(value));
            setItemData(extra, value);
            i = extra;
        } else {
            addItem(codeText(value), value);
            i = count() - 1;
            setItemData(i, false, kListedRole);
        }
    }
    setCurrentIndex(i);
}

unsigned CodeCombo::value() const
{
    return currentIndex() < 0 ? 0 : currentData().toUInt();
}
