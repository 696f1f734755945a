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
}
