#include "ui/config/igmppage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <arpa/inet.h>

#include "ui/config/addressedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/optionnames.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/config/tablebox.h"
#include "ui/kit/separationline.h"
#include "ui/kit/tablewidget.h"

IgmpSet::IgmpSet(QWidget* parent) : DevSetWidget(13, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    m_type = new CodeCombo(CodeCombo::Hex, 2, panel);
    for (auto it = igmpTypes.cbegin(); it != igmpTypes.cend(); ++it)
        m_type->addCode(it.key(), it.value());
    m_maxResp = new NumberEdit(tr("最大查询时间"), 0, 255, panel);
    m_maxResp->setEnabled(false);
    m_notify = new QCheckBox(tr("支持兴趣协议多播源通知"), panel);
    m_notify->setEnabled(false);
    grid->addWidget(new QLabel(tr("类型:"), panel), 0, 0);
    grid->addWidget(m_type, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("最大查询时间:"), panel), 1, 0);
    grid->addWidget(m_maxResp, 1, 1, 1, 2);
    grid->addWidget(m_notify, 2, 0, 1, 2);
    grid->addWidget(new SeparationLine(tr("组播地址"), 0.0f, QFrame::HLine, panel), 3, 0, 1, 10);

    m_faces = new QStackedWidget(panel);
    auto* single = new QWidget(m_faces);
    auto* g0 = new QGridLayout(single);
    g0->setContentsMargins(0, 0, 0, 0);
    g0->addWidget(new QLabel(tr("多播地址"), single), 0, 0);
    m_group = new StepRow(tr("多播地址"), StepRow::IPv4, single);
    m_group->addressEdit()->setPlaceholderText("0.0.0.0");
    m_group->place(g0, 1, 0, 2, 2);
    g0->addWidget(new SeparationLine(QFrame::HLine, single), 2, 0, 1, 10);
    m_v3 = new QCheckBox(tr("支持版本3"), single);
    m_suppress = new QCheckBox("Supress", single);
    m_qrv = new NumberEdit("QRV", 0, 7, single);
    m_qqic = new NumberEdit("QQIC", 0, 255, single);
    m_sources = new QPlainTextEdit(single);
    m_sources->setPlaceholderText(tr("输入源IP,多个IP用';'分开"));
    g0->addWidget(m_v3, 3, 0, 1, 2);
    g0->addWidget(m_suppress, 4, 0);
    g0->addWidget(new QLabel("QRV", single), 4, 1);
    g0->addWidget(m_qrv, 4, 2);
    g0->addWidget(new QLabel("QQIC", single), 4, 3);
    g0->addWidget(m_qqic, 4, 4);
    g0->addWidget(m_sources, 5, 0, 10, 7);
    m_faces->addWidget(single);

    auto* recordsFace = new QWidget(m_faces);
    auto* g1 = new QGridLayout(recordsFace);
    g1->setContentsMargins(0, 0, 0, 0);
    m_box = new TableBox(recordsFace);
    m_records.setFits([this](const QList<tGroupRecord>& rows) { return fits(rows); });
    TableWidget* table = m_box->table();
    m_box->setModel(&m_records, [this](int) {
        QList<tGroupRecord> more = m_records.records();
        more.append(tGroupRecord(tIGMPSet::MODE_IS_INCLUDE, tIpAddr("0.0.0.0", 0, 1)));
        return fits(more);
    });
    auto* delegate = new SourceAddrDelegate(table);
    for (int c = SourceAddrModel::TypeColumn; c <= SourceAddrModel::AuxColumn; ++c)
        table->setItemDelegateForColumn(c, delegate);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    const int shares[] = {10, 20, 20, 30, 20};
    for (int c = 0; c < 5; ++c)
        table->setRatorForColumn(c, shares[c]);
    g1->addWidget(table, 0, 0, 15, 7);
    g1->addWidget(m_box->addButton(), 0, 7);
    g1->addWidget(m_box->delButton(), 1, 7);
    auto* note = new QLabel(recordsFace);
    note->setStyleSheet("color:red;");
    note->setWordWrap(true);
    g1->addWidget(note, 15, 0, 1, 8);
    m_faces->addWidget(recordsFace);
    grid->addWidget(m_faces, 4, 0, 15, 10);
    connect(&m_records, &SourceAddrModel::refused, this, &IgmpSet::refused);
    connect(&m_records, &SourceAddrModel::refused, note, &QLabel::setText);
    connect(&m_records, &QAbstractItemModel::dataChanged, note, &QLabel::clear);

    connect(m_v3, &QCheckBox::clicked, this, [this](bool on) {
        m_suppress->setEnabled(on);
        m_qrv->setEnabled(on);
        m_qqic->setEnabled(on);
        m_sources->setEnabled(on);
    });
    m_v3->setChecked(false);
    emit m_v3->clicked(false);
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { m_faces->setCurrentIndex(m_type->value() == tIGMPSet::V3Report ? 1 : 0); });
    connect(m_box->addButton(), &QPushButton::clicked, this, &IgmpSet::onAddOpt);
    connect(m_box->delButton(), &QPushButton::clicked, this, &IgmpSet::onDelOpt);
    setScrollLayout(grid, 13);
    setData(QVariant());
}

