#include "ui/config/devprotoset.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "ui/config/protoselectmodel.h"
#include "ui/config/recordvariant.h"
#include "ui/kit/navlistview.h"

DevProtoSet::DevProtoSet(QWidget* parent) : DevSetWidget(1, parent, false)
{
    auto* box = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    const char* names[3] = {"Multicast", "Access", "Others"};
    for (int g = 0; g < 3; ++g) {
        m_groups[g] = new QCheckBox(QString::fromLatin1(names[g]), this);
        m_groups[g]->setChecked(true);
        row->addWidget(m_groups[g], 1);
        connect(m_groups[g], &QCheckBox::stateChanged, this, &DevProtoSet::onAccessChanged);
    }
    box->addLayout(row, 1);

    m_model = new ProtoSelectModel(this);
    m_model->setMode(0);
    m_view = new NavListView(this);
    m_view->setModel(m_model);
    box->addWidget(m_view, 20);
    box->addStretch();
    rebuild();
}

void DevProtoSet::rebuild()
{
    for (int g = 0; g < 3; ++g)
        m_model->setChecked(g, m_groups[g]->isChecked());
    m_model->updateModel(true);
    m_view->expandToDepth(0);
    m_view->setColumnWidth(0, 350);
    m_view->setColumnWidth(1, 55);
}

void DevProtoSet::onAccessChanged(int)
{
    for (QCheckBox* b : m_groups)
        if (sender() == b) {
            rebuild();
            return;
        }
}

void DevProtoSet::setData(const QVariant& var)
{
    m_model->setProto(recordFromVariant<tProtoSet>(var).proto);
    rebuild();
}

QVariant DevProtoSet::resultData()
{
    tProtoSet rec;
    rec.proto = m_model->checkedProto();
    return QVariant::fromValue(rec);
}
