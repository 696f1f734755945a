#include "platform/netif.h"

#include "platform/ipv4.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace platform {

std::string Ipv4Binding::addressText() const { return ipv4ToText(address); }
std::string Ipv4Binding::maskText() const { return ipv4ToText(mask); }

int operStatusCode(const std::string& operstate, unsigned flags) {
    if (operstate == "up") return kOperOperational;
    if (operstate == "dormant") return kOperConnecting;
    if (operstate == "down" || operstate == "lowerlayerdown") return kOperDisconnected;
    if (operstate == "notpresent") return kOperNonOperational;
    // "unknown", "testing" or unreadable: trust the flags.
    if ((flags & IFF_UP) && (flags & IFF_RUNNING)) return kOperOperational;
    return kOperDisconnected;
}

bool InterfaceInfo::loopback() const { return (flags & IFF_LOOPBACK) != 0 || type == 772; }
bool InterfaceInfo::up() const { return (flags & IFF_UP) != 0; }

bool isValidInterfaceName(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    if (name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c == 0x7f || c == '/' || c == ':') return false;
    return true;
}

bool isPseudoDevice(const std::string& name) {
    static const char* const exact[] = {"any", "lo", "nflog", "nfqueue", "dbus-system", "dbus-session"};
    for (const char* e : exact)
        if (name == e) return true;
    static const char* const prefixes[] = {"usbmon", "dbus", "bluetooth-monitor"};
    for (const char* p : prefixes)
        if (name.compare(0, std::strlen(p), p) == 0) return true;
    return false;
}

std::optional<std::string> readTextFile(const std::string& path, size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    bool failed = false;
    while (out.size() < maxBytes) {
        size_t want = std::min(sizeof buf, maxBytes - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true; // e.g. EINVAL from /sys speed of a down link
            break;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return out;
}

std::optional<std::string> readFirstLine(const std::string& path, size_t maxBytes) {
    auto text = readTextFile(path, maxBytes);
    if (!text) return std::nullopt;
    auto end = text->find('\n');
    if (end != std::string::npos) text->resize(end);
    return text;
}

namespace {

// Decimal integer of a whole line (an optional minus sign, then digits).
bool parseLong(const std::string& s, long long& v) {
    if (s.empty() || s.size() > 20) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end == s.c_str() + s.size() && (std::isdigit(static_cast<unsigned char>(s.back())));
}

bool parseU64(const std::string& s, uint64_t& v) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    v = x;
    return true;
}

bool parseHex(const std::string& s, unsigned long long& v) {
    std::string t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (t.empty() || t.size() > 16) return false;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = std::strtoull(t.c_str(), nullptr, 16);
    return true;
}

} // namespace

bool parseHardwareAddress(const std::string& text, std::array<uint8_t, 8>& out, int& length) {
    std::array<uint8_t, 8> bytes{};
    int n = 0;
    size_t i = 0;
    if (text.empty()) return false;
    while (i < text.size()) {
        if (i + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        if (n == static_cast<int>(bytes.size())) return false; // does not fit: refuse, never cut
        bytes[n++] = static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16));
        i += 2;
        if (i == text.size()) break;
        if (text[i] != ':' || i + 1 == text.size()) return false;
        ++i;
    }
    out = bytes;
    length = n;
    return true;
}

