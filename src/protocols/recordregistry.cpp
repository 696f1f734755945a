#include "protocols/recordregistry.h"

#include "protocols/arpset.h"
#include "protocols/dhcpset.h"
#include "protocols/icmpset.h"
#include "protocols/igmpset.h"
#include "protocols/pppoeset.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"

namespace protocols {

void registerRecords() {
    DataSetLayer::registerRecord(PROTO_ARP, [](char const* adapter) -> tDataSet* {
        return new tARPSet(adapter);
    });
    DataSetLayer::registerRecord(PROTO_ICMP, [](char const*) -> tDataSet* { return new tICMPSet(); });
    DataSetLayer::registerRecord(PROTO_UDP, [](char const*) -> tDataSet* { return new tUdpSet(); });
    DataSetLayer::registerRecord(PROTO_DHCPV4, [](char const* adapter) -> tDataSet* {
        return adapter ? new tDHCPSet(adapter) : new tDHCPSet();
    });
    DataSetLayer::registerRecord(PROTO_IGMP, [](char const*) -> tDataSet* { return new tIGMPSet(); });
    DataSetLayer::registerRecord(PROTO_PPPOE, [](char const*) -> tDataSet* { return new tPPPoESet(); });
}

}  // namespace protocols
