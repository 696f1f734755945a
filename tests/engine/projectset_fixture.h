#pragma once
// Packers for project tests: the engine's test layer on a fake port, made by
// the protocol factory, with the protocols' own layer records.

#include <atomic>
#include <memory>
#include <string>

#include "protocols/protonumbers.h"
#include "engine/fakeengine.h"
#include "engine/ini.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "utils/errcode.h"
#include "utils/utils_tempdir.h"

namespace projecttest {

inline enginetest::FakePort& fakePort()
{
    static enginetest::FakePort port;
    return port;
}

inline std::atomic<int>& packersMade()
{
    static std::atomic<int> n{0};
    return n;
}

inline std::shared_ptr<PacketLayer> makePacker()
{
    ++packersMade();
    auto layer = std::make_shared<enginetest::TestLayer>();
    layer->setPortLink(&fakePort());
    return layer;
}

constexpr unsigned short kRouterAlert = 148;

inline bool hasRouterAlert(tDataSet* layer)
{
    auto* ip = dynamic_cast<tIPv4Set*>(layer);
    if (!ip) return false;
    for (const tMagicOpt& o : ip->options)
        if (o.code == kRouterAlert) return true;
    return false;
}

inline void registerPackers()
{
    for (unsigned short n : {PROTO_ETHERNET, PROTO_IPV4, PROTO_DHCPV4, PROTO_ARP, PROTO_IGMP})
        tProtoSet::registerLayer(n, &makePacker);
    protocols::registerRecords();
}

inline tPortSet testPort(const char* desc = "veth-proj0")
{
    return tPortSet(tHostSet("localhost", "", "", 0), 0, "veth-proj0", desc);
}

inline std::string fileText(const std::string& path) { return readFile(path); }

}  // namespace projecttest
