#pragma once
// Makes every emulation's packer (ARP, ping, UDP, DHCPv4, PPPoE, IGMP) known to
// tProtoSet::allocLayer: registers the protocols' descriptors
// (protocols/descriptors.h), records included. Call once at start-up; calling
// again changes nothing.

namespace protocols {

void registerPackers();

}  // namespace protocols
