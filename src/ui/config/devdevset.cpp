#include "ui/config/devdevset.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"

DevDevSet::DevDevSet(QWidget* parent) : DevSetWidget(3, parent, false)
{
    auto* box = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("策略配置"), this);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setAlignment(Qt::AlignLeft);

    int row = 0;
    auto addRow = [&](const QString& label, const QString& field, qint64 lo, qint64 hi,
                      const QString& initial, const QString& unit) {
        auto* edit = new NumberEdit(field, lo, hi, group);
        edit->setText(initial);
        grid->addWidget(new QLabel(label, group), row, 0, 1, 1);
        grid->addWidget(edit, row, 1, 1, 2);
        if (!unit.isEmpty())
            grid->addWidget(new QLabel(unit, group), row, 3);
        ++row;
        return edit;
    };
    // Created top to bottom: the input check reports the topmost bad field first.
    m_send = addRow(tr("发送间隔:"), tr("发送间隔"), 0, 100000, "1000", tr("毫秒"));
    m_timeout = addRow(tr("超时时间:"), tr("超时时间"), 0, 100000000, "1000", tr("毫秒"));
    m_attempts = addRow(tr("重试次数:"), tr("重试次数"), 0, 100000, "3", tr("次"));
    m_users = addRow(tr("用户数:"), tr("用户数"), 1, 999, "1", QString());
    m_atOnce = addRow(tr("并发用户数:"), tr("并发用户数"), 1, 30, "1", QString());

    m_loop = new QComboBox(group);
    m_loop->addItems({tr("第一次成功"), tr("第一次失败"), tr("最大次数限制"), tr("无限循环")});
    grid->addWidget(new QLabel(tr("停止条件:"), group), row, 0, 1, 1);
    grid->addWidget(m_loop, row, 1, 1, 2);
    grid->setRowStretch(6, 6);
    grid->setColumnStretch(6, 2);

    box->addWidget(group, 7);
    box->addStretch();
}

void DevDevSet::setData(const QVariant& var)
{
    m_shown = recordFromVariant<tDevSet>(var);
    m_send->setValue(m_shown.send_inval);
    m_attempts->setValue(m_shown.max_time);
    m_users->setValue(m_shown.user_count);
    m_atOnce->setValue(m_shown.couser_count);
    m_timeout->setValue(m_shown.timeout);
    // A stop condition outside the list stays as it came (the combo shows none).
    m_loop->setCurrentIndex(m_shown.usloop >= 0 && m_shown.usloop < m_loop->count() ? m_shown.usloop
                                                                                   : -1);
}

QVariant DevDevSet::resultData()
{
    tDevSet rec = m_shown;
    rec.send_inval = int(m_send->value());
    rec.max_time = int(m_attempts->value());
    rec.user_count = int(m_users->value());
    rec.couser_count = int(m_atOnce->value());
    rec.timeout = int(m_timeout->value());
    if (m_loop->currentIndex() >= 0)
        rec.usloop = m_loop->currentIndex();
    return QVariant::fromValue(rec);
}
