#include "ui/config/icmppage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include "ui/config/autofield.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/kit/separationline.h"

namespace {

constexpr unsigned kAutoChecksum = 0xFFFF;

}  // namespace

IcmpSet::IcmpSet(QWidget* parent) : DevSetWidget(7, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    // Rows of 30 pixels (setScrollLayout) leave no room for wide margins and gaps.
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(tr("类型:"), panel), 0, 0);
    m_type = new CodeCombo(CodeCombo::Decimal, 0, {{0, "Echo Reply"}, {8, "Echo Request"}}, panel);
    grid->addWidget(m_type, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("代码:"), panel), 0, 4);
    m_code = new CodeCombo(CodeCombo::Decimal, 0, panel);
    for (unsigned c = 0; c < 16; ++c)
        m_code->addCode(c);
    grid->addWidget(m_code, 0, 5, 1, 2);
    grid->addWidget(new QLabel(tr("校验码:"), panel), 1, 0);
    m_checksum = new AutoField(tr("校验码"), 0, 65535, 10, panel);
    m_checksum->place(grid, 1, 1, 2);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 2, 0, 1, 10);

    m_ident = new StepRow(tr("ID"), StepRow::Integer, panel);
    m_sequence = new StepRow(tr("序号"), StepRow::Integer, panel);
    StepRow* rows[2] = {m_ident, m_sequence};
    const QString labels[2] = {tr("ID:"), tr("序号:")};
    for (int k = 0; k < 2; ++k) {
        grid->addWidget(new QLabel(labels[k], panel), 3 + 2 * k, 0);
        rows[k]->place(grid, 4 + 2 * k, 0, 2, 2);
        rows[k]->setRange(0, 65535, true);  // identifiers and sequence numbers wrap
        rows[k]->setStepLimits(65535, 65535);
    }
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 7, 0, 1, 10);

    grid->addWidget(new QLabel(tr("数据长度:"), panel), 8, 0);
    m_dataLen = new NumberEdit(tr("数据长度"), 0, 256, panel);
    m_dataLen->setKeepUntouched(true);
    grid->addWidget(m_dataLen, 8, 1);
    auto* mtuLabel = new QLabel("MTU:", panel);
    mtuLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(mtuLabel, 8, 3);
    m_mtu = new NumberEdit("MTU", 0, 4096, panel);
    m_mtu->setKeepUntouched(true);
    grid->addWidget(m_mtu, 8, 4, 1, 2);

    setScrollLayout(grid, 9);
    setData(QVariant());
}

void IcmpSet::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tICMPSet>(var);
    m_type->setValue(m_rec.type);
    m_code->setValue(m_rec.code);
    m_checksum->setData(m_rec.checksum, m_rec.checksum == kAutoChecksum);
    m_ident->setValue(m_rec.identifier);
    m_sequence->setValue(m_rec.sequence);
    m_dataLen->setValue(m_rec.data_len);
    m_mtu->setValue(m_rec.max_data_len);
}

QVariant IcmpSet::resultData()
{
    tICMPSet rec = m_rec;
    rec.type = static_cast<unsigned char>(m_type->value());
    rec.code = static_cast<unsigned char>(m_code->value());
    rec.checksum = static_cast<unsigned short>(m_checksum->isAuto() ? kAutoChecksum : m_checksum->value());
    m_ident->apply(rec.identifier);
    m_sequence->apply(rec.sequence);
    if (!m_dataLen->untouched())
        rec.data_len = int(m_dataLen->value());
    if (!m_mtu->untouched())
        rec.max_data_len = int(m_mtu->value());
    return QVariant::fromValue(rec);
}

void registerIcmpPage()
{
    registerLayerPage(7, [](QWidget* parent) { return new IcmpSet(parent); });
}
