#include "records/protodesc.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/layer.h"

namespace records {
namespace {

using DescPtr = std::shared_ptr<const tProtoDesc>;

tDataSet* makeEthernet(char const* adapter) {
    return adapter ? new tEthernetSet(adapter) : new tEthernetSet();
}
tDataSet* makeIPv4(char const* adapter) { return adapter ? new tIPv4Set(adapter) : new tIPv4Set(); }

// The layers this folder owns the records of, and the VLAN tag that the
// Ethernet record carries but a received packet shows as a layer of its own.
std::vector<tProtoDesc> ownDescriptors() {
    tProtoDesc eth;
    eth.number = PROTO_ETHERNET;
    eth.name = "Ethernet";
    eth.wireKinds = {wire::ProtocolType::Ethernet};
    eth.makeRecord = &makeEthernet;
    tProtoDesc ip;
    ip.number = PROTO_IPV4;
    ip.name = "IPv4";
    ip.wireKinds = {wire::ProtocolType::IPv4};
    ip.makeRecord = &makeIPv4;
    tProtoDesc vlan;
    vlan.number = PROTO_VLAN;
    vlan.wireKinds = {wire::ProtocolType::Vlan};
    vlan.analysisOnly = true;
    return {eth, ip, vlan};
}

struct Registry {
    std::shared_mutex lock;
    std::map<unsigned short, DescPtr> byNumber;
    std::map<uint32_t, unsigned short> byKind;
    std::map<unsigned short, tProtoDesc::PackerFactory> packerStandIns;
    std::map<unsigned short, tProtoDesc::RecordFactory> recordStandIns;

    void add(tProtoDesc const& d) {
        auto old = byNumber.find(d.number);
        if (old != byNumber.end())
            for (wire::ProtocolType k : old->second->wireKinds) byKind.erase(uint32_t(k));
        byNumber[d.number] = std::make_shared<const tProtoDesc>(d);
        for (wire::ProtocolType k : d.wireKinds) byKind[uint32_t(k)] = d.number;
    }

    Registry() {
        for (tProtoDesc const& d : ownDescriptors()) add(d);
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

template <class Factory>
void setStandIn(std::map<unsigned short, Factory>& standIns, unsigned short number, Factory factory) {
    std::unique_lock<std::shared_mutex> g(registry().lock);
    if (factory) standIns[number] = factory;
    else standIns.erase(number);
}

// The stand-in for the number, else its descriptor's own maker.
template <class Factory>
Factory factoryOf(std::map<unsigned short, Factory> const& standIns, Factory tProtoDesc::*own,
                  unsigned short number) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> g(r.lock);
    auto s = standIns.find(number);
    if (s != standIns.end()) return s->second;
    auto it = r.byNumber.find(number);
    return it == r.byNumber.end() ? nullptr : (*it->second).*own;
}

}  // namespace

void registerProtocol(tProtoDesc const& desc) {
    Registry& r = registry();
    {
        std::unique_lock<std::shared_mutex> g(r.lock);
        r.add(desc);
    }
    if (desc.registerWire) desc.registerWire();
}

std::shared_ptr<const tProtoDesc> findProtocol(unsigned short number) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> g(r.lock);
    auto it = r.byNumber.find(number);
    return it == r.byNumber.end() ? nullptr : it->second;
}

std::shared_ptr<const tProtoDesc> findProtocol(std::string const& name) {
    if (name.empty()) return nullptr;
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> g(r.lock);
    for (auto const& e : r.byNumber)
        if (e.second->name == name) return e.second;
    return nullptr;
}

unsigned short protocolOfLayer(wire::ProtocolType type) {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> g(r.lock);
    auto it = r.byKind.find(uint32_t(type));
    return it == r.byKind.end() ? PROTO_UNDEFINED : it->second;
}

std::vector<std::shared_ptr<const tProtoDesc>> registeredProtocols() {
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> g(r.lock);
    std::vector<DescPtr> out;
    out.reserve(r.byNumber.size());
    for (auto const& e : r.byNumber) out.push_back(e.second);
    return out;
}

void setPackerStandIn(unsigned short number, tProtoDesc::PackerFactory factory) {
    setStandIn(registry().packerStandIns, number, factory);
}

void setRecordStandIn(unsigned short number, tProtoDesc::RecordFactory factory) {
    setStandIn(registry().recordStandIns, number, factory);
}

tProtoDesc::PackerFactory packerFactory(unsigned short number) {
    return factoryOf(registry().packerStandIns, &tProtoDesc::makePacker, number);
}

tProtoDesc::RecordFactory recordFactory(unsigned short number) {
    return factoryOf(registry().recordStandIns, &tProtoDesc::makeRecord, number);
}

}  // namespace records
