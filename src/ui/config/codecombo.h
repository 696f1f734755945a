#pragma once
// A non-editable combo of codes built from a value -> name table: items read
// "0x%1 (%2)" (hexadecimal, a fixed number of digits), "%1 (%2)" (decimal) or the bare
// number when an entry has no name. It selects by value, never by text or position. A
// value outside the table is shown as one extra item and returned unchanged, so a
// record's code the list does not know is kept.

#include <QComboBox>
#include <QString>
#include <QVector>

class CodeCombo : public QComboBox {
    Q_OBJECT
public:
    // Hex: "0x" and the digits; HexDigits: the digits alone.
    enum Format { Hex, HexDigits, Decimal };
    struct Code {
        unsigned value;
        QString name;
    };

    // digits: hexadecimal digits (zero-filled), or the decimal field width (blank-filled).
    CodeCombo(Format format, int digits, QWidget* parent = nullptr);
    CodeCombo(Format format, int digits, const QVector<Code>& codes, QWidget* parent = nullptr);

    void addCode(unsigned value, const QString& name = QString());
    // An item that stands for no code of its own (e.g. "Custom (>1024)").
    void addSpecial(const QString& text, unsigned value);
    QString codeText(unsigned value, const QString& name = QString()) const;

    // Selects the listed item of the value, or shows the value as the extra item.
    void setValue(unsigned value);
    // The current item's value (0 when there is none).
    unsigned value() const;
    int indexOfValue(unsigned value) const;
    // The extra item's index, or -1.
    int extraIndex() const;

private:
    Format m_format;
    int m_digits;
};
