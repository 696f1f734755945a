#include "platform/resolvconf.h"

#include "platform/ipv4.h"
#include "platform/netif.h"

#include <algorithm>
#include <sstream>

namespace platform {

std::vector<std::string> parseResolvConf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto cut = line.find_first_of("#;");
        if (cut != std::string::npos) line.resize(cut);
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key) || key != "nameserver" || !(words >> value)) continue;
        uint32_t a = 0;
        if (!parseIpv4(value, a)) continue;
        std::string canonical = ipv4ToText(a);
        if (std::find(out.begin(), out.end(), canonical) == out.end()) out.push_back(canonical);
    }
    return out;
}

std::vector<std::string> readDnsServers(const std::string& path) {
    auto text = readTextFile(path, 256 * 1024);
    if (!text) return {};
    return parseResolvConf(*text);
}

} // namespace platform