std::vector<std::string> SysNet::names() const {
    std::vector<std::string> out;
    DIR* d = ::opendir(root_.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (isValidInterfaceName(n)) out.push_back(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool SysNet::readAttributes(const std::string& name, InterfaceInfo& info) const {
    if (!isValidInterfaceName(name)) return false;
    const std::string dir = root_ + "/" + name + "/";
    if (::access(dir.c_str(), F_OK) != 0) return false;
    long long v = 0;
    if (auto s = readFirstLine(dir + "type"); s && parseLong(*s, v)) info.type = static_cast<int>(v);
    if (auto s = readFirstLine(dir + "mtu"); s && parseLong(*s, v) && v >= 0 && v <= 0x7fffffff)
        info.mtu = static_cast<int>(v);
    if (auto s = readFirstLine(dir + "operstate")) info.operstate = *s;
    info.speedMbps = readSpeed(name).value_or(-1);
    if (auto s = readFirstLine(dir + "ifalias")) info.alias = *s;
    if (auto s = readFirstLine(dir + "ifindex"); s && parseLong(*s, v) && v > 0 && v <= 0xffffffffLL)
        info.index = static_cast<unsigned>(v);
    unsigned long long flags = 0;
    if (auto s = readFirstLine(dir + "flags"); s && parseHex(*s, flags)) info.flags = static_cast<unsigned>(flags);
    if (auto s = readFirstLine(dir + "address")) {
        std::array<uint8_t, 8> hw{};
        int len = 0;
        if (parseHardwareAddress(*s, hw, len)) {
            info.hwAddress = hw;
            info.hwLength = len;
        } else {
            info.hwAddress = {};
            info.hwLength = 0;
        }
    }
    return true;
}

std::optional<long long> SysNet::readSpeed(const std::string& name) const {
    if (!isValidInterfaceName(name)) return std::nullopt;
    long long v = 0;
    auto s = readFirstLine(root_ + "/" + name + "/speed");
    // The kernel gives -1 (or a read error) when the speed is unknown.
    if (!s || !parseLong(*s, v) || v < 0) return std::nullopt;
    return v;
}

SysNet::SysNet(std::string root)
    : root_(std::move(root)), driver_(root_ == kRoot ? DriverReader(&readDriverCounters) : DriverReader()) {}

std::optional<InterfaceCounters> SysNet::readCounters(const std::string& name) const {
    if (!isValidInterfaceName(name)) return std::nullopt;
    const std::string dir = root_ + "/" + name + "/statistics/";
    auto read = [&](const char* file, uint64_t& out) {
        auto s = readFirstLine(dir + file);
        return s && parseU64(*s, out);
    };
    InterfaceCounters c;
    if (!read("rx_bytes", c.rxBytes) || !read("tx_bytes", c.txBytes)) return std::nullopt;
    read("rx_packets", c.rxPackets);
    read("tx_packets", c.txPackets);
    read("rx_errors", c.rxErrors);
    read("tx_errors", c.txErrors);
    read("rx_dropped", c.rxDropped);
    read("tx_dropped", c.txDropped);
    read("multicast", c.multicast);
    if (driver_) c.kinds = frameKinds(driver_(name));
    return c;
}

FrameKinds frameKinds(const DriverCounters& counters) {
    // The names drivers give these counters (e1000, e1000e, igb, i40e, ice,
    // tg3, bnx2x, mlx5). Names that do not say the direction are not taken.
    struct Name {
        const char* name;
        std::optional<uint64_t> FrameKinds::*kind;
    };
    static const Name names[] = {
        {"rx_unicast", &FrameKinds::rxUnicast},
        {"rx_ucast_packets", &FrameKinds::rxUnicast},
        {"rx_vport_unicast_packets", &FrameKinds::rxUnicast},
        {"rx_broadcast", &FrameKinds::rxBroadcast},
        {"rx_bcast_packets", &FrameKinds::rxBroadcast},
        {"rx_vport_broadcast_packets", &FrameKinds::rxBroadcast},
        {"rx_multicast", &FrameKinds::rxMulticast},
        {"rx_mcast_packets", &FrameKinds::rxMulticast},
        {"rx_vport_multicast_packets", &FrameKinds::rxMulticast},
        {"tx_unicast", &FrameKinds::txUnicast},
        {"tx_ucast_packets", &FrameKinds::txUnicast},
        {"tx_vport_unicast_packets", &FrameKinds::txUnicast},
        {"tx_broadcast", &FrameKinds::txBroadcast},
        {"tx_bcast_packets", &FrameKinds::txBroadcast},
        {"tx_vport_broadcast_packets", &FrameKinds::txBroadcast},
        {"tx_multicast", &FrameKinds::txMulticast},
        {"tx_mcast_packets", &FrameKinds::txMulticast},
        {"tx_vport_multicast_packets", &FrameKinds::txMulticast},
    };
    FrameKinds kinds;
    for (const auto& [counter, value] : counters)
        for (const Name& n : names)
            if (counter == n.name && !(kinds.*n.kind)) kinds.*n.kind = value;
    return kinds;
}

DriverCounters readDriverCounters(const std::string& name) {
    DriverCounters out;
    if (!isValidInterfaceName(name)) return out;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out;
    auto ask = [&](void* data) {
        ifreq ifr{};
        std::memcpy(ifr.ifr_name, name.c_str(), name.size());
        ifr.ifr_data = static_cast<char*>(data);
        return ::ioctl(fd, SIOCETHTOOL, &ifr) == 0;
    };
    // How many statistics, then their names, then their values. The kernel
    // writes as many as the driver has at each call: the buffers leave room for
    // a count that grew meanwhile, and a changed count reads nothing.
    std::vector<uint8_t> setsBuffer(sizeof(ethtool_sset_info) + sizeof(uint32_t));
    auto* sets = reinterpret_cast<ethtool_sset_info*>(setsBuffer.data());
    sets->cmd = ETHTOOL_GSSET_INFO;
    sets->sset_mask = 1ULL << ETH_SS_STATS;
    constexpr uint32_t kMaxCounters = 1u << 16;
    if (ask(sets) && (sets->sset_mask & (1ULL << ETH_SS_STATS)) && sets->data[0] > 0 &&
        sets->data[0] <= kMaxCounters) {
        const uint32_t n = sets->data[0];
        const size_t room = size_t(n) * 2;
        std::vector<uint8_t> names(sizeof(ethtool_gstrings) + room * ETH_GSTRING_LEN);
        auto* strings = reinterpret_cast<ethtool_gstrings*>(names.data());
        strings->cmd = ETHTOOL_GSTRINGS;
        strings->string_set = ETH_SS_STATS;
        strings->len = n;
        std::vector<uint8_t> values(sizeof(ethtool_stats) + room * sizeof(uint64_t));
        auto* stats = reinterpret_cast<ethtool_stats*>(values.data());
        stats->cmd = ETHTOOL_GSTATS;
        stats->n_stats = n;
        if (ask(strings) && ask(stats) && strings->len == n && stats->n_stats == n) {
            out.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                const char* text = reinterpret_cast<const char*>(strings->data) + size_t(i) * ETH_GSTRING_LEN;
                uint64_t value;
                std::memcpy(&value, reinterpret_cast<const uint8_t*>(stats->data) + size_t(i) * sizeof(uint64_t),
                            sizeof value);
                out.emplace_back(std::string(text, ::strnlen(text, ETH_GSTRING_LEN)), value);
            }
        }
    }
    ::close(fd);
    return out;
}

std::optional<unsigned> readInterfaceFlags(const std::string& name) {
    if (!isValidInterfaceName(name)) return std::nullopt;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::nullopt;
    const timeval wait{1, 0};  // the kernel answers at once; never hang on it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // RTM_GETLINK by name: unlike SIOCGIFFLAGS its flags are whole, IFF_LOWER_UP (the
    // carrier, as the driver says it at once) included.
    struct {
        nlmsghdr h;
        ifinfomsg i;
        char attr[RTA_SPACE(IFNAMSIZ)];
    } req{};
    rtattr* ifname = reinterpret_cast<rtattr*>(req.attr);
    ifname->rta_type = IFLA_IFNAME;
    ifname->rta_len = static_cast<unsigned short>(RTA_LENGTH(name.size() + 1));
    std::memcpy(RTA_DATA(ifname), name.c_str(), name.size() + 1);
    req.h.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_ALIGN(ifname->rta_len));
    req.h.nlmsg_type = RTM_GETLINK;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.h.nlmsg_seq = 1;
    req.i.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<unsigned> flags;
    // Only the head of the answer is read: its attributes (counters and more) may be
    // cut off, which the datagram allows.
    uint8_t buf[4096];
    if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0) {
        ssize_t n;
        do {
            n = ::recv(fd, buf, sizeof buf, 0);
        } while (n < 0 && errno == EINTR);
        nlmsghdr h;
        if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(ifinfomsg)))) {
            std::memcpy(&h, buf, sizeof h);
            if (h.nlmsg_type == RTM_NEWLINK && h.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
                ifinfomsg info;
                std::memcpy(&info, buf + NLMSG_HDRLEN, sizeof info);
                flags = info.ifi_flags;
            }
        }
    }
    ::close(fd);
    return flags;
}

