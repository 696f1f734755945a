#pragma once
// Runs the privileged address and route commands of the network tool.
// Commands run from argument lists (never through a shell): as root directly,
// otherwise through "sudo -A" with this program as its password helper.
// Typed values are checked before they become arguments.

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// Codes the network tool shows by name.
constexpr int kAccessDenied = 5;
constexpr int kInvalidParameter = 87;
constexpr int kTimedOut = 1460;
constexpr std::chrono::milliseconds kDefaultCommandTimeout{60000};

struct CommandResult {
    int code = 0;              // exit code, kAccessDenied, kInvalidParameter, kTimedOut, or errno of a failed start
    bool started = false;      // the program ran
    bool accessDenied = false; // elevation was refused
    bool timedOut = false;     // ended after the time-out
    std::string output;        // what the command printed (stdout and stderr, bounded)
    std::string error;         // why the command was refused or could not start
    bool ok() const { return started && code == 0 && !accessDenied; }
};

struct RunnerOptions {
    std::string ipProgram;     // empty: the first "ip" of /usr/sbin, /sbin, /usr/bin, /bin
    std::string sudoProgram = "/usr/bin/sudo";
    std::string askpassProgram; // this program's own path (its password-prompt mode)
    enum class Elevation { Auto, Direct, Sudo } elevation = Elevation::Auto;
    // A command (and sudo's password prompt) still running after this is ended.
    std::chrono::milliseconds timeout = kDefaultCommandTimeout;
    // ip run directly gets only PATH and LC_ALL; false hands it the caller's
    // environment (a stand-in ip that takes its orders from there).
    bool plainEnvironment = true;
};

class CommandRunner {
public:
    explicit CommandRunner(RunnerOptions options = {});

    // ip -4 addr add|del ADDRESS/PREFIX dev IF. The mask is a prefix length
    // or a dotted mask; for a delete it may be empty.
    CommandResult addAddress(const std::string& ifname, const std::string& address, const std::string& mask);
    CommandResult delAddress(const std::string& ifname, const std::string& address, const std::string& mask);
    // ip -4 route add|del DEST/PREFIX [via GATEWAY] [metric N] dev IF. The
    // gateway may be empty (a directly connected route); "0.0.0.0" means none as
    // well. A delete with a metric (0 or more) removes the route of that metric;
    // without one the kernel takes the first route that matches.
    CommandResult addRoute(const std::string& ifname, const std::string& destination, const std::string& mask,
                           const std::string& gateway);
    CommandResult delRoute(const std::string& ifname, const std::string& destination, const std::string& mask,
                           const std::string& gateway, long long metric = -1);

    // The full argument list that the ip arguments run as (with sudo when elevated).
    std::vector<std::string> commandLine(const std::vector<std::string>& ipArgs) const;
    bool elevatedBySudo() const;

    // Runs argv[0] with the arguments, waits for it and returns its exit code
    // (128 + signal when killed). extraEnv entries are "NAME=value"; without
    // inheritEnv they are the whole environment. After the time-out the child
    // and its process group are ended and the code is kTimedOut.
    static CommandResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                             std::chrono::milliseconds timeout = kDefaultCommandTimeout, bool inheritEnv = true);

private:
    CommandResult address(const char* verb, const std::string& ifname, const std::string& address,
                          const std::string& mask, bool maskRequired);
    CommandResult route(const char* verb, const std::string& ifname, const std::string& destination,
                        const std::string& mask, const std::string& gateway, long long metric);
    CommandResult runIp(const std::vector<std::string>& ipArgs);

    RunnerOptions options_;
};

} // namespace platform
