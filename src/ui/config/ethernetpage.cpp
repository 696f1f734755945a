#include "ui/config/ethernetpage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/kit/separationline.h"

namespace {

QVector<CodeCombo::Code> etherTypes()
{
    size_t n = 0;
    const tEthernetSet::TypeName* names = tEthernetSet::typeNames(n);
    QVector<CodeCombo::Code> codes;
    for (size_t i = 0; i < n; ++i)
        codes.push_back({names[i].type, QString::fromUtf8(names[i].name)});
    return codes;
}

const QVector<CodeCombo::Code> kPriorities = {
    {0, "Best Effort"},      {1, "Background"},   {2, "Spare"},       {3, "Excellent Effort"},
    {4, "Controled load"},   {5, "Video,<100ms"}, {6, "Voice,<10ms"}, {7, "Network Control"},
};

}  // namespace

EtherentSet::EtherentSet(QWidget* parent) : DevSetWidget(5, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    // Rows of 30 pixels (setScrollLayout) leave no room for wide margins and gaps.
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    grid->addWidget(new SeparationLine("MAC", 0.1f, QFrame::HLine, panel), 0, 0, 1, 10);

    m_dst = new StepRow(tr("目的MAC"), StepRow::Mac, panel);
    m_src = new StepRow(tr("源MAC"), StepRow::Mac, panel);
    grid->addWidget(new QLabel(tr("目的MAC:"), panel), 1, 0);
    m_dst->place(grid, 1, 1, 3, 4);
    grid->addWidget(new QLabel(tr("源MAC:"), panel), 2, 0);
    m_src->place(grid, 2, 1, 3, 4);
    for (StepRow* row : {m_dst, m_src})
        row->setStepLimits(256, 256);

    grid->addWidget(new SeparationLine("Tag", 0.1f, QFrame::HLine, panel), 3, 0, 1, 10);
    m_vlan = new QButtonGroup(this);
    m_vlan->setExclusive(true);
    const QString choices[] = {tr("不带VLAN"), tr("带单层VLAN"), tr("带双层VLAN")};
    // In a row of their own: as cells of the first columns they would widen the columns
    // under them until the count edits and the CFI combo no longer fit the page.
    auto* choiceRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(choices[i], panel);
        m_vlan->addButton(b, i);
        choiceRow->addWidget(b);
    }
    choiceRow->addStretch(1);
    grid->addLayout(choiceRow, 4, 0, 1, 9);

    for (int t = 0; t < 2; ++t) {
        const int r = 5 + 3 * t;
        auto* title = new QLabel(t == 0 ? "P-Vlan" : "C-Vlan", panel);
        title->setStyleSheet("font:bold;");
        grid->addWidget(title, r, 0);
        m_tag[t] = makeTag(t == 0 ? "P-Vlan" : "C-Vlan");
        grid->addWidget(new QLabel("Type:", panel), r + 1, 0);
        grid->addWidget(m_tag[t].tpid, r + 1, 1, 1, 2);
        grid->addWidget(new QLabel("Pri:", panel), r + 1, 3);
        grid->addWidget(m_tag[t].priority, r + 1, 4, 1, 2);
        grid->addWidget(new QLabel("CFI:", panel), r + 1, 6);
        grid->addWidget(m_tag[t].cfi, r + 1, 7, 1, 2);
        grid->addWidget(new QLabel(t == 0 ? "Vlan" : "Vlan:", panel), r + 2, 0);
        m_tag[t].id->place(grid, r + 2, 1, t == 0 ? 2 : 1, 4);
    }

    grid->addWidget(new QLabel(tr("更多Vlans(Hex):"), panel), 11, 0, 1, 2);
    m_extra = new NumberEdit(tr("更多Vlans"), 0, 0xFFFFFFFFLL, panel);
    m_extra->setBase(16);
    m_extra->setValue(0);
    grid->addWidget(m_extra, 11, 2, 1, 7);

    grid->addWidget(new SeparationLine("TYPE", 0.1f, QFrame::HLine, panel), 12, 0, 1, 10);
    grid->addWidget(new QLabel("Type:", panel), 13, 0);
    m_type = new CodeCombo(CodeCombo::Hex, 4, etherTypes(), panel);
    grid->addWidget(m_type, 13, 1, 1, 8);
    m_fcs = new QCheckBox(tr("结尾增加FCS"), panel);
    m_fcs->setEnabled(false);
    grid->addWidget(m_fcs, 14, 0, 1, 2);

    connect(m_vlan, &QButtonGroup::idClicked, this, &EtherentSet::onVlanChecked);
    setScrollLayout(grid, 15);
    setData(QVariant());
}

