#include "ui/main/supportprotodlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/navlistview.h"

SupportProtoDlg::SupportProtoDlg(QWidget* parent) : QDialog(parent), m_view(new NavListView)
{
    setFixedSize(540, 420);
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    const char* const names[3] = {"Multicast", "Access", "Others"};
    for (int g = 0; g < 3; ++g) {
        m_groups[g] = new QCheckBox(QString::fromLatin1(names[g]));
        row->addWidget(m_groups[g], 1);
    }
    outer->addLayout(row);
    outer->addWidget(m_view, 20);
    outer->addStretch();

    m_model.setMode(1);
    m_view->setModel(&m_model);
    for (int g = 0; g < 3; ++g) {
        m_groups[g]->setChecked(true);
        m_groups[g]->setEnabled(false);
        m_model.setChecked(g, m_groups[g]->isChecked());
    }
    m_model.updateModel(true);
    m_view->setColumnWidth(0, 350);
    m_view->setColumnWidth(1, 100);
    m_view->expandToDepth(0);
}
