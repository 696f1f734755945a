#pragma once
// Makes the ARP, ping and UDP packers known to tProtoSet::allocLayer. Call once
// at start-up; calling again changes nothing.

namespace protocols {

void registerPackers();

}  // namespace protocols
