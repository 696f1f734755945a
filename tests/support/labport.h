#pragma once
// Inside the emulator namespace of a lab run: every protocol known and the lab's
// port in the port registry, as the program has them when it starts.

#include <string>
#include <vector>

namespace lab {

struct LabInfo;

// Empty when the port is ready, else what is missing.
std::string prepareEmulatorPort(const LabInfo& info);

// From inside the emulator namespace, after the lab's port was deleted: the veth made
// again with the same names, MACs and addresses (and these more at the peer's end),
// both ends up. Empty when done, else what failed.
std::string remakeEmulatorLink(const LabInfo& info, const std::vector<std::string>& morePeerAddresses = {});

}  // namespace lab
