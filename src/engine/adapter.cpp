#include "engine/adapter.h"

#include "platform/ipv4.h"
#include "platform/resolvconf.h"
#include "records/adapterlookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <pcap/pcap.h>

namespace {

// The records take their default addresses from this inventory.
int inventoryMac(const std::string& description, unsigned char* out)
{
    return Adapter::instance()->Mac(description, out);
}
std::string inventoryIp(const std::string& description) { return Adapter::instance()->IpAddr(description); }
const bool kServesRecords = (records::setInventoryLookup({&inventoryMac, &inventoryIp}), true);

constexpr int kRows = 9;
const char* const kLabels[kRows] = {"名称", "连接名", "索引号", "物理地址长度", "物理地址",
                                    "已绑定IP", "使用的DHCP Server地址", "", "存在的网关"};

std::string hexMac(const unsigned char* mac, int length) {
    std::string out;
    char buf[4];
    for (int i = 0; i < length && i < 8; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", mac[i]);
        if (i) out += ':';
        out += buf;
    }
    return out;
}

const std::vector<tIpCard>* listOf(const tAdapter& a, int row) {
    switch (row) {
    case 5: return &a.addresses;
    case 6: return &a.dhcpServers;
    case 8: return &a.gateways;
    default: return nullptr;
    }
}

// Splits a path into its top row, and the child row below it (-1 for the row
// itself). False for paths deeper than the tree.
bool splitPath(const tTreeIndex& path, int& row, int& child) {
    row = path.index();
    child = -1;
    if (!path.hasTree()) return true;
    tTreeIndex below = path.treeIndex();
    child = below.index();
    return child == -1 || !below.hasTree() || below.treeIndex().isNull();
}

} // namespace

bool tRouter::operator==(const tRouter& o) const {
    return destination == o.destination && mask == o.mask && policy == o.policy && nextHop == o.nextHop &&
           ifIndex == o.ifIndex && type == o.type && protocol == o.protocol && age == o.age &&
           nextHopAS == o.nextHopAS && metric1 == o.metric1 && metric2 == o.metric2 && metric3 == o.metric3 &&
           metric4 == o.metric4 && metric5 == o.metric5;
}

int tAdapter::itemCount(const tTreeIndex& index) const {
    if (index.isNull()) return kRows;
    int row, child;
    if (!splitPath(index, row, child) || child != -1) return 0;
    const auto* l = listOf(*this, row);
    return l ? static_cast<int>(l->size()) : 0;
}

std::string tAdapter::fieldName(const tTreeIndex& index) const {
    if (index.isNull()) return {};
    int row, child;
    if (!splitPath(index, row, child) || child != -1 || row < 0 || row >= kRows) return {};
    return kLabels[row];
}

std::string tAdapter::valueString(const tTreeIndex& index) const {
    if (index.isNull()) return {};
    int row, child;
    if (!splitPath(index, row, child) || row < 0 || row >= kRows) return {};
    if (child != -1) {
        const auto* l = listOf(*this, row);
        if (!l || child < 0 || child >= static_cast<int>(l->size())) return {};
        return (*l)[static_cast<size_t>(child)].address;
    }
    char buf[32];
    switch (row) {
    case 0: return name;
    case 1: return description;
    case 2:
        std::snprintf(buf, sizeof buf, "0x%02llX", static_cast<unsigned long long>(this->index));
        return buf;
    case 3: return std::to_string(macLength);
    case 4: return hexMac(mac, macLength);
    case 7: return hasWins ? "WINS未禁用" : "WINS禁用";
    default: return {};
    }
}

std::string tAdapter::toString(const tTreeIndex& index) const {
    if (index.isNull()) return friendlyName.empty() ? description : friendlyName;
    int row, child;
    if (!splitPath(index, row, child) || row < 0 || row >= kRows) return {};
    std::string value = valueString(index);
    if (child != -1 || row == 7) return value;
    std::string label = kLabels[row];
    return value.empty() ? label : label + ": " + value;
}

