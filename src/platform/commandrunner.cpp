#include "platform/commandrunner.h"

#include "platform/ipv4.h"
#include "platform/netif.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

CommandResult refused(const std::string& why) {
    CommandResult r;
    r.code = kInvalidParameter;
    r.error = why;
    return r;
}

bool validIfname(const std::string& n) { return isValidInterfaceName(n) && n[0] != '-'; }

std::string defaultIp() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0) return p;
    return "/usr/sbin/ip";
}

// sudo prints most complaints with its own prefix ("sudo: 3 incorrect password
// attempts", "sudo: a password is required", ...), but a policy refusal comes
// without it ("USER is not in the sudoers file.", "Sorry, user USER is not
// allowed to execute '...' as root on HOST."). ip prints none of these.
bool sudoRefusalLine(const std::string& line) {
    if (line.compare(0, 5, "sudo:") == 0) return true;
    if (line.find(" is not in the sudoers file") != std::string::npos) return true;
    return line.compare(0, 11, "Sorry, user") == 0 && line.find(" is not allowed to execute ") != std::string::npos;
}

bool sudoRefused(const std::string& output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        if (sudoRefusalLine(output.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

CommandRunner::CommandRunner(RunnerOptions options) : options_(std::move(options)) {
    if (options_.ipProgram.empty()) options_.ipProgram = defaultIp();
}

bool CommandRunner::elevatedBySudo() const {
    switch (options_.elevation) {
    case RunnerOptions::Elevation::Direct: return false;
    case RunnerOptions::Elevation::Sudo: return true;
    case RunnerOptions::Elevation::Auto: break;
    }
    return ::geteuid() != 0;
}

std::vector<std::string> CommandRunner::commandLine(const std::vector<std::string>& ipArgs) const {
    std::vector<std::string> argv;
    if (elevatedBySudo()) {
        argv.push_back(options_.sudoProgram);
        // Without a password helper sudo must not wait on a terminal nobody sees.
        argv.push_back(options_.askpassProgram.empty() ? "-n" : "-A");
        argv.push_back("--");
    }
    argv.push_back(options_.ipProgram);
    argv.insert(argv.end(), ipArgs.begin(), ipArgs.end());
    return argv;
}

CommandResult CommandRunner::runIp(const std::vector<std::string>& ipArgs) {
    std::vector<std::string> env;
    bool sudo = elevatedBySudo();
    if (sudo && !options_.askpassProgram.empty()) env.push_back("SUDO_ASKPASS=" + options_.askpassProgram);
    // sudo translates its refusals; they are recognised in English.
    if (sudo) env.push_back("LC_ALL=C.UTF-8");
    CommandResult r = run(commandLine(ipArgs), env);
    if (sudo && r.started && r.code == 1 && sudoRefused(r.output)) {
        r.accessDenied = true;
        r.code = kAccessDenied;
        r.error = "access denied";
    }
    return r;
}

CommandResult CommandRunner::address(const char* verb, const std::string& ifname, const std::string& address,
                                     const std::string& mask, bool maskRequired) {
    if (!validIfname(ifname)) return refused("invalid interface name");
    uint32_t a = 0;
    if (!parseIpv4(address, a)) return refused("invalid IPv4 address: " + address);
    std::string target = ipv4ToText(a);
    if (!mask.empty() || maskRequired) {
        int prefix = parsePrefixOrMask(mask);
        if (prefix < 0) return refused("invalid mask: " + mask);
        target += "/" + std::to_string(prefix);
    }
    return runIp({"-4", "addr", verb, target, "dev", ifname});
}

CommandResult CommandRunner::route(const char* verb, const std::string& ifname, const std::string& destination,
                                   const std::string& mask, const std::string& gateway) {
    if (!validIfname(ifname)) return refused("invalid interface name");
    uint32_t d = 0;
    if (!parseIpv4(destination, d)) return refused("invalid destination: " + destination);
    int prefix = parsePrefixOrMask(mask);
    if (prefix < 0) return refused("invalid mask: " + mask);
    if ((d & prefixToMask(prefix)) != d)
        return refused("destination " + destination + " has bits outside the mask");
    std::vector<std::string> args{"-4", "route", verb, ipv4ToText(d) + "/" + std::to_string(prefix)};
    if (!gateway.empty()) {
        uint32_t g = 0;
        if (!parseIpv4(gateway, g)) return refused("invalid gateway: " + gateway);
        if (g != 0) {
            args.push_back("via");
            args.push_back(ipv4ToText(g));
        }
    }
    args.push_back("dev");
    args.push_back(ifname);
    return runIp(args);
}

CommandResult CommandRunner::addAddress(const std::string& ifname, const std::string& a, const std::string& m) {
    return address("add", ifname, a, m, true);
}
CommandResult CommandRunner::delAddress(const std::string& ifname, const std::string& a, const std::string& m) {
    return address("del", ifname, a, m, false);
}
CommandResult CommandRunner::addRoute(const std::string& ifname, const std::string& d, const std::string& m,
                                      const std::string& g) {
    return route("add", ifname, d, m, g);
}
CommandResult CommandRunner::delRoute(const std::string& ifname, const std::string& d, const std::string& m,
                                      const std::string& g) {
    return route("del", ifname, d, m, g);
}

CommandResult CommandRunner::run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    CommandResult r;
    if (argv.empty() || argv[0].empty()) {
        r.code = kInvalidParameter;
        r.error = "no program";
        return r;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extraEnv) {
            auto eq = x.find('=');
            if (eq != std::string::npos && entry.compare(0, eq + 1, x, 0, eq + 1) == 0) replaced = true;
        }
        if (!replaced) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        r.code = errno;
        r.error = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        r.code = rc;
        r.error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return r;
    }
    r.started = true;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (r.output.size() < kMaxOutput)
            r.output.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - r.output.size()));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            r.code = errno;
            r.error = std::string("waitpid: ") + std::strerror(errno);
            return r;
        }
    }
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.code = 128 + WTERMSIG(status);
    return r;
}

} // namespace platform
