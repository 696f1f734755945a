#include "ui/config/udppage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <climits>

#include "ui/config/autofield.h"
#include "ui/config/bytesedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/recordvariant.h"
#include "ui/config/steprow.h"
#include "ui/kit/separationline.h"

namespace {

// The well-known ports and their payload kinds.
const QVector<CodeCombo::Code> kPorts = {{53, "Dns"}, {67, "Dhcp"}, {68, "Dhcp"}, {80, "Http"}};

QString kindOfPort(unsigned port)
{
    for (const CodeCombo::Code& c : kPorts)
        if (c.value == port)
            return c.name;
    return QString();
}

}  // namespace

UdpSet::UdpSet(QWidget* parent) : DevSetWidget(8, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    // Rows of 30 pixels (setScrollLayout) leave no room for wide margins and gaps.
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    const QString labels[2] = {tr("源端口:"), tr("目的端口:")};
    const QString names[2] = {tr("源端口"), tr("目的端口")};
    for (int k = 0; k < 2; ++k) {
        const int r = 2 + 3 * k;
        grid->addWidget(new QLabel(labels[k], panel), r - 2, 0);
        m_port[k] = new CodeCombo(CodeCombo::Decimal, 2, kPorts, panel);
        m_port[k]->addSpecial(QString("%1 (>1024)").arg("Custom"), 1024);
        m_port[k]->setEnabled(false);
        grid->addWidget(m_port[k], r - 1, 0, 1, 2);
        m_row[k] = new StepRow(names[k], StepRow::Integer, panel);
        m_row[k]->setRange(1024, 65535);
        m_row[k]->setStepLimits(64511, INT_MAX);
        m_row[k]->valueEdit()->setPlaceholderText(tr("请输入端口号"));
        m_row[k]->place(grid, r, 0, 2, 2);
        connect(m_port[k], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, k](int index) { onPortItem(k, index); });
    }
    grid->addWidget(m_row[0]->noteLabel(), 1, 2, 1, 8);
    connect(m_row[0]->valueEdit(), &QLineEdit::textChanged, this, &UdpSet::showSourcePorts);
    connect(m_row[0]->modeCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UdpSet::showSourcePorts);
    connect(m_row[0]->stepEdit(), &QLineEdit::textChanged, this, &UdpSet::showSourcePorts);
    grid->addWidget(new SeparationLine(QFrame::HLine, panel), 6, 0, 1, 10);
    grid->addWidget(new QLabel(tr("长度:"), panel), 7, 0);
    m_length = new AutoField(tr("长度"), 0, 65535, 10, panel);
    m_length->place(grid, 7, 1);
    grid->addWidget(new QLabel(tr("校验码:"), panel), 8, 0);
    m_checksum = new AutoField(tr("校验码"), 0, 65535, 10, panel);
    m_checksum->place(grid, 8, 1);
    grid->addWidget(new QLabel(tr("负载类型:"), panel), 9, 0);
    m_kind = new QComboBox(panel);
    m_kind->addItems({"Dns", "Dhcp", "Http", "Custom"});
    grid->addWidget(m_kind, 9, 1);
    m_payloadLabel = new QLabel(tr("负载数据:"), panel);
    grid->addWidget(m_payloadLabel, 10, 0);
    m_payload = new BytesTextEdit(int(tUdpSet::kPayloadCopied) - 1, panel);
    grid->addWidget(m_payload, 10, 1, 2, 9);
    grid->addWidget(m_payload->countLabel(), 11, 0);

    connect(m_kind, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &UdpSet::onKindChanged);
    setScrollLayout(grid, 12);
    m_built = true;
    setData(QVariant());
}

void UdpSet::onPortItem(int k, int index)
{
    m_row[k]->setRowEnabled(index == kCustomItem);
    if (k == 0)
        showSourcePorts();
}

void UdpSet::setUserCount(int users)
{
    m_users = users;
    showSourcePorts();
}

void UdpSet::showSourcePorts()
{
    if (!m_built)
        return;
    StepRow* source = m_row[0];
    if (source->rowEnabled() && !source->readable())
        return;  // the check names what is wrong when the page is left
    source->setSpread(m_users, recordAsSent<tUdpSet>(resultData(), m_users).src_port);
}

void UdpSet::onKindChanged(int index)
{
    const bool custom = index == Custom;
    m_payload->setVisible(custom);
    m_payloadLabel->setVisible(custom);
    m_payload->countLabel()->setVisible(custom);
    if (custom) {
        m_port[0]->setCurrentIndex(kCustomItem);
        m_port[1]->setCurrentIndex(kCustomItem);
        // The rows edit the record's own ports again.
        m_row[0]->setValue(m_rec.src_port);
        m_row[1]->setValue(m_rec.dst_port);
    } else if (index >= 0) {
        const unsigned src = index == Dhcp ? 68 : index == Dns ? 53 : 80;
        const unsigned dst = index == Dhcp ? 67 : src;
        m_port[0]->setValue(src);
        m_port[1]->setValue(dst);
        // The greyed rows show the ports that are sent, not ports left from before.
        m_row[0]->setValue(tIntGroup(src));
        m_row[1]->setValue(tIntGroup(dst));
    }
    showSourcePorts();
}

void UdpSet::showPort(int k, const tIntGroup& port)
{
    // A low port without a kind of its own is shown under Custom with its number.
    const bool named = port.value <= 1023 && !kindOfPort(port.value).isEmpty();
    m_row[k]->setValue(port);
    if (named)
        m_port[k]->setValue(port.value);
    else
        m_port[k]->setCurrentIndex(kCustomItem);
    onPortItem(k, m_port[k]->currentIndex());
}

void UdpSet::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tUdpSet>(var);
    const QString kind = m_rec.src_port.value <= 1023 ? kindOfPort(m_rec.src_port.value) : QString();
    const int kindIndex = kind.isEmpty() ? int(Custom) : m_kind->findText(kind);
    if (m_kind->currentIndex() == kindIndex)
        onKindChanged(kindIndex);
    else
        m_kind->setCurrentIndex(kindIndex);
    showPort(0, m_rec.src_port);
    showPort(1, m_rec.dst_port);
    m_length->setData(m_rec.length, m_rec.length_auto != 0);
    m_checksum->setData(m_rec.checksum, m_rec.checksum_auto != 0);
    m_payload->setStoredText(QString::fromUtf8(m_rec.getPayload()));
    showSourcePorts();
}

void UdpSet::applyPort(int k, tIntGroup& port) const
{
    if (m_port[k]->currentIndex() == kCustomItem) {
        m_row[k]->apply(port);
        return;
    }
    // A well-known port is the same for every user: one stepping from a custom port
    // would send DNS or DHCP users to other ports. Only a record that came with this
    // port and was not edited keeps its own.
    const unsigned chosen = m_port[k]->value();
    if (port.value != chosen || m_row[k]->touched())
        port = tIntGroup(chosen);
}

QVariant UdpSet::resultData()
{
    tUdpSet rec = m_rec;
    applyPort(0, rec.src_port);
    applyPort(1, rec.dst_port);
    rec.length = static_cast<unsigned int>(m_length->value());
    rec.checksum = static_cast<unsigned int>(m_checksum->value());
    if (!m_payload->untouched())
        rec.setPayload(m_payload->toPlainText().toUtf8().constData());
    return QVariant::fromValue(rec);
}

void registerUdpPage()
{
    registerLayerPage(8, [](QWidget* parent) { return new UdpSet(parent); });
}
