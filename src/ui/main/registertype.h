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

Q_DECLARE_METATYPE(tProtoSet)
Q_DECLARE_METATYPE(tPacketSet)
Q_DECLARE_METATYPE(tDevSet)
Q_DECLARE_METATYPE(tPortSet)
Q_DECLARE_METATYPE(tHostSet)
Q_DECLARE_METATYPE(tEthernetSet)
Q_DECLARE_METATYPE(tIPv4Set)
Q_DECLARE_METATYPE(tDataSet)
Q_DECLARE_METATYPE(tMagicOpt)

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
