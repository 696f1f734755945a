#include "ui/config/dhcppage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cstring>

#include "records/textutil.h"
#include "ui/config/bytesedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/optionnames.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/config/tablebox.h"
#include "ui/kit/separationline.h"
#include "ui/kit/tablewidget.h"
#include "utils/utils.h"

namespace {

constexpr int kPadBytes = 10;
constexpr uint32_t kCookie = 0x63825363;

QLabel* label(const QString& text, QWidget* parent)
{
    return new QLabel(text, parent);
}

// A fixed text field of the record as the page shows it.
QString fieldText(const char* field, size_t cap)
{
    return QString::fromUtf8(field, int(records::boundedLength(field, cap)));
}

}  // namespace

DhcpDev::DhcpDev(QWidget* parent) : DevSetWidget(10, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;

    m_op = new CodeCombo(CodeCombo::Decimal, 1, panel);
    m_op->addSpecial(tr("请求"), 1);
    m_op->addSpecial(tr("回应"), 2);
    m_htype = new CodeCombo(CodeCombo::Decimal, 1, panel);
    m_htype->addSpecial("Ethernet", 1);
    m_hlen = new NumberEdit("Hlen", 0, 255, panel);
    m_hops = new NumberEdit("Hops", 0, 255, panel);
    m_xid = new NumberEdit("xid", 0, 0xFFFFFFFFLL, panel);
    m_xid->setBase(16);
    m_xid->setMaxLength(8);
    m_secs = new NumberEdit("second", 0, 65535, panel);
    grid->addWidget(label("Op:", panel), 0, 0);
    grid->addWidget(m_op, 0, 1);
    grid->addWidget(label("Htype:", panel), 0, 2);
    grid->addWidget(m_htype, 0, 3);
    grid->addWidget(label("Hlen:", panel), 0, 4);
    grid->addWidget(m_hlen, 0, 5);
    grid->addWidget(label("Hops:", panel), 1, 0);
    grid->addWidget(m_hops, 1, 1);
    grid->addWidget(label("xid:", panel), 1, 2);
    grid->addWidget(m_xid, 1, 3);
    grid->addWidget(label("second:", panel), 1, 4);
    grid->addWidget(m_secs, 1, 5);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 2, 0, 1, 10);

    grid->addWidget(label("Flags", panel), 3, 0);
    m_broadcast = new QCheckBox(tr("广播"), panel);
    m_reserved = new NumberEdit("Reserved(15bit)", 0, 0x7FFF, panel);
    m_reserved->setBase(16);
    m_reserved->setMaxLength(4);
    grid->addWidget(m_broadcast, 4, 0);
    grid->addWidget(label("Reserved(15bit):", panel), 4, 1);
    grid->addWidget(m_reserved, 4, 2);

    const QString names[5] = {tr("客户端IP地址:"), tr("你的IP地址:"), tr("下一个服务IP地址:"), tr("中继代理IP地址："),
                              tr("客户端MAC地址:")};
    for (int k = 0; k < 5; ++k) {
        QString field = names[k];
        field.chop(1);  // the label's colon
        m_rows[k] = new StepRow(field, k < 4 ? StepRow::IPv4 : StepRow::Mac, panel);
        grid->addWidget(label(names[k], panel), 5 + 2 * k, 0);
        m_rows[k]->place(grid, 6 + 2 * k, 0, 2, 2);
    }
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 15, 0, 1, 10);

    m_pad = new QLineEdit(panel);
    m_pad->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9a-fA-F ]*"), m_pad));
    m_pad->setPlaceholderText(tr("最多10字节的16进制数据"));
    grid->addWidget(label("Pading(10B,Hex):", panel), 16, 0);
    grid->addWidget(m_pad, 16, 1, 1, 6);
    m_sname = new QLineEdit(panel);
    m_sname->setValidator(new Utf8BytesValidator(int(tDHCPSet::kSnameSize) - 1, m_sname));
    m_file = new QLineEdit(panel);
    m_file->setValidator(new Utf8BytesValidator(int(tDHCPSet::kFileSize) - 1, m_file));
    grid->addWidget(label("SName(A/H):", panel), 17, 0);
    grid->addWidget(label("File(A/H):", panel), 17, 3);
    grid->addWidget(m_sname, 18, 0, 1, 3);
    grid->addWidget(m_file, 18, 3, 1, 4);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 19, 0, 1, 10);

    grid->addWidget(label(tr("选项"), panel), 20, 0);
    m_magic = new CodeCombo(CodeCombo::Hex, 8, panel);
    m_magic->addSpecial("0x63825363 (DHCP)", kCookie);
    m_box = new TableBox(panel);
    m_box->addButton()->setObjectName("add");
    m_box->delButton()->setObjectName("del");
    grid->addWidget(label("Magic number:", panel), 21, 0);
    grid->addWidget(m_magic, 21, 1);
    grid->addWidget(m_box->addButton(), 21, 6);
    grid->addWidget(m_box->delButton(), 21, 7);

    m_options.setOpts(strOptTypes);
    m_options.setMaxLength(255);  // the option's length is one byte
    m_options.setMaxRows(tDHCPSet::kMaxOptions);
    TableWidget* table = m_box->table();
    m_box->setModel(&m_options, [](int rows) { return rows < tDHCPSet::kMaxOptions; });
    auto* delegate = new OptionTypeDelegate(table);
    table->setItemDelegateForColumn(MagicOptionModel::TypeColumn, delegate);
    table->setItemDelegateForColumn(MagicOptionModel::ValueColumn, delegate);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setRatorForColumn(0, 30);
    table->setRatorForColumn(1, 10);
    table->setRatorForColumn(2, 10);
    table->setRatorForColumn(3, 50);
    grid->addWidget(table, 22, 0, 16, 8);
    auto* note = new QLabel(panel);
    note->setStyleSheet("color:red;");
    note->setWordWrap(true);
    grid->addWidget(note, 38, 0, 1, 8);
    connect(&m_options, &MagicOptionModel::refused, this, &DhcpDev::refused);
    connect(&m_options, &MagicOptionModel::refused, note, &QLabel::setText);
    connect(&m_options, &QAbstractItemModel::dataChanged, note, &QLabel::clear);

    connect(m_box->addButton(), &QPushButton::clicked, this, &DhcpDev::onAddOpt);
    connect(m_box->delButton(), &QPushButton::clicked, this, &DhcpDev::onDelOpt);
    setScrollLayout(grid, 40);
    setData(QVariant());
}

