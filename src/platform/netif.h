#pragma once
// The host's network interfaces: names, hardware and IPv4 addresses, flags,
// and the per-interface facts and counters that /sys/class/net gives.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct Ipv4Binding {
    uint32_t address = 0; // network byte order
    uint32_t mask = 0;    // network byte order
    std::string addressText() const;
    std::string maskText() const;
    bool operator==(const Ipv4Binding& o) const { return address == o.address && mask == o.mask; }
};

// Operational status codes of the interface rows that the inventory reports.
enum OperStatus : int {
    kOperNonOperational = 0,
    kOperUnreachable = 1,
    kOperDisconnected = 2,
    kOperConnecting = 3,
    kOperConnected = 4,
    kOperOperational = 5,
};

// Linux has no unknown-state rule of its own: an "unknown" or "testing"
// interface (loopback, tun) counts as operational when it is up with carrier.
int operStatusCode(const std::string& operstate, unsigned flags);

struct InterfaceInfo {
    std::string name;
    unsigned index = 0;
    unsigned flags = 0; // IFF_*
    std::array<uint8_t, 8> hwAddress{};
    int hwLength = 0;
    std::vector<Ipv4Binding> ipv4; // in the order the kernel lists them
    int type = -1;                 // ARPHRD_* from /sys type; -1 unknown
    int mtu = 0;
    std::string operstate;         // "up", "down", "unknown", ... (lower case)
    long long speedMbps = -1;      // -1 when the driver does not say
    std::string alias;             // ifalias, may be empty

    bool loopback() const;
    bool up() const;
    std::string friendlyName() const { return alias.empty() ? name : alias; }
    int operStatus() const { return operStatusCode(operstate, flags); }
};

// A driver's own statistics of an interface, by name, as `ethtool -S` lists them.
using DriverCounters = std::vector<std::pair<std::string, uint64_t>>;

// Frames by kind, where the driver counts that kind. The kernel's own counters
// do not split frames so (its "multicast" is left 0 by many drivers, veth among
// them): a kind no driver counter names stays empty.
struct FrameKinds {
    std::optional<uint64_t> rxUnicast, rxBroadcast, rxMulticast;
    std::optional<uint64_t> txUnicast, txBroadcast, txMulticast;
};
FrameKinds frameKinds(const DriverCounters& counters);

// The driver statistics of an interface of the current network namespace
// (SIOCETHTOOL); empty when the driver keeps none or they cannot be read.
DriverCounters readDriverCounters(const std::string& name);

// 64-bit interface counters; counters Linux does not keep are 0.
struct InterfaceCounters {
    uint64_t rxBytes = 0, txBytes = 0;
    uint64_t rxPackets = 0, txPackets = 0;
    uint64_t rxErrors = 0, txErrors = 0;
    uint64_t rxDropped = 0, txDropped = 0;
    uint64_t multicast = 0; // received multicast packets, where the driver counts them
    FrameKinds kinds;       // from the driver's statistics
};

// A kernel interface name that is safe to use as one path component:
// 1-15 bytes, no '/', ':', blanks or control bytes, not "." or "..".
bool isValidInterfaceName(const std::string& name);

// Names that libpcap offers but which are not Ethernet ports.
bool isPseudoDevice(const std::string& name);

// Reader of /sys/class/net (or a copy of its shape under another root).
class SysNet {
public:
    using DriverReader = std::function<DriverCounters(const std::string& name)>;
    static constexpr const char* kRoot = "/sys/class/net";
    // The driver statistics are asked of the kernel for the real root only; a
    // copy under another root has none unless a reader is given.
    explicit SysNet(std::string root = kRoot);
    SysNet(std::string root, DriverReader driver) : root_(std::move(root)), driver_(std::move(driver)) {}
    const std::string& root() const { return root_; }

    // Interface folders under the root, sorted by name.
    std::vector<std::string> names() const;
    // Fills type, mtu, operstate, speed, alias, and, when the folder has them,
    // index, flags and hardware address. False when the interface folder is
    // missing or the name is unsafe.
    bool readAttributes(const std::string& name, InterfaceInfo& info) const;
    // Nothing when the byte counters cannot be read.
    std::optional<InterfaceCounters> readCounters(const std::string& name) const;
    // Link speed in Mbit/s; nothing when unknown (down link, virtual device).
    std::optional<long long> readSpeed(const std::string& name) const;

private:
    std::string root_;
    DriverReader driver_;
};

// The IFF_* flags of an interface of the current network namespace as the kernel
// says them now (rtnetlink), kIffLowerUp among them; nothing when there is no such
// interface or it cannot be asked.
constexpr unsigned kIffLowerUp = 0x10000;  // the link has carrier (linux/if.h's IFF_LOWER_UP)
std::optional<unsigned> readInterfaceFlags(const std::string& name);

// Every interface of the current network namespace, in kernel index order,
// with its IPv4 addresses (getifaddrs) and /sys facts.
std::vector<InterfaceInfo> listInterfaces(const SysNet& sys = SysNet());

// "aa:bb:..." to bytes; false when malformed or longer than out can hold.
bool parseHardwareAddress(const std::string& text, std::array<uint8_t, 8>& out, int& length);

// Delta between two readings of a counter that only grows. False when the
// counter went back (interface reset or re-created): skip the sample and
// start again from the current value.
bool counterDelta(uint64_t previous, uint64_t current, uint64_t& delta);

// The first line of a small text file, without the line end; nothing when it
// cannot be read. Reads at most maxBytes.
std::optional<std::string> readFirstLine(const std::string& path, size_t maxBytes = 4096);
// A whole small text file, at most maxBytes (the rest is not read).
std::optional<std::string> readTextFile(const std::string& path, size_t maxBytes = 1 << 20);

} // namespace platform
