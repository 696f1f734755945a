#pragma once
// The process-wide inventory of the host's network adapters. Records keep the
// order in which adapters were first seen and are never removed: an adapter
// that disappears keeps its last record (shown as not connected). Ports are
// matched by exact interface name; on Linux the description is the interface
// name as well, which is unique and safe as a folder name.

#include "records/treeindex.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netif.h"
#include "platform/routes.h"

struct tIpCard {
    std::string address; // dotted IPv4
    std::string mask;    // dotted IPv4
    bool operator==(const tIpCard& o) const { return address == o.address && mask == o.mask; }
};

// One IPv4 route row; addresses in network byte order, widened to 64 bits.
struct tRouter {
    uint64_t destination = 0;
    uint64_t mask = 0;
    uint64_t policy = 0;
    uint64_t nextHop = 0;
    uint64_t ifIndex = 0;
    uint64_t type = 0;     // 3 direct (no gateway), 4 through a gateway
    uint64_t protocol = 0; // the kernel's route protocol (2 kernel, 3 boot, 4 static, 16 dhcp, ...)
    uint64_t age = 0;
    uint64_t nextHopAS = 0;
    uint64_t metric1 = 0;  // the route's priority
    uint64_t metric2 = 0;
    uint64_t metric3 = 0;
    uint64_t metric4 = 0;
    uint64_t metric5 = 0;
    bool operator==(const tRouter& o) const;
};

// Interface counters. Linux splits frames into unicast and non-unicast only
// where the driver counts broadcast and multicast itself (veth, virtio and tun
// do not): the counters that cannot be known are marked in `unknown`.
struct tDevStat {
    enum Counter : uint32_t {
        kOperStatus = 1u << 0, kInUcast = 1u << 1, kInNUcast = 1u << 2, kInDiscards = 1u << 3,
        kInErrors = 1u << 4, kOutUcast = 1u << 5, kOutNUcast = 1u << 6, kOutDiscards = 1u << 7,
        kOutErrors = 1u << 8,
    };
    uint64_t operStatus = 0; // 5 operational, 4 connected, 3 connecting, 2 disconnected, 0 not present
    uint64_t inUcastPkts = 0;
    uint64_t inNUcastPkts = 0;
    uint64_t inDiscards = 0;
    uint64_t inErrors = 0;
    uint64_t outUcastPkts = 0;
    uint64_t outNUcastPkts = 0;
    uint64_t outDiscards = 0;
    uint64_t outErrors = 0;
    uint32_t unknown = 0;  // Counter bits of the counters the platform does not keep
    bool known(Counter c) const { return (unknown & c) == 0; }
};

class tAdapter {
public:
    uint64_t index = 0;            // interface index: the record's identity
    bool connected = false;
    std::string friendlyName;      // ifalias, else the interface name
    std::string name;              // interface name = capture device name
    std::string description;       // interface name (libpcap gives Linux ports none)
    uint32_t type = 0;             // ARPHRD_* (1 Ethernet, 772 loopback)
    unsigned char mac[8] = {};
    int macLength = 0;
    std::string currentAddress;    // first IPv4 address; empty when there is none
    std::string currentMask;
    std::vector<tIpCard> addresses;
    std::vector<tIpCard> gateways; // next hops of the default routes through this interface
    std::vector<tIpCard> dhcpServers; // not known on Linux: always empty
    bool hasWins = false;          // no WINS on Linux
    std::string primaryWins;
    std::string secondaryWins;
    std::vector<tRouter> routes;
    // Linux additions for the port page.
    int mtu = 0;
    bool loopback = false;

    // Field tree: nine rows under the root (label, value, address-list children).
    int itemCount(const tTreeIndex& index) const;
    std::string fieldName(const tTreeIndex& index) const;
    std::string valueString(const tTreeIndex& index) const;
    std::string toString(const tTreeIndex& index) const;

    // Builds the record of one interface from the platform's view of it.
    static tAdapter fromInterface(const platform::InterfaceInfo& info, const std::vector<platform::Route>& routes);
};

// What the port page shows of a port's adapter.
struct tPortFacts {
    std::string name;
    std::string description;
    int mtu = 0;
    std::string address;  // first IPv4 address, empty when none
    std::string mask;
    std::string gateway;  // first default gateway, empty when none
    std::vector<std::string> dnsServers;
    bool loopback = false;
    int speedMbps = 0;    // 0 when the driver does not say
    std::string captureLibrary;
};

class Adapter {
public:
    using Reader = std::function<std::vector<tAdapter>()>;

    // Created on first use (thread-safe) and read at once; never destroyed.
    static Adapter* instance();

    // An inventory over any reader (tests); sys and resolvConf are where the
    // counters and DNS servers are read.
    explicit Adapter(Reader reader, platform::SysNet sys = platform::SysNet(),
                     std::string resolvConf = "/etc/resolv.conf");

    // Re-reads the host. The host is read without the lock; the records are
    // then merged in one step, so readers never see a half-refreshed list.
    void init();
    void update() { init(); }

    int count() const;
    // The record at a list position, or null. Records are never removed, so the
    // pointer stays valid; its contents change on update(), so threads other
    // than the one that refreshes should use the copying overloads.
    tAdapter* GetAdapter(int position);
    bool GetAdapterAt(int position, tAdapter& out) const;
    bool GetAdapter(tAdapter& out, int ifIndex) const;
    bool GetAdapter(tAdapter& out, const std::string& deviceName) const;
    std::vector<tAdapter> list() const;

    // Whether the device is a usable Ethernet port: present, connected, not a
    // loopback or pseudo-device.
    bool IsValid(const std::string& deviceName) const;
    std::string Descript(const std::string& deviceName) const;
    int Mac(const std::string& description, unsigned char* out) const;
    std::string IpAddr(const std::string& description) const;

    std::string Descript(int position) const;
    std::string Name(int position) const;
    std::string IpAddr(int position) const;
    int Mac(int position, unsigned char* out) const;
    // The host's first DNS server when an adapter has that description.
    std::string DnsServer(const std::string& description) const;
    std::vector<std::string> DnsServers() const;
    bool GetAdapterState(unsigned long long index) const;
    void AppendAdapter(const tAdapter& adapter);
    bool GetRouter(std::vector<tRouter>& out, unsigned int index) const;

    // Fresh readings of an interface; false when it cannot be read.
    bool GetStatistic(unsigned long long index, tDevStat& out) const;
    bool GetNetworkBandwithByMidTable(unsigned long long index, int& mbps) const;
    bool GetStatisticOfSysNetworkFlow(unsigned long long index, unsigned long long& inBytes,
                                      unsigned long long& outBytes) const;

    bool PortFacts(const std::string& description, tPortFacts& out) const;
    static std::string CaptureLibraryVersion();

    // The reader used by instance(): every interface of the current network
    // namespace with its routes.
    static std::vector<tAdapter> readHost(const platform::SysNet& sys);

private:
    struct Entry {
        tAdapter record;
        bool present = true; // seen by the latest read
    };
    const Entry* byName(const std::string& name) const;
    const Entry* byDescription(const std::string& description) const;
    std::string interfaceName(unsigned long long index) const;

    mutable std::recursive_mutex lock_;
    std::deque<Entry> list_;
    Reader reader_;
    platform::SysNet sys_;
    std::string resolvConf_;
};
