#include "ui/config/ipv4page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <climits>

#include "ui/config/autofield.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/kit/separationline.h"

IPv4Set::IPv4Set(QWidget* parent) : DevSetWidget(6, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    // Rows of 30 pixels (setScrollLayout) leave no room for wide margins and gaps.
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);

    grid->addWidget(new QLabel(tr("版本:"), panel), 0, 0);
    m_version = new NumberEdit(tr("版本"), 0, 15, panel);
    m_version->setKeepUntouched(true);
    grid->addWidget(m_version, 0, 1);
    grid->addWidget(new QLabel(tr("首部长度:"), panel), 0, 2);
    m_hdrLen = new AutoField(tr("首部长度"), 20, 60, 10, panel);
    m_hdrLen->place(grid, 0, 3);
    grid->addWidget(new QLabel(tr("总长度:"), panel), 0, 5);
    m_totalLen = new AutoField(tr("总长度"), 0, 65535, 10, panel);
    m_totalLen->place(grid, 0, 6);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 1, 0, 1, 10);

    m_tosGroup = new QButtonGroup(this);
    auto* tosBox = new QHBoxLayout;
    auto* tos = new QRadioButton("TOS", panel);
    auto* dscp = new QRadioButton("DSCP", panel);
    m_tosGroup->addButton(tos, 0);
    m_tosGroup->addButton(dscp, 1);
    tosBox->addWidget(tos);
    tosBox->addWidget(dscp);
    grid->addLayout(tosBox, 2, 0, 1, 3);
    grid->addWidget(new QLabel("Flags", panel), 2, 4);
    m_tos = new NumberEdit("TOS/DSCP", 0, 255, panel);
    m_tos->setKeepUntouched(true);
    grid->addWidget(m_tos, 3, 0);
    m_ecnCt = new QCheckBox("ECN-CT", panel);
    m_ecnCe = new QCheckBox("ECN-CE", panel);
    grid->addWidget(m_ecnCt, 3, 1);
    grid->addWidget(m_ecnCe, 3, 2);
    grid->addWidget(new SeparationLine(QFrame::VLine, panel), 2, 3, 3, 1);
    const char* flagNames[3] = {"MF", "DF", "Reserve"};
    for (int bit = 2; bit >= 0; --bit) {
        m_flags[bit] = new QCheckBox(flagNames[bit], panel);
        grid->addWidget(m_flags[bit], 3, 6 - bit);
    }
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 4, 0, 1, 10);

    const QString labels[RowCount] = {tr("ID:"), tr("分段偏移:"), tr("TTL:"), tr("源地址:"), tr("目的地址:")};
    const QString names[RowCount] = {tr("ID"), tr("分段偏移"), tr("TTL"), tr("源地址"), tr("目的地址")};
    for (int k = 0; k < RowCount; ++k) {
        grid->addWidget(new QLabel(labels[k], panel), 5 + 2 * k, 0);
        m_rows[k] = new StepRow(names[k], k >= Source ? StepRow::IPv4 : StepRow::Integer, panel);
        m_rows[k]->place(grid, 6 + 2 * k, 0, 2, 2);
        m_rows[k]->setStepLimits(INT_MAX, INT_MAX);
    }
    // The identification may wrap; an offset or a TTL that wraps would be a wrong value.
    m_rows[Ident]->setRange(0, 65535, true);
    m_rows[Offset]->setRange(0, 8191);
    m_rows[Ttl]->setRange(0, 255);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 15, 0, 1, 10);

    m_autoMac = new QCheckBox(tr("自动修改目的MAC为多点广播/广播"), panel);
    m_autoTtl = new QCheckBox(tr("自动修改TTL为多点广播/广播"), panel);
    m_autoMac->setEnabled(false);
    m_autoTtl->setEnabled(false);
    grid->addWidget(m_autoMac, 16, 0, 1, 3);
    grid->addWidget(m_autoTtl, 17, 0, 1, 3);

    grid->addWidget(new QLabel(tr("协议:"), panel), 18, 0);
    m_protocol = new CodeCombo(CodeCombo::HexDigits, 2, {{1, "ICMP"}, {2, "IGMP"}, {6, "TCP"}, {17, "UDP"}}, panel);
    // The record's upper layer sets the protocol; the page only shows it.
    m_protocol->setEnabled(false);
    grid->addWidget(m_protocol, 18, 1);
    m_custom = new QCheckBox(tr("自定义"), panel);
    m_custom->setEnabled(false);
    grid->addWidget(m_custom, 18, 2);
    grid->addWidget(new QLabel(tr("校验和:"), panel), 18, 3);
    m_checksum = new AutoField(tr("校验和"), 0, 0xFFFF, 16, panel);
    m_checksum->place(grid, 18, 4);

    auto* optLabel = new QLabel(tr("选项(Hex):"), panel);
    grid->addWidget(optLabel, 19, 0, 2, 1, Qt::AlignVCenter);
    m_options = new QPlainTextEdit(panel);
    m_options->setPlaceholderText(tr("输入选项"));
    m_options->setEnabled(false);
    grid->addWidget(m_options, 19, 1, 2, 5);

    connect(m_tosGroup, &QButtonGroup::idClicked, this, &IPv4Set::onTosChecked);
    setScrollLayout(grid, 20);
    setData(QVariant());
}

