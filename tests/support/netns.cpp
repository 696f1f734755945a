#include "support/netns.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

namespace lab {

const char* const kNamespacePrefix = "ztlab-";

namespace {

// The pid namespace we run in, as a number: pids are only comparable within it,
// so only namespaces named with it are ever judged stale here.
std::string pidSpace()
{
    char link[64] = {0};
    ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    std::string text = n > 0 ? std::string(link, size_t(n)) : std::string();
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits.empty() ? "0" : digits;
}

// "ztlab-p<pid space>-"
std::string familyPrefix()
{
    return std::string(kNamespacePrefix) + "p" + pidSpace() + "-";
}

std::vector<std::string> listNamespaces()
{
    std::vector<std::string> names;
    RunResult r = run({"ip", "netns", "list"}, 10s);
    if (!r.ok())
        return names;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

void removeStaleOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { NetNs::removeStale(); });
}

}  // namespace

NetNs::NetNs(const std::string& tag)
{
    removeStaleOnce();
    static std::atomic<int> counter{0};
    name_ = familyPrefix() + std::to_string(getpid()) + "-" +
            std::to_string(counter++) + "-" + tag;
    RunResult r = run({"ip", "netns", "add", name_}, 10s);
    if (!r.ok()) {
        error_ = "cannot create namespace " + name_ + ": " + r.describe();
        return;
    }
    created_ = true;
    r = exec({"ip", "link", "set", "lo", "up"}, 10s);
    if (!r.ok()) {
        error_ = "cannot bring up lo in " + name_ + ": " + r.describe();
        return;
    }
    // No IPv6: nothing leaves the lab links unasked (no router or neighbour
    // solicitations, no MLD), and quiet links stay quiet.
    exec({"sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1"}, 10s);
    exec({"sysctl", "-q", "-w", "net.ipv6.conf.default.disable_ipv6=1"}, 10s);
}

NetNs::~NetNs()
{
    if (created_)
        remove(name_);
}

std::vector<std::string> NetNs::wrap(const std::vector<std::string>& argv) const
{
    std::vector<std::string> out{"ip", "netns", "exec", name_};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

RunResult NetNs::exec(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::vector<std::string>& env) const
{
    return run(wrap(argv), timeout, env);
}

std::unique_ptr<Process> NetNs::spawn(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env, std::string* error) const
{
    auto p = std::make_unique<Process>();
    if (!p->start(wrap(argv), env)) {
        if (error)
            *error = p->error();
        return nullptr;
    }
    return p;
}

bool NetNs::exists(const std::string& name)
{
    for (const auto& n : listNamespaces())
        if (n == name)
            return true;
    return false;
}

bool NetNs::remove(const std::string& name)
{
    // Processes left inside (peers of a failed test) belong to this namespace,
    // which this run created: end them before the namespace goes.
    for (int round = 0; round < 3; ++round) {
        RunResult r = run({"ip", "netns", "pids", name}, 10s);
        if (!r.ok())
            break;
        std::istringstream in(r.output);
        pid_t pid;
        bool any = false;
        while (in >> pid) {
            if (pid > 1 && pid != getpid()) {
                ::kill(pid, SIGKILL);
                any = true;
            }
        }
        if (!any)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return run({"ip", "netns", "del", name}, 10s).ok();
}

namespace {

const char kStaleLock[] = "/run/zorta-lab-stale.lock";

int lockStale(int how)
{
    int fd = ::open(kStaleLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;  // without /run no run can hold cleanups off: go on unlocked
    while (::flock(fd, how) != 0 && errno == EINTR) {
    }
    return fd;
}

}  // namespace

StaleCleanupHold::StaleCleanupHold() : fd_(lockStale(LOCK_EX)) {}

StaleCleanupHold::~StaleCleanupHold()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int NetNs::removeStale()
{
    const int lock = lockStale(LOCK_SH);
    int removed = 0;
    // Another machine's or another pid space's runs are not ours to judge.
    const std::string prefix = familyPrefix();
    for (const auto& name : listNamespaces()) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = name.substr(prefix.size());
        pid_t owner = static_cast<pid_t>(std::atol(rest.substr(0, rest.find('-')).c_str()));
        if (owner <= 0 || owner == getpid() || rest.find('-') == std::string::npos)
            continue;
        if (running(owner))
            continue;  // its run is still going
        if (remove(name))
            ++removed;
    }
    if (lock >= 0)
        ::close(lock);
    return removed;
}

}  // namespace lab
