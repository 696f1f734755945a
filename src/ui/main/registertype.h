#pragma once
// The packet-template records as Qt meta-types, so that pages, models and
// queued signals can carry them inside QVariant. registerType() runs once at
// start-up before any window is built; calling it again changes nothing.

#include <QMetaType>

#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/magicopt.h"
#include "records/protoset.h"
#include "engine/projectset.h"
#include "protocols/arpset.h"
#include "protocols/dhcpset.h"
#include "protocols/icmpset.h"
#include "protocols/igmpset.h"
#include "protocols/pppoeset.h"
#include "protocols/udpset.h"

#include <memory>

Q_DECLARE_METATYPE(tProtoSet)
Q_DECLARE_METATYPE(tPacketSet)
Q_DECLARE_METATYPE(tDevSet)
Q_DECLARE_METATYPE(tPortSet)
Q_DECLARE_METATYPE(tHostSet)
Q_DECLARE_METATYPE(tEthernetSet)
Q_DECLARE_METATYPE(tIPv4Set)
Q_DECLARE_METATYPE(tDataSet)
Q_DECLARE_METATYPE(tMagicOpt)
Q_DECLARE_METATYPE(tICMPSet)
Q_DECLARE_METATYPE(tUdpSet)
Q_DECLARE_METATYPE(tDHCPSet)
Q_DECLARE_METATYPE(tARPSet)
Q_DECLARE_METATYPE(tPPPoESet)
Q_DECLARE_METATYPE(tIGMPSet)
Q_DECLARE_METATYPE(std::shared_ptr<ProjectSet>)

Q_DECLARE_TYPEINFO(tProtoSet, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(tPacketSet, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(tDevSet, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(tPortSet, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(tHostSet, Q_MOVABLE_TYPE);

// Registers one record type under its class name (for the protocol records).
template <class T>
int registerRecordType(const char* name)
{
    return qRegisterMetaType<T>(name);
}

void registerType();