std::vector<InterfaceInfo> listInterfaces(const SysNet& sys) {
    std::vector<InterfaceInfo> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;

    auto find = [&](const std::string& name) -> InterfaceInfo* {
        for (auto& i : out)
            if (i.name == name) return &i;
        return nullptr;
    };
    // Link entries first: they give every interface, addresses or not.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        std::string name = a->ifa_name;
        if (!isValidInterfaceName(name) || find(name)) continue;
        InterfaceInfo info;
        info.name = name;
        info.flags = a->ifa_flags;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        info.index = static_cast<unsigned>(ll->sll_ifindex);
        // sll_addr holds 8 bytes; a longer address (InfiniBand) is not cut short.
        if (ll->sll_halen <= sizeof ll->sll_addr) {
            info.hwLength = ll->sll_halen;
            std::memcpy(info.hwAddress.data(), ll->sll_addr, ll->sll_halen);
        }
        out.push_back(std::move(info));
    }
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // Labelled addresses ("eth0:1") belong to the interface before the colon.
        std::string name = a->ifa_name;
        if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
        InterfaceInfo* info = find(name);
        if (!info) continue;
        Ipv4Binding b;
        b.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
            b.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        info->ipv4.push_back(b);
    }
    ::freeifaddrs(list);

    for (auto& info : out) {
        InterfaceInfo fromSys = info;
        if (sys.readAttributes(info.name, fromSys)) {
            info.type = fromSys.type;
            info.mtu = fromSys.mtu;
            info.operstate = fromSys.operstate;
            info.speedMbps = fromSys.speedMbps;
            info.alias = fromSys.alias;
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const InterfaceInfo& a, const InterfaceInfo& b) { return a.index < b.index; });
    return out;
}

bool counterDelta(uint64_t previous, uint64_t current, uint64_t& delta) {
    if (current < previous) {
        delta = 0;
        return false;
    }
    delta = current - previous;
    return true;
}

} // namespace platform
