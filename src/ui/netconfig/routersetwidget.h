#pragma once
// The "路由设置" tab: the adapter's IPv4 routes, and adding or deleting one.
#include "ui/netconfig/adaptersetwgt.h"
#include "ui/netconfig/routermodel.h"

#include <optional>

class QLabel;
class QLineEdit;
class TableWidget;

class RouterSetWidget : public AdapterSetWgt
{
    Q_OBJECT
public:
    explicit RouterSetWidget(QWidget* parent = nullptr);

    void updateHmi() override;
    const RouterModel& model() const { return model_; }

public slots:
    void onAddRouter();
    void onDelRouter();
    void onSelect(const QModelIndex& index) override;

private:
    RouterModel model_;
    // The route of the row last clicked: several routes may share destination,
    // mask and gateway and differ only in their metric.
    std::optional<tRouter> selected_;
    TableWidget* table_ = nullptr;
    QLineEdit* destinationEdit_ = nullptr;
    QLineEdit* maskEdit_ = nullptr;
    QLineEdit* gatewayEdit_ = nullptr;
    QLabel* result_ = nullptr;
};
