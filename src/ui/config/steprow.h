#pragma once
// One value that steps from user to user: a value edit, a mode combo ("固定", "递增",
// "递减"), "步进数:" and "循环数:". The step and count edits are enabled only while
// the row is and its mode is not 0. setValue shows |step| (in 64 bits: a file may hold
// INT_MIN) and picks the mode by the step's sign; apply writes back only what the
// operator changed, keeping the typed count in every mode, so an untouched row leaves
// its record's value exactly as it was. The check refuses a changed row that steps
// with count 0, or whose last user's value leaves the field's range where a wrap
// would put a wrong value on the wire (identifiers and sequence numbers may wrap).

#include <QObject>
#include <QString>

#include "ui/config/fieldcheck.h"

class AddressEdit;
class NumberEdit;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class tIntGroup;
class tIpAddr;
class tMacAddr;
class tShortGroup;
class tStepValue;

class StepRow : public QObject, public FieldCheck {
    Q_OBJECT
public:
    enum Kind { Integer, IPv4, Mac };

    // The widgets are made as children of panel, in row order.
    StepRow(const QString& field, Kind kind, QWidget* panel);

    // Integer rows: the field's wire range; wraps when passing its end is harmless.
    void setRange(qint64 minimum, qint64 maximum, bool wraps = false);
    // The largest step and count the operator may type.
    void setStepLimits(qint64 maxStep, qint64 maxCount);

    QString fieldName() const { return m_field; }
    Kind kind() const { return m_kind; }
    QLineEdit* valueEdit() const;
    NumberEdit* numberEdit() const { return m_number; }
    AddressEdit* addressEdit() const { return m_address; }
    QComboBox* modeCombo() const { return m_mode; }
    QLabel* stepLabel() const { return m_stepLabel; }
    NumberEdit* stepEdit() const { return m_step; }
    QLabel* countLabel() const { return m_countLabel; }
    NumberEdit* countEdit() const { return m_count; }

    // The value edit at (row, valueCol) over valueSpan columns, the mode combo at
    // modeCol, then "步进数:", the step edit, "循环数:" and the count edit. The
    // note is not placed.
    void place(QGridLayout* grid, int row, int valueCol, int valueSpan, int modeCol);
    void setRowEnabled(bool on);
    bool rowEnabled() const { return m_enabled; }

    // The record's own rule for many users steps this value whatever is chosen:
    // given `users` and the value as the record will send it, 固定 cannot be
    // chosen, the count is the record's, and the note says which values the
    // users send. A value that does not step (fewer than two users) gives the
    // row back to the operator.
    void setSpread(int users, const tIpAddr& sent);
    void setSpread(int users, const tIntGroup& sent);
    bool spread() const { return m_spread; }
    // Whether the value and the step edits hold what they may carry (the stepping
    // itself is not checked).
    bool readable() const;
    // The note, placed by the page.
    QLabel* noteLabel() const { return m_note; }

    void setValue(const tIntGroup& v);
    void setValue(const tShortGroup& v);
    void setValue(const tIpAddr& v);
    void setValue(const tMacAddr& v);
    void apply(tIntGroup& v) const;
    void apply(tShortGroup& v) const;
    void apply(tIpAddr& v) const;
    void apply(tMacAddr& v) const;

    bool touched() const;
    // The step as the mode and the step edit give it, in 64 bits.
    qint64 typedStep() const;

    bool checkField(QString& err, QWidget*& focus) const override;

private:
    void showStep(int step, int count, qint64 base);
    void spreadOver(int users, qint64 base, int step, int count);
    QString valueText(qint64 value) const;
    void applyStep(tStepValue& v) const;
    void updateEnabled();
    // The base value the check steps from: the typed one, or the record's.
    bool base(qint64& out) const;

    QString m_field;
    Kind m_kind;
    NumberEdit* m_number = nullptr;
    AddressEdit* m_address = nullptr;
    QComboBox* m_mode;
    QLabel* m_stepLabel;
    NumberEdit* m_step;
    QLabel* m_countLabel;
    NumberEdit* m_count;
    QLabel* m_note;
    bool m_spread = false;
    qint64 m_min = 0;
    qint64 m_max = 0xFFFFFFFFLL;
    bool m_wraps = false;
    bool m_enabled = true;
    int m_shownMode = -1;
    qint64 m_shownBase = 0;
};