void DhcpDev::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tDHCPSet>(var);
    m_op->setValue(m_rec.op);
    m_htype->setValue(m_rec.htype);
    m_hlen->setValue(m_rec.hlen);
    m_hops->setValue(m_rec.hops);
    m_xid->setValue(m_rec.xid);
    m_secs->setValue(m_rec.secs);
    m_broadcast->setChecked(m_rec.flags & 0x8000);
    m_reserved->setValue(m_rec.flags & 0x7FFF);
    m_rows[0]->setValue(m_rec.ciaddr);
    m_rows[1]->setValue(m_rec.yiaddr);
    m_rows[2]->setValue(m_rec.siaddr);
    m_rows[3]->setValue(m_rec.giaddr);
    m_rows[4]->setValue(m_rec.chaddr);
    m_pad->setText(QString::fromStdString(utils::hexcmdtostr(m_rec.chaddr_pad, kPadBytes, 0)));
    m_sname->setText(fieldText(m_rec.sname, sizeof m_rec.sname));
    m_file->setText(fieldText(m_rec.file, sizeof m_rec.file));
    m_magic->setCurrentIndex(0);
    m_options.clear();
    const int n = qBound(0, m_rec.opt_count, tDHCPSet::kMaxOptions);
    for (int k = 0; k < n; ++k)
        m_options.addOption(m_rec.options[k]);
}

