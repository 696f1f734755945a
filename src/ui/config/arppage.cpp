#include "ui/config/arppage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/kit/separationline.h"

namespace {

QLabel* rightLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

}  // namespace

ArpSet::ArpSet(QWidget* parent) : DevSetWidget(11, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    // Rows of 30 pixels (setScrollLayout) leave no room for wide margins and gaps.
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(tr("HW类型:"), panel), 0, 0);
    m_hwType = new CodeCombo(CodeCombo::Decimal, 0, {{1, "Ethernet"}}, panel);
    grid->addWidget(m_hwType, 0, 1, 1, 2);
    grid->addWidget(rightLabel(tr("HW长度:"), panel), 0, 4);
    m_hwLen = new NumberEdit(tr("HW长度"), 0, 64, panel);
    m_hwLen->setKeepUntouched(true);
    grid->addWidget(m_hwLen, 0, 5);
    grid->addWidget(new QLabel(tr("协议类型:"), panel), 1, 0);
    m_protoType = new CodeCombo(CodeCombo::Hex, 4, {{0x0800, "IP"}}, panel);
    grid->addWidget(m_protoType, 1, 1, 1, 2);
    grid->addWidget(rightLabel(tr("协议长度:"), panel), 1, 4);
    m_protoLen = new NumberEdit(tr("协议长度"), 0, 64, panel);
    m_protoLen->setKeepUntouched(true);
    grid->addWidget(m_protoLen, 1, 5);
    grid->addWidget(new QLabel(tr("操作类型:"), panel), 2, 0);
    m_opcode = new CodeCombo(CodeCombo::Decimal, 0, {{1, tr("请求")}, {2, tr("应答")}}, panel);
    grid->addWidget(m_opcode, 2, 2);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 3, 0, 1, 10);

    const QString labels[RowCount] = {tr("源IP"), tr("源MAC地址"), tr("目的IP"), tr("目的MAC地址")};
    for (int k = 0; k < RowCount; ++k) {
        grid->addWidget(new QLabel(labels[k], panel), 4 + 2 * k, 0);
        const bool ip = k == SenderIp || k == TargetIp;
        m_rows[k] = new StepRow(labels[k], ip ? StepRow::IPv4 : StepRow::Mac, panel);
        m_rows[k]->place(grid, 5 + 2 * k, 0, 2, 2);
        m_rows[k]->setStepLimits(65535, 65535);
    }
    StepRow* target = m_rows[TargetIp];
    grid->addWidget(target->noteLabel(), 4 + 2 * TargetIp, 2, 1, 8);
    connect(target->valueEdit(), &QLineEdit::textChanged, this, &ArpSet::showTargets);
    connect(target->modeCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ArpSet::showTargets);
    connect(target->stepEdit(), &QLineEdit::textChanged, this, &ArpSet::showTargets);
    setScrollLayout(grid, 12);
    setData(QVariant());
}

void ArpSet::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tARPSet>(var);
    m_hwType->setValue(m_rec.hw_type);
    m_protoType->setValue(m_rec.proto_type);
    m_hwLen->setValue(m_rec.hw_size);
    m_protoLen->setValue(m_rec.proto_size);
    m_opcode->setValue(m_rec.opcode);
    m_rows[SenderIp]->setValue(m_rec.sender_ip);
    m_rows[SenderMac]->setValue(m_rec.sender_mac);
    m_rows[TargetIp]->setValue(m_rec.target_ip);
    m_rows[TargetMac]->setValue(m_rec.target_mac);
    showTargets();
}

void ArpSet::setUserCount(int users)
{
    m_users = users;
    showTargets();
}

void ArpSet::showTargets()
{
    StepRow* target = m_rows[TargetIp];
    if (!target->readable())
        return;  // the check names what is wrong when the page is left
    target->setSpread(m_users, recordAsSent<tARPSet>(resultData(), m_users).target_ip);
}

QVariant ArpSet::resultData()
{
    tARPSet rec = m_rec;
    rec.hw_type = static_cast<unsigned char>(m_hwType->value());
    rec.proto_type = static_cast<unsigned short>(m_protoType->value());
    if (!m_hwLen->untouched())
        rec.hw_size = int(m_hwLen->value());
    if (!m_protoLen->untouched())
        rec.proto_size = int(m_protoLen->value());
    rec.opcode = static_cast<unsigned short>(m_opcode->value());
    m_rows[SenderIp]->apply(rec.sender_ip);
    m_rows[SenderMac]->apply(rec.sender_mac);
    m_rows[TargetIp]->apply(rec.target_ip);
    m_rows[TargetMac]->apply(rec.target_mac);
    return QVariant::fromValue(rec);
}

void registerArpPage()
{
    registerLayerPage(11, [](QWidget* parent) { return new ArpSet(parent); });
}