EtherentSet::Tag EtherentSet::makeTag(const QString& name)
{
    QWidget* panel = innerPanel();
    Tag t;
    t.tpid = new CodeCombo(CodeCombo::Hex, 4, {{0x8100, ""}, {0x88a8, ""}, {0x9100, ""}, {0x9200, ""}}, panel);
    t.priority = new CodeCombo(CodeCombo::Decimal, 0, kPriorities, panel);
    t.cfi = new CodeCombo(CodeCombo::Decimal, 0, {{0, "Canonical"}, {1, "Non-Canonical"}}, panel);
    t.id = new StepRow(name + " Vlan ID", StepRow::Integer, panel);
    t.id->setRange(0, 4095);
    t.id->setStepLimits(4095, 4096);
    return t;
}

void EtherentSet::onVlanChecked(int index)
{
    for (int t = 0; t < 2; ++t) {
        const bool on = t == 0 ? index > 0 : index == 2;
        m_tag[t].tpid->setEnabled(on);
        m_tag[t].priority->setEnabled(on);
        m_tag[t].cfi->setEnabled(on);
        m_tag[t].id->setRowEnabled(on);
    }
}

void EtherentSet::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tEthernetSet>(var);
    m_dst->setValue(m_rec.dst);
    m_src->setValue(m_rec.src);
    onVlanChecked(m_rec.vlan_count);
    // A count no button stands for checks none and is kept.
    m_vlan->setExclusive(false);
    for (QAbstractButton* b : m_vlan->buttons())
        b->setChecked(m_vlan->id(b) == m_rec.vlan_count);
    m_vlan->setExclusive(true);
    for (int t = 0; t < 2; ++t) {
        m_tag[t].tpid->setValue(m_rec.vlan[t].tpid);
        m_tag[t].priority->setValue(m_rec.vlan[t].priority);
        m_tag[t].cfi->setValue(m_rec.vlan[t].dei);
        m_tag[t].id->setValue(m_rec.vlan[t].id);
    }
    m_extra->setValue(quint32(m_rec.vlan_extra));
    m_type->setValue(m_rec.ether_type);
    m_fcs->setChecked(m_rec.fcs != 0);
}

QVariant EtherentSet::resultData()
{
    tEthernetSet rec = m_rec;
    m_dst->apply(rec.dst);
    m_src->apply(rec.src);
    if (m_vlan->checkedId() >= 0)
        rec.setVlan(m_vlan->checkedId());
    for (int t = 0; t < 2; ++t) {
        rec.vlan[t].tpid = static_cast<unsigned short>(m_tag[t].tpid->value());
        rec.vlan[t].priority = static_cast<unsigned char>(m_tag[t].priority->value());
        rec.vlan[t].dei = static_cast<unsigned char>(m_tag[t].cfi->value());
        m_tag[t].id->apply(rec.vlan[t].id);
    }
    if (!m_extra->untouched())
        rec.vlan_extra = int(quint32(m_extra->value()));
    rec.ether_type = static_cast<unsigned short>(m_type->value());
    return QVariant::fromValue(rec);
}

void registerEthernetPage()
{
    registerLayerPage(5, [](QWidget* parent) { return new EtherentSet(parent); });
}
