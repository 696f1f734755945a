// Host text and netlink answers read by the platform layer.
#include "fuzzworkdir.h"
#include "platform/ipv4.h"
#include "platform/netif.h"
#include "platform/resolvconf.h"
#include "platform/routes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::parseResolvConf(text);
    platform::parseProcNetRoute(text, [](const char*) { return 1u; });
    std::array<uint8_t, 8> hw{};
    int len = 0;
    platform::parseHardwareAddress(text, hw, len);
    platform::parsePrefixOrMask(text);
    uint32_t a = 0;
    platform::parseIpv4(text, a);

    // The same bytes as a netlink dump, copied so the parser sees an exact-size buffer.
    std::vector<uint8_t> buf(data, data + size);
    std::vector<platform::Route> routes;
    bool done = false;
    platform::parseRouteMessages(buf.data(), buf.size(), routes, done);
    for (const auto& r : routes)
        if (r.prefix() < 0) __builtin_trap(); // a parsed route always has a contiguous mask
    return 0;
}
