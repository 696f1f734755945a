#include "ui/monitor/generatorpages.h"

#include <QMenu>

#include <arpa/inet.h>

#include <cstring>

#include "engine/projectset.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/icmpset.h"
#include "protocols/igmppktlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/errcheck.h"
#include "ui/main/monitorpages.h"
#include "ui/monitor/pingdlg.h"

namespace {

// The menu at p, or none when no row is under the cursor.
void runMenu(TableWidget* table, QPoint p, const std::function<void(QMenu&)>& fill)
{
    if (!table->indexAt(p).isValid())
        return;
    QMenu menu(table);
    fill(menu);
    menu.exec(table->viewport()->mapToGlobal(p));
}

}  // namespace

DhcpGeneratorWgt::DhcpGeneratorWgt(QWidget* parent) : TableGeneratorWgt(parent)
{
    setContentsMargins(0, 0, 0, 0);
    connect(table(), &QWidget::customContextMenuRequested, this, &DhcpGeneratorWgt::onContextMenu);
}

void DhcpGeneratorWgt::onContextMenu(QPoint p)
{
    runMenu(table(), p, [this](QMenu& menu) {
        menu.addAction(QStringLiteral("立即下线"), this, &DhcpGeneratorWgt::onRelease);
        menu.addAction(QStringLiteral("立即上线"), this, &DhcpGeneratorWgt::onReOn);
        menu.addSeparator();
        menu.addAction(QStringLiteral("发送PING报文"), this, &DhcpGeneratorWgt::onPing);
    });
}

// A command the engine refuses (a stopped packer, a user without a lease or group)
// reaches the operator through its scope, as the engine's warning.
void DhcpGeneratorWgt::onRelease()
{
    ErrCheck scope(tr("立即下线"));
    int row = -1;
    if (currentPacker(row))
        tableModel->userLeave(row);
}

void DhcpGeneratorWgt::onReOn()
{
    ErrCheck scope(tr("立即上线"));
    int row = -1;
    if (currentPacker(row))
        tableModel->userReon(row);
}

void DhcpGeneratorWgt::onPing()
{
    int row = -1;
    std::shared_ptr<ProtoAbstract> packer = currentPacker(row);
    if (!packer)
        return;
    // The capture thread may be writing a reply into the user: read it under the lock.
    uint8_t mac[6] = {};
    uint32_t lease = 0;
    {
        AutoLock guard(packer->userLock());
        const PktUser* user = packer->getUser(row);
        if (!user)
            return;
        std::memcpy(mac, user->own_mac, sizeof mac);
        lease = DhcpTableModel::leasedAddress(*user);
    }
    const uint32_t leaseHost = ntohl(lease);

    tPortSet port(tHostSet(), 0, packer->getPort().c_str(), packer->getDesc().c_str());
    auto project = std::make_shared<ProjectSet>(port);
    project->setDev(tDevSet());
    project->setProto(tProtoSet(PROTO_ICMP));
    project->allocPacker();
    tEthernetSet eth;
    eth.src = tMacAddr(mac, 0, 1);
    project->setLayer(&eth);
    tIPv4Set ip;
    ip.src = tIpAddr(leaseHost, 0, 1);
    ip.dst = tIpAddr(leaseHost, 0, 1);
    project->setLayer(&ip);
    {
        PingDlg dlg;
        dlg.ShowDlg(project);
    }
    project.reset();
}

IgmpGeneratorWgt::IgmpGeneratorWgt(QWidget* parent) : TableGeneratorWgt(parent)
{
    connect(table(), &QWidget::customContextMenuRequested, this, &IgmpGeneratorWgt::onContextMenu);
}

void IgmpGeneratorWgt::onContextMenu(QPoint p)
{
    runMenu(table(), p, [this](QMenu& menu) {
        menu.addAction(QStringLiteral("再次查询"), this, &IgmpGeneratorWgt::onQueryGroup);
        menu.addAction(QStringLiteral("请求加入"), this, &IgmpGeneratorWgt::onReRequest);
        menu.addAction(QStringLiteral("请求离开"), this, &IgmpGeneratorWgt::onLeaveGroup);
    });
}

void IgmpGeneratorWgt::igmpCommand(bool (IgmpPktLayer::*op)(int)) const
{
    // The row is read by currentPacker: only then may it be used.
    int row = -1;
    const std::shared_ptr<ProtoAbstract> packer = currentPacker(row);
    if (auto* igmp = dynamic_cast<IgmpPktLayer*>(packer.get()))
        (igmp->*op)(row);
}

void IgmpGeneratorWgt::onLeaveGroup()
{
    ErrCheck scope(tr("请求离开"));
    igmpCommand(&IgmpPktLayer::LeaveGroup);
}

void IgmpGeneratorWgt::onReRequest()
{
    ErrCheck scope(tr("请求加入"));
    igmpCommand(&IgmpPktLayer::RequestGroup);
}

void IgmpGeneratorWgt::onQueryGroup()
{
    ErrCheck scope(tr("再次查询"));
    igmpCommand(&IgmpPktLayer::QueryGroup);
}

namespace {

template <class Page>
MonitorPage makePage(QWidget* parent)
{
    auto* page = new Page(parent);
    return MonitorPage{page, page};
}

}  // namespace

void registerMonitors()
{
    registerMonitorPage(11, &makePage<ArpGeneratorWgt>);
    registerMonitorPage(10, &makePage<DhcpGeneratorWgt>);
    registerMonitorPage(13, &makePage<IgmpGeneratorWgt>);
    registerMonitorPage(7, &makePage<PingGeneratorWgt>);
    registerMonitorPage(12, &makePage<PppoeGeneratorWgt>);
    registerMonitorPage(8, &makePage<UdpGeneratorWgt>);
}
