#include "ui/main/registertype.h"

void registerType()
{
    registerRecordType<tProtoSet>("tProtoSet");
    registerRecordType<tPacketSet>("tPacketSet");
    registerRecordType<tDevSet>("tDevSet");
    registerRecordType<tPortSet>("tPortSet");
    registerRecordType<tHostSet>("tHostSet");
    registerRecordType<tEthernetSet>("tEthernetSet");
    registerRecordType<tIPv4Set>("tIPv4Set");
    registerRecordType<tDataSet>("tDataSet");
    registerRecordType<tMagicOpt>("tMagicOpt");
    registerRecordType<tICMPSet>("tICMPSet");
    registerRecordType<tUdpSet>("tUdpSet");
    registerRecordType<tDHCPSet>("tDHCPSet");
    registerRecordType<tARPSet>("tARPSet");
    registerRecordType<tPPPoESet>("tPPPoESet");
    registerRecordType<tIGMPSet>("tIGMPSet");
    // A project travels between the wizard's widgets by its shared handle.
    registerRecordType<std::shared_ptr<ProjectSet>>("tProjectSet");
}
