#pragma once
// The monitor page of each emulated protocol; DHCP and IGMP add per-user commands.
#include "ui/monitor/protogenerator.h"
#include "ui/monitor/usertablemodels.h"

#include <QPoint>

class IgmpPktLayer;
class QMenu;

template <class Model, int Proto>
class TableGeneratorWgt : public ProtoGenerator
{
public:
    explicit TableGeneratorWgt(QWidget* parent = nullptr)
        : ProtoGenerator(Proto, parent), tableModel(new Model(this))
    {
        InitModel(*tableModel);
    }

protected:
    Model* tableModel;  // a child of the page
};

using ArpGeneratorWgt = TableGeneratorWgt<ArpTableModel, 11>;
using PingGeneratorWgt = TableGeneratorWgt<PingTableModel, 7>;
using PppoeGeneratorWgt = TableGeneratorWgt<PppoeTableModel, 12>;
using UdpGeneratorWgt = TableGeneratorWgt<UdpTableModel, 8>;

class DhcpGeneratorWgt : public TableGeneratorWgt<DhcpTableModel, 10>
{
    Q_OBJECT
public:
    explicit DhcpGeneratorWgt(QWidget* parent = nullptr);

public slots:
    void onContextMenu(QPoint p);
    void onRelease();
    void onReOn();
    void onPing();
};

class IgmpGeneratorWgt : public TableGeneratorWgt<IgmpTableModel, 13>
{
    Q_OBJECT
public:
    explicit IgmpGeneratorWgt(QWidget* parent = nullptr);

public slots:
    void onContextMenu(QPoint p);
    void onLeaveGroup();
    void onReRequest();
    void onQueryGroup();

private:
    // Runs the command on the engine for the current row.
    void igmpCommand(bool (IgmpPktLayer::*op)(int)) const;
};

// Registers the six pages with the results page's table, in stacking order.
void registerMonitors();
