#include "ui/config/autofield.h"

#include <QCheckBox>
#include <QGridLayout>

#include "ui/config/numberedit.h"

AutoField::AutoField(const QString& field, qint64 minimum, qint64 maximum, int base, QWidget* panel)
    : QObject(panel)
{
    m_edit = new NumberEdit(field, minimum, maximum, panel);
    m_edit->setBase(base);
    m_edit->setKeepUntouched(true);
    m_edit->setEnabled(false);
    m_box = new QCheckBox(tr("自动计算"), panel);
    m_box->setEnabled(false);
    connect(m_box, &QCheckBox::stateChanged, this,
            [this](int state) { m_edit->setEnabled(state != Qt::Checked); });
}

void AutoField::place(QGridLayout* grid, int row, int col, int span)
{
    grid->addWidget(m_edit, row, col, 1, span);
    grid->addWidget(m_box, row, col + span);
}

void AutoField::setData(qint64 value, bool automatic)
{
    m_value = value;
    m_edit->setValue(value);
    m_box->setChecked(automatic);
    m_edit->setEnabled(!automatic);
}

bool AutoField::valueTouched() const
{
    return !m_edit->untouched();
}

qint64 AutoField::value() const
{
    return valueTouched() ? m_edit->value() : m_value;
}

bool AutoField::isAuto() const
{
    return m_box->isChecked();
}
