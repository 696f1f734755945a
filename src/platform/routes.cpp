#include "platform/routes.h"

#include "platform/ipv4.h"
#include "platform/netif.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace platform {

int Route::prefix() const { return maskToPrefix(mask); }

namespace {

uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One RTM_NEWROUTE body; false when malformed.
bool parseRoute(const uint8_t* body, size_t len, Route& r, bool& keep) {
    keep = false;
    if (len < sizeof(rtmsg)) return false;
    rtmsg rtm;
    std::memcpy(&rtm, body, sizeof rtm);
    if (rtm.rtm_family != AF_INET || rtm.rtm_dst_len > 32) return true;
    r = Route{};
    r.mask = prefixToMask(rtm.rtm_dst_len);
    r.protocol = rtm.rtm_protocol;
    r.type = rtm.rtm_type;
    r.table = rtm.rtm_table;
    size_t off = NLMSG_ALIGN(sizeof(rtmsg));
    while (off + sizeof(rtattr) <= len) {
        rtattr a;
        std::memcpy(&a, body + off, sizeof a);
        if (a.rta_len < sizeof(rtattr) || off + a.rta_len > len) return false;
        const uint8_t* payload = body + off + RTA_LENGTH(0);
        size_t plen = a.rta_len - RTA_LENGTH(0);
        switch (a.rta_type) {
        case RTA_DST:
            if (plen >= 4) r.destination = readU32(payload);
            break;
        case RTA_GATEWAY:
            if (plen >= 4) r.gateway = readU32(payload);
            break;
        case RTA_OIF:
            if (plen >= 4) r.ifIndex = readU32(payload);
            break;
        case RTA_PRIORITY:
            if (plen >= 4) r.metric = readU32(payload);
            break;
        case RTA_TABLE:
            if (plen >= 4) r.table = readU32(payload);
            break;
        default:
            break;
        }
        off += RTA_ALIGN(a.rta_len);
    }
    r.destination &= r.mask;
    keep = r.table == RT_TABLE_MAIN && r.type == RTN_UNICAST;
    return true;
}

} // namespace

bool parseRouteMessages(const uint8_t* data, size_t len, std::vector<Route>& out, bool& done) {
    size_t off = 0;
    while (off + sizeof(nlmsghdr) <= len) {
        nlmsghdr h;
        std::memcpy(&h, data + off, sizeof h);
        if (h.nlmsg_len < sizeof(nlmsghdr) || off + h.nlmsg_len > len) return false;
        if (h.nlmsg_type == NLMSG_DONE) {
            done = true;
            return true;
        }
        if (h.nlmsg_type == NLMSG_ERROR) {
            done = true;
            return false;
        }
        if (h.nlmsg_type == RTM_NEWROUTE) {
            Route r;
            bool keep = false;
            if (!parseRoute(data + off + NLMSG_HDRLEN, h.nlmsg_len - NLMSG_HDRLEN, r, keep)) return false;
            if (keep) out.push_back(r);
        }
        off += NLMSG_ALIGN(h.nlmsg_len);
    }
    return off >= len; // a short tail is not a message
}

bool readRoutesNetlink(std::vector<Route>& out, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return fail("netlink socket");
    struct {
        nlmsghdr h;
        rtmsg r;
    } req{};
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.h.nlmsg_type = RTM_GETROUTE;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    req.r.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        bool r = fail("netlink send");
        ::close(fd);
        return r;
    }
    std::vector<Route> routes;
    std::vector<uint8_t> buf(1 << 16);
    bool done = false;
    while (!done) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            bool r = fail("netlink receive");
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        if (!parseRouteMessages(buf.data(), static_cast<size_t>(n), routes, done)) {
            if (error) *error = "malformed netlink route answer";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    out = std::move(routes);
    return true;
}

std::vector<Route> parseProcNetRoute(const std::string& text, unsigned (*ifIndexOf)(const char*)) {
    std::vector<Route> out;
    std::istringstream in(text);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) { // "Iface Destination Gateway Flags ..."
            header = false;
            if (line.compare(0, 5, "Iface") == 0) continue;
        }
        std::istringstream row(line);
        std::string iface, dst, gw, flags, refcnt, use, metric, mask;
        if (!(row >> iface >> dst >> gw >> flags >> refcnt >> use >> metric >> mask)) continue;
        auto hex32 = [](const std::string& s, uint32_t& v) {
            if (s.empty() || s.size() > 8) return false;
            for (char c : s)
                if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            // The file prints the raw network-order word as a host integer.
            v = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
            return true;
        };
        Route r;
        uint32_t fl = 0;
        if (!isValidInterfaceName(iface) || !hex32(dst, r.destination) || !hex32(gw, r.gateway) ||
            !hex32(flags, fl) || !hex32(mask, r.mask))
            continue;
        if (maskToPrefix(r.mask) < 0) continue;
        char* end = nullptr;
        errno = 0;
        unsigned long met = std::strtoul(metric.c_str(), &end, 10);
        if (errno || *end || metric.empty() || met > 0xffffffffUL) continue;
        if (!(fl & 0x0001)) continue; // RTF_UP
        r.metric = static_cast<uint32_t>(met);
        r.ifIndex = ifIndexOf ? ifIndexOf(iface.c_str()) : 0;
        r.protocol = 0;
        r.destination &= r.mask;
        out.push_back(r);
    }
    return out;
}

std::vector<Route> readRoutes() {
    std::vector<Route> routes;
    if (readRoutesNetlink(routes)) return routes;
    if (auto text = readTextFile("/proc/net/route"))
        return parseProcNetRoute(*text, [](const char* n) { return ::if_nametoindex(n); });
    return {};
}

} // namespace platform