tAdapter tAdapter::fromInterface(const platform::InterfaceInfo& info, const std::vector<platform::Route>& routes) {
    tAdapter a;
    a.index = info.index;
    int status = info.operStatus();
    a.connected = status == platform::kOperConnected || status == platform::kOperOperational;
    a.friendlyName = info.friendlyName();
    a.name = info.name;
    a.description = info.name;
    a.type = info.type < 0 ? 0u : static_cast<uint32_t>(info.type);
    a.macLength = info.hwLength < 0 ? 0 : std::min(info.hwLength, 8);
    std::memcpy(a.mac, info.hwAddress.data(), static_cast<size_t>(a.macLength));
    for (const auto& b : info.ipv4) a.addresses.push_back({b.addressText(), b.maskText()});
    if (!a.addresses.empty()) {
        a.currentAddress = a.addresses.front().address;
        a.currentMask = a.addresses.front().mask;
    }
    for (const auto& r : routes) {
        if (r.ifIndex != info.index) continue;
        tRouter t;
        t.destination = r.destination;
        t.mask = r.mask;
        t.nextHop = r.gateway;
        t.ifIndex = r.ifIndex;
        t.type = r.gateway ? 4 : 3;
        t.protocol = static_cast<uint64_t>(r.protocol);
        t.metric1 = r.metric;
        a.routes.push_back(t);
        if (r.isDefault() && r.gateway) {
            tIpCard g{platform::ipv4ToText(r.gateway), platform::ipv4ToText(r.mask)};
            if (std::find(a.gateways.begin(), a.gateways.end(), g) == a.gateways.end()) a.gateways.push_back(g);
        }
    }
    a.mtu = info.mtu;
    a.loopback = info.loopback();
    return a;
}

std::vector<tAdapter> Adapter::readHost(const platform::SysNet& sys) {
    std::vector<tAdapter> out;
    auto routes = platform::readRoutes();
    for (const auto& info : platform::listInterfaces(sys)) out.push_back(tAdapter::fromInterface(info, routes));
    return out;
}

Adapter* Adapter::instance() {
    static Adapter* inventory = [] {
        auto* a = new Adapter([] { return readHost(platform::SysNet()); });
        a->init();
        return a;
    }();
    return inventory;
}

Adapter::Adapter(Reader reader, platform::SysNet sys, std::string resolvConf)
    : reader_(std::move(reader)), sys_(std::move(sys)), resolvConf_(std::move(resolvConf)) {}

void Adapter::init() {
    std::vector<tAdapter> fresh = reader_ ? reader_() : std::vector<tAdapter>{};
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& e : list_) e.present = false;
    for (auto& r : fresh) {
        Entry* found = nullptr;
        for (auto& e : list_)
            if (e.record.index == r.index) {
                found = &e;
                break;
            }
        if (found) {
            found->record = std::move(r);
            found->present = true;
        } else {
            list_.push_back(Entry{std::move(r), true});
        }
    }
    // Gone from the host: keep the record, but it is not connected any more.
    for (auto& e : list_)
        if (!e.present) e.record.connected = false;
}

int Adapter::count() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return static_cast<int>(list_.size());
}

tAdapter* Adapter::GetAdapter(int position) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (position < 0 || position >= static_cast<int>(list_.size())) return nullptr;
    return &list_[static_cast<size_t>(position)].record;
}

bool Adapter::GetAdapterAt(int position, tAdapter& out) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (position < 0 || position >= static_cast<int>(list_.size())) return false;
    out = list_[static_cast<size_t>(position)].record;
    return true;
}

bool Adapter::GetAdapter(tAdapter& out, int ifIndex) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (const auto& e : list_)
        if (e.record.index == static_cast<uint64_t>(static_cast<unsigned>(ifIndex))) {
            out = e.record;
            return true;
        }
    return false;
}

