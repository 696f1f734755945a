#include "protocols/recordregistry.h"

#include "protocols/arpset.h"
#include "protocols/icmpset.h"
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
}

}  // namespace protocols
