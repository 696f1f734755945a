#pragma once
// The adapter's IPv4 addresses: ID, address, mask.
#include "engine/adapter.h"
#include "ui/netconfig/rowtablemodel.h"

class IpBindModel : public RowTableModel<tIpCard>
{
    Q_OBJECT
public:
    explicit IpBindModel(QObject* parent = nullptr);
    void setAdapter(const std::vector<tIpCard>& list) { setRows(list); }

protected:
    QVariant cell(const tIpCard& row, int column) const override;
};
