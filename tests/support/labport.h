#pragma once
// Inside the emulator namespace of a lab run: every protocol known and the lab's
// port in the port registry, as the program has them when it starts.

#include <string>

namespace lab {

struct LabInfo;

// Empty when the port is ready, else what is missing.
std::string prepareEmulatorPort(const LabInfo& info);

}  // namespace lab
