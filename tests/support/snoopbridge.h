#pragma once
// The peer end of the lab link as a port of a Linux bridge with multicast
// snooping, and the bridge's group table (bridge mdb) read back.

#include <string>

namespace lab {

class LabPair;
struct LabInfo;

// Makes `bridge` in the peer namespace with snooping and fast leave on the peer
// interface. Empty when done, else what failed.
std::string makeSnoopingBridge(LabPair& pair, const std::string& bridge);

// Whether the bridge lists `group` on `port`.
bool mdbHas(const LabInfo& info, const std::string& bridge, const std::string& port, const std::string& group);

// The bridge's group table as text, for failure messages.
std::string mdbText(const LabInfo& info, const std::string& bridge);

}  // namespace lab
