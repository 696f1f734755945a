#pragma once
// A value the record may compute itself: a number edit and its "自动计算" box. The
// operator cannot change the box; its state decides whether the edit is enabled. The
// value and the flag come back as they came unless the operator edits the value.

#include <QObject>
#include <QString>

class NumberEdit;
class QCheckBox;
class QGridLayout;

class AutoField : public QObject {
    Q_OBJECT
public:
    // base 10 or 16 for the edit.
    AutoField(const QString& field, qint64 minimum, qint64 maximum, int base, QWidget* panel);

    NumberEdit* edit() const { return m_edit; }
    QCheckBox* box() const { return m_box; }
    // The edit at (row, col) over span columns, the box right after it.
    void place(QGridLayout* grid, int row, int col, int span = 1);

    void setData(qint64 value, bool automatic);
    // The shown value unless the operator typed another one.
    qint64 value() const;
    bool isAuto() const;
    bool valueTouched() const;

private:
    NumberEdit* m_edit;
    QCheckBox* m_box;
    qint64 m_value = 0;
};
