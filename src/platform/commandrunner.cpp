#include "platform/commandrunner.h"

#include "platform/ipv4.h"
#include "platform/netif.h"
#include "utils/filltext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;

// What the operator reads of a refused or failed command.
namespace text {
const char kAccessDenied[] = "无访问权限";
const char kBadIfname[] = "无效的网卡名";
const char kBadAddress[] = "无效的IPv4地址: ";
const char kBadMask[] = "无效的子网掩码: ";
const char kBadMetric[] = "无效的跃点数: ";
const char kBadDestination[] = "无效的目的地址: ";
const char kOutsideMask[] = "目的地址%s有子网掩码之外的位";
const char kBadGateway[] = "无效的网关: ";
const char kCannotStart[] = "无法启动%s: ";
const char kNotFinished[] = "%s在%s秒内未完成, 已被结束";
const char kNoProgram[] = "没有要运行的程序";
const char kNoPipe[] = "无法建立管道: ";
const char kNoWait[] = "无法等待子进程结束: ";
}  // namespace text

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
    env.push_back("LC_ALL=C.UTF-8");
    // Run directly as root, ip gets nothing of the caller's environment but a
    // plain PATH; sudo needs the caller's display for its password prompt.
    if (!sudo) env.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    CommandResult r = run(commandLine(ipArgs), env, options_.timeout, sudo || !options_.plainEnvironment);
    if (sudo && r.started && r.code == 1 && sudoRefused(r.output)) {
        r.accessDenied = true;
        r.code = kAccessDenied;
        r.error = text::kAccessDenied;
    }
    return r;
}

CommandResult CommandRunner::address(const char* verb, const std::string& ifname, const std::string& address,
                                     const std::string& mask, bool maskRequired) {
    if (!validIfname(ifname)) return refused(text::kBadIfname);
    uint32_t a = 0;
    if (!parseIpv4(address, a)) return refused(text::kBadAddress + address);
    std::string target = ipv4ToText(a);
    if (!mask.empty() || maskRequired) {
        int prefix = parsePrefixOrMask(mask);
        if (prefix < 0) return refused(text::kBadMask + mask);
        target += "/" + std::to_string(prefix);
    }
    return runIp({"-4", "addr", verb, target, "dev", ifname});
}

CommandResult CommandRunner::route(const char* verb, const std::string& ifname, const std::string& destination,
                                   const std::string& mask, const std::string& gateway, long long metric) {
    if (!validIfname(ifname)) return refused(text::kBadIfname);
    if (metric > 0xffffffffLL) return refused(text::kBadMetric + std::to_string(metric));
    uint32_t d = 0;
    if (!parseIpv4(destination, d)) return refused(text::kBadDestination + destination);
    int prefix = parsePrefixOrMask(mask);
    if (prefix < 0) return refused(text::kBadMask + mask);
    if ((d & prefixToMask(prefix)) != d)
        return refused(utils::fillText(text::kOutsideMask, {destination}));
    std::vector<std::string> args{"-4", "route", verb, ipv4ToText(d) + "/" + std::to_string(prefix)};
    if (!gateway.empty()) {
        uint32_t g = 0;
        if (!parseIpv4(gateway, g)) return refused(text::kBadGateway + gateway);
        if (g != 0) {
            args.push_back("via");
            args.push_back(ipv4ToText(g));
        }
    }
    if (metric >= 0) {
        args.push_back("metric");
        args.push_back(std::to_string(metric));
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
    return route("add", ifname, d, m, g, -1);
}
CommandResult CommandRunner::delRoute(const std::string& ifname, const std::string& d, const std::string& m,
                                      const std::string& g, long long metric) {
    return route("del", ifname, d, m, g, metric);
}

CommandResult CommandRunner::run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                                 std::chrono::milliseconds timeout, bool inheritEnv) {
    CommandResult r;
    if (argv.empty() || argv[0].empty()) {
        r.code = kInvalidParameter;
        r.error = text::kNoProgram;
        return r;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = inheritEnv ? environ : nullptr; e && *e; ++e) {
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
        r.error = text::kNoPipe + std::string(std::strerror(errno));
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // A group of its own, so that the time-out ends whatever it started too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        r.code = rc;
        r.error = utils::fillText(text::kCannotStart, {argv[0]}) + std::strerror(rc);
        return r;
    }
    r.started = true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    char buf[4096];
    // Read until the output closes and the child has ended; the child's
    // children may keep the pipe open after it exits.
    int status = 0;
    bool reaped = false, eof = false;
    while (!(reaped && eof)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            break;
        }
        if (!reaped) {
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) reaped = true;
        }
        if (eof) {
            if (!reaped) ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 20)));
            continue;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), reaped ? 200 : 50)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            // A child gone whose descendants keep the output open: done with it.
            if (reaped) eof = true;
            continue;
        }
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof = true;
            continue;
        }
        if (r.output.size() < kMaxOutput)
            r.output.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - r.output.size()));
    }
    ::close(fds[0]);
    if (r.timedOut) {
        // The child's group: sudo, its password helper and ip alike.
        ::kill(-pid, SIGTERM);
        const Clock::time_point grace = Clock::now() + std::chrono::seconds(2);
        while (!reaped && Clock::now() < grace) {
            if (::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
            else ::poll(nullptr, 0, 20);
        }
        ::kill(-pid, SIGKILL);
        if (!reaped) ::waitpid(pid, &status, 0);
        r.code = kTimedOut;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", double(timeout.count()) / 1000.0);
        r.error = utils::fillText(text::kNotFinished, {argv[0], seconds});
        return r;
    }
    if (reaped) {
        if (WIFEXITED(status))
            r.code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            r.code = 128 + WTERMSIG(status);
        return r;
    }
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            r.code = errno;
            r.error = text::kNoWait + std::string(std::strerror(errno));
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
