#include "ui/netconfig/ipbindwidget.h"

#include "platform/ipv4.h"
#include "ui/kit/tablewidget.h"

#include <algorithm>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A row's stepping controls: a mode combo and two edits that follow it. The
// commands use only the address and mask edits, so the row starts disabled.
void addSteppingRow(QGridLayout* grid, int row, QWidget* parent)
{
    auto* mode = new QComboBox(parent);
    mode->addItems({QObject::tr("固定"), QObject::tr("递增"), QObject::tr("递减")});
    auto* step = new QLineEdit(parent);
    auto* count = new QLineEdit(parent);
    grid->addWidget(mode, row, 3);
    grid->addWidget(step, row, 4);
    grid->addWidget(count, row, 5);
    QObject::connect(mode, QOverload<int>::of(&QComboBox::currentIndexChanged), parent, [step, count](int i) {
        step->setEnabled(i != 0);
        count->setEnabled(i != 0);
    });
    mode->setEnabled(false);
    step->setEnabled(false);
    count->setEnabled(false);
}

} // namespace

IpBindWidget::IpBindWidget(QWidget* parent) : AdapterSetWgt(parent), model_(this)
{
    QGridLayout* grid = buildPage(tr("已绑定列表"), &model_, tr("绑定设置"), &table_);
    table_->setObjectName("bindTable");
    table_->setRatorForColumn(0, 20);
    table_->setRatorForColumn(1, 40);
    table_->setRatorForColumn(2, 40);
    QWidget* setBox = grid->parentWidget();
    addressEdit_ = new QLineEdit(setBox);
    addressEdit_->setObjectName("addressEdit");
    maskEdit_ = new QLineEdit(setBox);
    maskEdit_->setObjectName("maskEdit");
    grid->addWidget(new QLabel(tr("IP地址:"), setBox), 0, 0);
    grid->addWidget(addressEdit_, 0, 1, 1, 2);
    addSteppingRow(grid, 0, setBox);
    grid->addWidget(new QLabel(tr("子网掩码:"), setBox), 1, 0);
    grid->addWidget(maskEdit_, 1, 1, 1, 2);
    addSteppingRow(grid, 1, setBox);
    result_ = addResultLabel(grid, 2);
    auto* bind = new QPushButton(tr("绑定"), setBox);
    bind->setObjectName("bindButton");
    auto* unbind = new QPushButton(tr("解绑"), setBox);
    unbind->setObjectName("unbindButton");
    grid->addWidget(bind, 3, 1);
    grid->addWidget(unbind, 3, 2);
    connect(bind, &QPushButton::pressed, this, &IpBindWidget::onBindIp);
    connect(unbind, &QPushButton::pressed, this, &IpBindWidget::onUnbindIp);
}

void IpBindWidget::updateHmi()
{
    model_.setAdapter(adapter_.addresses);
}

void IpBindWidget::onSelect(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    addressEdit_->setText(model_.index(index.row(), 1).data().toString());
    maskEdit_->setText(model_.index(index.row(), 2).data().toString());
}

void IpBindWidget::onBindIp()
{
    platform::CommandResult r = runner().addAddress(adapter_.name, addressEdit_->text().toStdString(),
                                                    maskEdit_->text().toStdString());
    showResult(result_, r, tr("绑定成功!"), tr("绑定失败,%1！").arg(errString(r)));
}

void IpBindWidget::onUnbindIp()
{
    const std::string address = addressEdit_->text().toStdString();
    std::string mask = maskEdit_->text().toStdString();
    // Without a prefix ip deletes by wildcard; the held entry knows the mask.
    if (mask.empty())
        for (const tIpCard& card : adapter_.addresses)
            if (card.address == address)
                mask = card.mask;
    const std::vector<tIpCard> before = adapter_.addresses;
    platform::CommandResult r = runner().delAddress(adapter_.name, address, mask);
    showResult(result_, r, tr("删除成功!"), tr("删除失败,%1！").arg(errString(r)));
    if (r.ok())
        rebindSubnet(before, address, mask);
}

void IpBindWidget::rebindSubnet(const std::vector<tIpCard>& before, const std::string& address,
                                const std::string& mask)
{
    // Linux takes the other addresses of a subnet with its first one (unless
    // the interface promotes them), where the operator removed one address:
    // those that were held and are gone after the re-read are bound again.
    uint32_t gone = 0;
    const int prefix = platform::parsePrefixOrMask(mask);
    if (prefix < 0 || !platform::parseIpv4(address, gone))
        return;
    const uint32_t net = platform::prefixToMask(prefix);
    for (const tIpCard& card : before) {
        uint32_t a = 0;
        if (card.address == address || !platform::parseIpv4(card.address, a) || (a & net) != (gone & net) ||
            platform::parsePrefixOrMask(card.mask) != prefix)
            continue;
        if (std::find(adapter_.addresses.begin(), adapter_.addresses.end(), card) != adapter_.addresses.end())
            continue;
        platform::CommandResult r = runner().addAddress(adapter_.name, card.address, card.mask);
        showResult(result_, r, tr("删除成功!"), tr("绑定失败,%1！").arg(errString(r)));
        if (!r.ok())
            return;
    }
}