bool DhcpDev::padding(unsigned char out[10]) const
{
    bool cut = false;
    std::memset(out, 0, kPadBytes);
    utils::strtohexcmd(m_pad->text().toUtf8().constData(), out, kPadBytes, &cut);
    return !cut;
}

bool DhcpDev::checkInput(QString& err)
{
    if (!DevSetWidget::checkInput(err))
        return false;
    unsigned char pad[kPadBytes];
    if (!padding(pad))
        return refuse(m_pad, tr("Pading(10B,Hex) 超过10字节"), err);
    if (!fitsUtf8(m_sname->text(), int(tDHCPSet::kSnameSize) - 1))
        return refuse(m_sname, tr("SName 超过%1字节").arg(tDHCPSet::kSnameSize - 1), err);
    if (!fitsUtf8(m_file->text(), int(tDHCPSet::kFileSize) - 1))
        return refuse(m_file, tr("File 超过%1字节").arg(tDHCPSet::kFileSize - 1), err);
    return true;
}

QVariant DhcpDev::resultData()
{
    tDHCPSet r = m_rec;
    r.op = static_cast<unsigned char>(m_op->value());
    r.htype = static_cast<unsigned char>(m_htype->value());
    r.hlen = static_cast<unsigned char>(m_hlen->value());
    r.hops = static_cast<unsigned char>(m_hops->value());
    r.xid = uint32_t(m_xid->value());
    r.secs = static_cast<unsigned short>(m_secs->value());
    r.flags = static_cast<unsigned short>((m_broadcast->isChecked() ? 0x8000 : 0) | (m_reserved->value() & 0x7FFF));
    m_rows[0]->apply(r.ciaddr);
    m_rows[1]->apply(r.yiaddr);
    m_rows[2]->apply(r.siaddr);
    m_rows[3]->apply(r.giaddr);
    m_rows[4]->apply(r.chaddr);
    // Text that gives more than the ten bytes (refused by checkInput) leaves them as they were.
    unsigned char pad[kPadBytes];
    if (padding(pad))
        std::memcpy(r.chaddr_pad, pad, kPadBytes);
    // Untouched texts keep the record's bytes, whatever they hold; texts past the
    // field (refused by checkInput) leave them too.
    const QByteArray sname = m_sname->text().toUtf8();
    if (m_sname->text() != fieldText(m_rec.sname, sizeof m_rec.sname) && size_t(sname.size()) < sizeof r.sname) {
        std::memset(r.sname, 0, sizeof r.sname);
        std::memcpy(r.sname, sname.constData(), size_t(sname.size()));
    }
    const QByteArray file = m_file->text().toUtf8();
    if (m_file->text() != fieldText(m_rec.file, sizeof m_rec.file) && size_t(file.size()) < sizeof r.file) {
        std::memset(r.file, 0, sizeof r.file);
        std::memcpy(r.file, file.constData(), size_t(file.size()));
    }
    const QList<tMagicOpt> opts = m_options.getOpts();
    const int n = qMin(int(opts.size()), int(tDHCPSet::kMaxOptions));
    for (int k = 0; k < tDHCPSet::kMaxOptions; ++k) {
        if (k < n)
            r.options[k] = opts.at(k);
        else if (k < m_rec.opt_count)
            r.options[k] = tMagicOpt();  // a removed row's place
    }
    r.opt_count = n;
    return QVariant::fromValue(r);
}

void DhcpDev::onAddOpt(bool)
{
    m_options.addOption(tMagicOpt());
}

void DhcpDev::onDelOpt(bool)
{
    m_options.delOption(m_box->currentRow());
}

void registerDhcpPage()
{
    registerLayerPage(10, [](QWidget* parent) { return new DhcpDev(parent); });
}
