#pragma once
// A network namespace owned by one test: created with a name unique to this run,
// removed (with every process still inside it) when the object goes away.

#include <memory>
#include <string>
#include <vector>

#include "support/labprocess.h"

namespace lab {

// Every namespace the lab makes is named "<prefix><pid>-<n>-<tag>", so that the
// leftovers of a crashed run can be recognised and removed.
extern const char* const kNamespacePrefix;

class NetNs {
public:
    explicit NetNs(const std::string& tag);
    ~NetNs();
    NetNs(const NetNs&) = delete;
    NetNs& operator=(const NetNs&) = delete;

    bool ok() const { return created_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }

    // argv prefixed so that it runs inside this namespace.
    std::vector<std::string> wrap(const std::vector<std::string>& argv) const;
    RunResult exec(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 30s,
                   const std::vector<std::string>& env = {}) const;
    // A background process inside the namespace; null (with *error) when it cannot start.
    std::unique_ptr<Process> spawn(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env = {},
                                   std::string* error = nullptr) const;

    static bool exists(const std::string& name);
    // Removes namespaces of earlier runs in this pid namespace whose process is
    // gone (never another pid space's, whose pids mean nothing here). Returns how many.
    static int removeStale();
    // Ends every process inside the named namespace, then deletes it.
    static bool remove(const std::string& name);

private:
    std::string name_;
    std::string error_;
    bool created_ = false;
};

// While one lives, no run removes stale namespaces: a test that makes its own lab
// stale on purpose (its keeper killed) looks at what is left before parallel runs
// would take it. Release it before anything of this process cleans up itself.
class StaleCleanupHold {
public:
    StaleCleanupHold();
    ~StaleCleanupHold();
    StaleCleanupHold(const StaleCleanupHold&) = delete;
    StaleCleanupHold& operator=(const StaleCleanupHold&) = delete;

private:
    int fd_ = -1;
};

}  // namespace lab
