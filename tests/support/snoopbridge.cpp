#include "support/snoopbridge.h"

#include <chrono>
#include <vector>

#include "support/lab.h"
#include "support/netns.h"

using namespace std::chrono_literals;

namespace lab {

std::string makeSnoopingBridge(LabPair& pair, const std::string& bridge)
{
    const LabInfo& info = pair.info();
    const std::vector<std::vector<std::string>> steps = {
        // A snooping bridge joins 224.0.0.106 itself; keep such link-local
        // groups out of the answers, so that only the hosts' groups answer.
        {"sysctl", "-q", "-w", "net.ipv4.igmp_link_local_mcast_reports=0"},
        {"ip", "link", "add", bridge, "type", "bridge", "mcast_snooping", "1"},
        {"ip", "link", "set", info.peerIf, "master", bridge},
        {"bridge", "link", "set", "dev", info.peerIf, "fastleave", "on"},
        {"ip", "link", "set", bridge, "up"},
    };
    for (const auto& s : steps) {
        RunResult r = pair.peer().exec(s, 15s);
        if (!r.ok()) return r.describe();
    }
    return {};
}

bool mdbHas(const LabInfo& info, const std::string& bridge, const std::string& port, const std::string& group)
{
    RunResult r = info.inPeer({"bridge", "-j", "mdb", "show", "dev", bridge}, 10s);
    if (!r.ok()) return false;
    // One object per entry: {"index":..,"port":"ztp0","grp":"239.1.2.3",...}
    size_t start = 0;
    for (size_t close; (close = r.output.find('}', start)) != std::string::npos; start = close + 1) {
        size_t open = r.output.rfind('{', close);
        if (open == std::string::npos || open < start) continue;
        std::string entry = r.output.substr(open, close - open);
        if (entry.find("\"port\":\"" + port + "\"") != std::string::npos &&
            entry.find("\"grp\":\"" + group + "\"") != std::string::npos)
            return true;
    }
    return false;
}

std::string mdbText(const LabInfo& info, const std::string& bridge)
{
    return info.inPeer({"bridge", "mdb", "show", "dev", bridge}, 10s).output;
}

}  // namespace lab
