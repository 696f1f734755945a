#pragma once
// The "IP绑定" tab: the adapter's IPv4 addresses, and binding or unbinding one.
#include "ui/netconfig/adaptersetwgt.h"
#include "ui/netconfig/ipbindmodel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TableWidget;

class IpBindWidget : public AdapterSetWgt
{
    Q_OBJECT
public:
    explicit IpBindWidget(QWidget* parent = nullptr);

    void updateHmi() override;
    const IpBindModel& model() const { return model_; }

public slots:
    void onBindIp();
    void onUnbindIp();
    void onSelect(const QModelIndex& index) override;

private:
    void rebindSubnet(const std::vector<tIpCard>& before, const std::string& address, const std::string& mask);

    IpBindModel model_;
    TableWidget* table_ = nullptr;
    QLineEdit* addressEdit_ = nullptr;
    QLineEdit* maskEdit_ = nullptr;
    QLabel* result_ = nullptr;
};
