#pragma once
// A number typed into a page: digits only (decimal, or hexadecimal after setBase(16)),
// a range and the field's name for the message. The range is checked when the page is
// left or confirmed (check), not while typing, so the operator can pass through
// intermediate text. A value set from a project file above the range is kept as long
// as the operator leaves the field alone; with keepUntouched, one below it as well.

#include <QLineEdit>
#include <QString>

#include "ui/config/fieldcheck.h"

class NumberEdit : public QLineEdit, public FieldCheck {
    Q_OBJECT
public:
    NumberEdit(const QString& field, qint64 minimum, qint64 maximum, QWidget* parent = nullptr);

    // 10 or 16; hexadecimal is shown in lower case without a prefix.
    void setBase(int base);
    int base() const { return m_base; }
    // Any value that setValue showed outside the range passes while untouched.
    void setKeepUntouched(bool keep) { m_keepAll = keep; }
    // True while the text is what setValue showed.
    bool untouched() const { return m_shown && text() == m_shownText; }

    void setRange(qint64 minimum, qint64 maximum);
    qint64 minimum() const { return m_min; }
    qint64 maximum() const { return m_max; }
    QString fieldName() const { return m_field; }

    // Shows the value as set, whatever the range.
    void setValue(qint64 value);
    // The typed value; 0 when the text holds none.
    qint64 value() const;
    // True when the text is a number within the range, or the untouched value of
    // setValue above it. Otherwise err names the field and its range.
    bool check(QString& err) const;
    QString rangeMessage() const;
    bool checkField(QString& err, QWidget*& focus) const override;

private:
    QString m_field;
    qint64 m_min;
    qint64 m_max;
    QString m_kept;  // the text setValue showed for a value above the range
    QString m_shownText;
    bool m_shown = false;
    bool m_keepAll = false;
    int m_base = 10;
};
