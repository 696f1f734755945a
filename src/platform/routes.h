#pragma once
// The IPv4 route table of the current network namespace.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Route {
    uint32_t destination = 0; // network byte order
    uint32_t mask = 0;        // network byte order
    uint32_t gateway = 0;     // network byte order; 0 for a directly connected route
    unsigned ifIndex = 0;
    uint32_t metric = 0;
    int protocol = 0;         // RTPROT_* (kernel 2, boot 3, static 4, dhcp 16, ...)
    int type = 1;             // RTN_* (unicast 1, ...)
    uint32_t table = 254;     // RT_TABLE_MAIN

    int prefix() const;
    bool isDefault() const { return mask == 0 && destination == 0; }
};

// Parses one or more RTM_NEWROUTE messages of a netlink dump. Bounded by len:
// a message or attribute whose length runs past the buffer ends the walk.
// Returns false when the walk stopped on malformed data (what was read stays).
bool parseRouteMessages(const uint8_t* data, size_t len, std::vector<Route>& out, bool& done);

// The main-table unicast IPv4 routes over rtnetlink; false (with a reason) when
// the kernel cannot be asked.
bool readRoutesNetlink(std::vector<Route>& out, std::string* error = nullptr);

// /proc/net/route text (the main table); rows that do not parse are skipped.
// ifIndexOf maps an interface name to its index (0 when unknown).
std::vector<Route> parseProcNetRoute(const std::string& text, unsigned (*ifIndexOf)(const char*) = nullptr);

// Netlink first, /proc/net/route when netlink is not available.
std::vector<Route> readRoutes();

} // namespace platform