void IPv4Set::onTosChecked(int index)
{
    m_ecnCt->setEnabled(index == 1);
    m_ecnCe->setEnabled(index == 1);
    // The edit holds the whole byte as TOS, the six DSCP bits otherwise.
    if (index == 0)
        m_tos->setRange(0, 255);
    else
        m_tos->setRange(0, 63);
}

void IPv4Set::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tIPv4Set>(var);
    m_version->setValue(m_rec.version);
    m_hdrLen->setData(m_rec.hdr_len, m_rec.hdr_len_auto != 0);
    m_totalLen->setData(m_rec.total_len, m_rec.total_len_auto != 0);
    m_shownMode = m_rec.tos_mode == 0 ? 0 : 1;
    onTosChecked(m_shownMode);
    m_tosGroup->button(m_shownMode)->setChecked(true);
    m_ecnCt->setChecked(m_shownMode == 1 && (m_rec.tos & 1));
    m_ecnCe->setChecked(m_shownMode == 1 && (m_rec.tos & 2));
    m_tos->setValue(m_shownMode == 0 ? m_rec.tos : m_rec.tos >> 2);
    for (int bit = 0; bit < 3; ++bit)
        m_flags[bit]->setChecked(m_rec.flags & (1 << bit));
    m_rows[Ident]->setValue(m_rec.ident);
    m_rows[Offset]->setValue(m_rec.frag);
    m_rows[Ttl]->setValue(m_rec.ttl);
    m_rows[Source]->setValue(m_rec.src);
    m_rows[Destination]->setValue(m_rec.dst);
    m_autoMac->setChecked(m_rec.auto_mac != 0);
    m_autoTtl->setChecked(m_rec.auto_ttl != 0);
    m_protocol->setValue(m_rec.protocol);
    m_checksum->setData(m_rec.checksum, m_rec.checksum_auto != 0);
}

QVariant IPv4Set::resultData()
{
    tIPv4Set rec = m_rec;
    if (!m_version->untouched())
        rec.version = static_cast<unsigned char>(m_version->value());
    rec.hdr_len = static_cast<unsigned char>(m_hdrLen->value());
    rec.total_len = static_cast<unsigned int>(m_totalLen->value());
    const int mode = m_tosGroup->checkedId();
    const bool ecnSame = m_ecnCt->isChecked() == bool(m_rec.tos & 1) &&
                         m_ecnCe->isChecked() == bool(m_rec.tos & 2);
    if (mode != m_shownMode || !m_tos->untouched() || (mode == 1 && !ecnSame)) {
        rec.tos_mode = static_cast<unsigned char>(mode);
        const int v = int(m_tos->value());
        rec.tos = static_cast<unsigned char>(
            mode == 0 ? v : (v << 2) | (m_ecnCt->isChecked() ? 1 : 0) | (m_ecnCe->isChecked() ? 2 : 0));
    }
    unsigned char flags = rec.flags & ~7u;
    for (int bit = 0; bit < 3; ++bit)
        if (m_flags[bit]->isChecked())
            flags |= 1u << bit;
    rec.flags = flags;
    m_rows[Ident]->apply(rec.ident);
    m_rows[Offset]->apply(rec.frag);
    m_rows[Ttl]->apply(rec.ttl);
    m_rows[Source]->apply(rec.src);
    m_rows[Destination]->apply(rec.dst);
    rec.checksum = static_cast<unsigned short>(m_checksum->value());
    return QVariant::fromValue(rec);
}

void registerIPv4Page()
{
    registerLayerPage(6, [](QWidget* parent) { return new IPv4Set(parent); });
}
