#pragma once
// The adapter's IPv4 routes: ID, destination, mask, gateway, metric; the user
// role gives the row's route record.
#include "engine/adapter.h"
#include "ui/netconfig/rowtablemodel.h"

#include <QMetaType>

Q_DECLARE_METATYPE(tRouter)

class RouterModel : public RowTableModel<tRouter>
{
    Q_OBJECT
public:
    explicit RouterModel(QObject* parent = nullptr);
    void setAdapter(const std::vector<tRouter>& list) { setRows(list); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Dotted text of a route field (network order, held in 64 bits).
    static QString iptoString(uint64_t address);

protected:
    QVariant cell(const tRouter& row, int column) const override;
};
