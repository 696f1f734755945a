#include "protocols/arpbridge.h"

#include <arpa/inet.h>

#include "protocols/arppktlayer.h"
#include "protocols/arpset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"

ArpBridge::ArpBridge(const PktUser& user, const tPortSet& port, PortLink* link)
    : chain_(std::make_shared<DataSetLayer>()), desc_(port.description), link_(link)
{
    auto* eth = new tEthernetSet();
    auto* arp = new tARPSet();
    arp->target_ip = tIpAddr(ntohl(user.peer_ip), 0, 1);
    arp->sender_ip = tIpAddr(ntohl(user.own_ip), 0, 1);
    // The user's own MAC, not the template's first one: every user speaks for itself.
    arp->sender_mac = tMacAddr(user.own_mac, 0, 1);
    arp->target_mac = tMacAddr("00:00:00:00:00:00", 0, 1);
    chain_->appendLayer(eth);
    chain_->appendLayer(arp);
}

ArpBridge::~ArpBridge()
{
    if (packer_) packer_->Stop();
}

std::shared_ptr<ProtoAbstract> ArpBridge::bridgePacker() const
{
    return packer_;
}

void ArpBridge::prepareBridge()
{
    tDevSet dev;
    dev.user_count = 1;
    dev.couser_count = 1;
    chain_->computeCalculateFields(dev);
    if (packer_) return;
    packer_ = std::make_shared<ArpPktLayer>();
    if (link_) packer_->setPortLink(link_);
    if (!desc_.empty()) packer_->setDesc(desc_);
}