bool IgmpSet::fits(const QList<tGroupRecord>& rows) const
{
    tIGMPSet report;
    report.type = tIGMPSet::V3Report;
    report.records.assign(rows.begin(), rows.end());
    return report.packetLength() <= tIGMPSet::kMaxPacketLen;
}

void IgmpSet::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tIGMPSet>(var);
    m_type->setValue(m_rec.type);
    m_faces->setCurrentIndex(m_rec.type == tIGMPSet::V3Report ? 1 : 0);
    m_maxResp->setValue(m_rec.max_resp);
    m_notify->setChecked(m_rec.reserved != 0);
    // Both faces, whatever the type: a report's group is the one its users join and leave.
    m_records.clear();
    for (const tGroupRecord& r : m_rec.records)
        m_records.addOption(r);
    m_group->setValue(m_rec.group.group);
    m_suppress->setChecked(m_rec.group.s_flag != 0);
    m_qrv->setValue(m_rec.group.qrv);
    m_qqic->setValue(m_rec.group.qqic);
    m_shownV3 = m_rec.group.version == 3;
    m_v3->setChecked(m_shownV3);
    emit m_v3->clicked(m_shownV3);
    m_shownSources = SourceAddrModel::sourcesText(m_rec.group.sources);
    m_sources->setPlainText(m_shownSources);
}

bool IgmpSet::checkInput(QString& err)
{
    if (!DevSetWidget::checkInput(err))
        return false;
    std::vector<tIpAddr> sources;
    QString bad;
    if (m_sources->toPlainText() != m_shownSources &&
        !SourceAddrModel::parseSources(m_sources->toPlainText(), sources, &bad))
        return refuse(m_sources, tr("源地址: \"%1\" 不是IP地址").arg(bad), err);
    // A v3 report without records joins the group address: without one it
    // would say nothing. A stored file of that kind still loads.
    if (m_type->value() == tIGMPSet::V3Report && m_records.records().isEmpty()) {
        tIpAddr group = m_rec.group.group;
        m_group->apply(group);
        if ((ntohl(group.addr_int()) >> 28) != 0xE)
            return refuse(m_type, tr("IGMPv3报告没有组记录, 也没有多播地址可以加入"), err);
    }
    return true;
}

QVariant IgmpSet::resultData()
{
    tIGMPSet r = m_rec;
    r.type = static_cast<unsigned char>(m_type->value());
    if (!m_maxResp->untouched())
        r.max_resp = static_cast<unsigned char>(m_maxResp->value());
    if (m_notify->isChecked() != (m_rec.reserved != 0))
        r.reserved = m_notify->isChecked() ? 1 : 0;
    // The records stay whatever the type; only a v3 report sends them.
    const QList<tGroupRecord>& rows = m_records.records();
    r.records.assign(rows.begin(), rows.end());
    m_group->apply(r.group.group);
    if (m_suppress->isChecked() != (m_rec.group.s_flag != 0))
        r.group.s_flag = m_suppress->isChecked() ? 1 : 0;
    if (!m_qrv->untouched())
        r.group.qrv = static_cast<unsigned char>(m_qrv->value());
    if (!m_qqic->untouched())
        r.group.qqic = static_cast<unsigned char>(m_qqic->value());
    // Version 1 (or any the box does not show) stays until the box is changed.
    if (m_v3->isChecked() != m_shownV3)
        r.group.version = m_v3->isChecked() ? 3 : 2;
    std::vector<tIpAddr> sources;
    if (m_sources->toPlainText() != m_shownSources &&
        SourceAddrModel::parseSources(m_sources->toPlainText(), sources))
        r.group.sources = sources;
    return QVariant::fromValue(r);
}

void IgmpSet::onAddOpt(bool)
{
    m_records.addOption(tGroupRecord(tIGMPSet::MODE_IS_INCLUDE, tIpAddr("0.0.0.0", 0, 1)));
}

void IgmpSet::onDelOpt(bool)
{
    m_records.delOption(m_box->currentRow());
}

void registerIgmpPage()
{
    registerLayerPage(13, [](QWidget* parent) { return new IgmpSet(parent); });
}