// A name or description can belong to an old record of a re-created interface
// as well as to the live one: the live one wins.
const Adapter::Entry* Adapter::byName(const std::string& name) const {
    const Entry* first = nullptr;
    for (const auto& e : list_)
        if (e.record.name == name) {
            if (e.present) return &e;
            if (!first) first = &e;
        }
    return first;
}

const Adapter::Entry* Adapter::byDescription(const std::string& description) const {
    const Entry* first = nullptr;
    for (const auto& e : list_)
        if (e.record.description == description) {
            if (e.present) return &e;
            if (!first) first = &e;
        }
    return first;
}

bool Adapter::GetAdapter(tAdapter& out, const std::string& deviceName) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const Entry* e = byName(deviceName);
    if (!e) return false;
    out = e->record;
    return true;
}

std::vector<tAdapter> Adapter::list() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<tAdapter> out;
    for (const auto& e : list_) out.push_back(e.record);
    return out;
}

bool Adapter::IsValid(const std::string& deviceName) const {
    if (platform::isPseudoDevice(deviceName)) return false;
    std::lock_guard<std::recursive_mutex> g(lock_);
    const Entry* e = byName(deviceName);
    return e && e->present && e->record.connected && !e->record.loopback && e->record.type == 1 &&
           e->record.macLength == 6;
}

std::string Adapter::Descript(const std::string& deviceName) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const Entry* e = byName(deviceName);
    return e ? e->record.description : std::string();
}

int Adapter::Mac(const std::string& description, unsigned char* out) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const Entry* e = byDescription(description);
    if (!e || !out) return 0;
    std::memcpy(out, e->record.mac, static_cast<size_t>(e->record.macLength));
    return e->record.macLength;
}

std::string Adapter::IpAddr(const std::string& description) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const Entry* e = byDescription(description);
    if (!e || e->record.addresses.empty()) return {};
    return e->record.currentAddress;
}

std::string Adapter::Descript(int position) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (position < 0 || position >= static_cast<int>(list_.size())) return {};
    return list_[static_cast<size_t>(position)].record.description;
}

std::string Adapter::Name(int position) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (position < 0 || position >= static_cast<int>(list_.size())) return {};
    return list_[static_cast<size_t>(position)].record.name;
}

std::string Adapter::IpAddr(int position) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (position < 0 || position >= static_cast<int>(list_.size())) return {};
    const auto& r = list_[static_cast<size_t>(position)].record;
    return r.addresses.empty() ? std::string() : r.currentAddress;
}

int Adapter::Mac(int position, unsigned char* out) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!out || position < 0 || position >= static_cast<int>(list_.size())) return 0;
    const auto& r = list_[static_cast<size_t>(position)].record;
    std::memcpy(out, r.mac, static_cast<size_t>(r.macLength));
    return r.macLength;
}

std::vector<std::string> Adapter::DnsServers() const { return platform::readDnsServers(resolvConf_); }

std::string Adapter::DnsServer(const std::string& description) const {
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!byDescription(description)) return {};
    }
    auto servers = DnsServers();
    return servers.empty() ? std::string() : servers.front();
}

std::string Adapter::interfaceName(unsigned long long index) const {
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (const auto& e : list_)
            if (e.record.index == index && e.present) return e.record.name;
    }
    if (index == 0 || index > 0xffffffffULL) return {};
    char buf[IF_NAMESIZE] = {};
    if (!::if_indextoname(static_cast<unsigned>(index), buf)) return {};
    return buf;
}

bool Adapter::GetAdapterState(unsigned long long index) const {
    std::string name = interfaceName(index);
    platform::InterfaceInfo info;
    if (name.empty() || !sys_.readAttributes(name, info)) return false;
    int s = info.operStatus();
    return s == platform::kOperConnected || s == platform::kOperOperational;
}

void Adapter::AppendAdapter(const tAdapter& adapter) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (const auto& e : list_)
        if (e.record.index == adapter.index) return;
    list_.push_back(Entry{adapter, true});
}

