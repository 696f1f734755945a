#include "ui/config/devpacketset.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/config/recordvariant.h"

DevPacketSet::DevPacketSet(QWidget* parent) : DevSetWidget(2, parent, false)
{
    auto* box = new QVBoxLayout(this);
    auto* upperBox = new QGroupBox(tr("上层"), this);
    auto* upperLayout = new QVBoxLayout(upperBox);
    m_upper = new QButtonGroup(this);
    m_upper->setExclusive(true);
    const QString names[4] = {tr("无"), "IPv4", "IPv6", tr("IPv4及IPv6")};
    for (int id = 0; id < 4; ++id) {
        auto* b = new QRadioButton(names[id], upperBox);
        upperLayout->addWidget(b, 1);
        m_upper->addButton(b, id);
        b->setEnabled(id < 2);
    }
    m_upper->button(1)->setChecked(true);
    box->addWidget(upperBox, 0);

    auto* lowerBox = new QGroupBox(tr("下层"), this);
    auto* lowerLayout = new QVBoxLayout(lowerBox);
    m_lower = new QCheckBox("Etherent", lowerBox);
    m_lower->setChecked(true);
    m_lower->setEnabled(false);
    lowerLayout->addWidget(m_lower, 1);
    lowerLayout->addStretch();
    box->addWidget(lowerBox, 0);
    box->addStretch();
}

void DevPacketSet::setData(const QVariant& var)
{
    const tPacketSet rec = recordFromVariant<tPacketSet>(var);
    for (int id = 0; id < 2; ++id) {
        m_upper->button(id)->setEnabled(id == rec.upper);
        if (id == rec.upper)
            m_upper->button(id)->setChecked(true);
    }
    if (QAbstractButton* b = m_upper->button(rec.upper))
        b->setChecked(true);
    if (rec.lower == 1)
        m_lower->setChecked(true);
}

QVariant DevPacketSet::resultData()
{
    tPacketSet rec;
    rec.upper = m_upper->checkedId();
    rec.lower = m_lower->isChecked() ? 1 : 0;
    return QVariant::fromValue(rec);
}
