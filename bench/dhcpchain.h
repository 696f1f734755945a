#pragma once
// The DHCP users' template of the lab programs (dhcp_driver, soak_driver): broadcast
// Ethernet, IPv4, UDP and DHCP, with client hardware addresses stepping up from `firstMac`.

#include <memory>
#include <string>

#include "protocols/dhcpset.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"

inline std::shared_ptr<DataSetLayer> dhcpChain(const std::string& iface, const char* firstMac, int users)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr(firstMac, 1, users);
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* dhcp = new tDHCPSet(iface.c_str());
    dhcp->chaddr = tMacAddr(firstMac, 1, users);
    chain->appendLayer(eth);
    chain->appendLayer(new tIPv4Set());
    chain->appendLayer(new tUdpSet());
    chain->appendLayer(dhcp);
    return chain;
}