bool Adapter::GetRouter(std::vector<tRouter>& out, unsigned int index) const {
    for (const auto& r : platform::readRoutes()) {
        if (index != 0xFFFFFFFFu && r.ifIndex != index) continue;
        platform::InterfaceInfo fake;
        fake.index = r.ifIndex;
        auto rows = tAdapter::fromInterface(fake, {r}).routes;
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return !out.empty();
}

bool Adapter::GetStatistic(unsigned long long index, tDevStat& out) const {
    std::string name = interfaceName(index);
    platform::InterfaceInfo info;
    auto c = name.empty() ? std::nullopt : sys_.readCounters(name);
    if (!c || !sys_.readAttributes(name, info)) {
        std::printf("ErrorCode = %d\n", name.empty() ? ENODEV : ENOENT);
        return false;
    }
    out = tDevStat{};
    out.operStatus = static_cast<uint64_t>(info.operStatus());
    out.inDiscards = c->rxDropped;
    out.inErrors = c->rxErrors;
    out.outDiscards = c->txDropped;
    out.outErrors = c->txErrors;
    // Unicast and non-unicast frames only where the driver counts their kinds:
    // the kernel's packet counters hold all of them, and a figure made from
    // them would count broadcasts as unicast.
    const platform::FrameKinds& k = c->kinds;
    auto split = [&](const std::optional<uint64_t>& unicast, const std::optional<uint64_t>& broadcast,
                     const std::optional<uint64_t>& multicast, uint64_t packets, uint64_t& ucast,
                     uint64_t& nucast, tDevStat::Counter ucastBit, tDevStat::Counter nucastBit) {
        const bool nonUnicastKnown = broadcast && multicast;
        if (nonUnicastKnown)
            nucast = *broadcast + *multicast;
        else
            out.unknown |= nucastBit;
        if (unicast)
            ucast = *unicast;
        else if (nonUnicastKnown && nucast <= packets)
            ucast = packets - nucast;
        else
            out.unknown |= ucastBit;
    };
    split(k.rxUnicast, k.rxBroadcast, k.rxMulticast, c->rxPackets, out.inUcastPkts, out.inNUcastPkts,
          tDevStat::kInUcast, tDevStat::kInNUcast);
    split(k.txUnicast, k.txBroadcast, k.txMulticast, c->txPackets, out.outUcastPkts, out.outNUcastPkts,
          tDevStat::kOutUcast, tDevStat::kOutNUcast);
    return true;
}

bool Adapter::GetNetworkBandwithByMidTable(unsigned long long index, int& mbps) const {
    std::string name = interfaceName(index);
    auto s = name.empty() ? std::nullopt : sys_.readSpeed(name);
    if (!s) return false;
    mbps = *s > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(*s);
    return true;
}

bool Adapter::GetStatisticOfSysNetworkFlow(unsigned long long index, unsigned long long& inBytes,
                                           unsigned long long& outBytes) const {
    std::string name = interfaceName(index);
    auto c = name.empty() ? std::nullopt : sys_.readCounters(name);
    if (!c) return false;
    inBytes = c->rxBytes;
    outBytes = c->txBytes;
    return true;
}

std::string Adapter::CaptureLibraryVersion() {
    const char* v = pcap_lib_version();
    return v ? v : "";
}

bool Adapter::PortFacts(const std::string& description, tPortFacts& out) const {
    tAdapter rec;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        const Entry* e = byDescription(description);
        if (!e) return false;
        rec = e->record;
    }
    out = tPortFacts{};
    out.name = rec.name;
    out.description = rec.description;
    out.mtu = rec.mtu;
    out.address = rec.currentAddress;
    out.mask = rec.currentMask;
    if (!rec.gateways.empty()) out.gateway = rec.gateways.front().address;
    out.dnsServers = DnsServers();
    out.loopback = rec.loopback;
    int mbps = 0;
    if (GetNetworkBandwithByMidTable(rec.index, mbps)) out.speedMbps = mbps;
    out.captureLibrary = CaptureLibraryVersion();
    return true;
}
