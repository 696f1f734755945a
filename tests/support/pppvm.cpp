#include "support/pppvm.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lab {

namespace fs = std::filesystem;

namespace {

const char kTap[] = "zttap0";
const char kBridge[] = "ztbr0";
const char kVmMac[] = "02:5a:00:00:00:0a";
const char kReady[] = "zt-vm ready";
const char kLog[] = "/tmp/ppp.log";
const char kSyslog[] = "/tmp/syslog.log";

std::string scriptPath()
{
    return std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/pppvm/build-initramfs.sh";
}

bool onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// The newest installed kernel whose modules include PPPoE.
std::string kernelRelease()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/boot", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vmlinuz-", 0) != 0) continue;
        const std::string release = name.substr(8);
        const std::string ppp = "/lib/modules/" + release + "/kernel/drivers/net/ppp/";
        if (fs::exists(ppp + "pppoe.ko", ec) || fs::exists(ppp + "pppoe.ko.xz", ec)) found.push_back(release);
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.back();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string PppVm::unavailable()
{
    if (!onPath("qemu-system-x86_64")) return "qemu-system-x86_64 is not installed (package qemu-system-x86)";
    if (kernelRelease().empty()) return "no kernel image in /boot with PPPoE modules (package linux-image-amd64)";
    for (const char* f : {"/bin/busybox", "/usr/sbin/pppd", "/usr/sbin/pppoe-server", "/usr/sbin/pppoe"})
        if (::access(f, X_OK) != 0)
            return std::string(f) + " is missing (packages busybox-static, ppp, pppoe)";
    if (!onPath("cpio")) return "cpio is not installed";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "/dev/net/tun is not usable";
    return {};
}

PppVm::~PppVm()
{
    if (fd_ >= 0) ::close(fd_);
    if (qemu_) qemu_->stop(9, std::chrono::seconds(5));
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

bool PppVm::boot(const NetNs& peer, const std::string& peerIf, const std::string& imageDir,
                 std::chrono::seconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string why = unavailable();
    if (!why.empty()) {
        error_ = why;
        return false;
    }
    const std::string release = kernelRelease();
    RunResult built = run({"bash", scriptPath(), release, imageDir}, std::chrono::seconds(300));
    if (!built.ok()) {
        error_ = "initramfs: " + built.describe() + "\n" + built.output;
        return false;
    }
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", kBridge, "type", "bridge", "forward_delay", "0", "stp_state", "0"},
             {"ip", "tuntap", "add", kTap, "mode", "tap"},
             {"ip", "link", "set", peerIf, "master", kBridge},
             {"ip", "link", "set", kTap, "master", kBridge},
             {"ip", "link", "set", kTap, "up"},
             {"ip", "link", "set", kBridge, "up"}}) {
        RunResult r = peer.exec(step, std::chrono::seconds(15));
        if (!r.ok()) {
            error_ = "bridge set-up failed: " + r.describe();
            return false;
        }
    }
    char tmpl[] = "/tmp/ztppvm-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "no temporary folder";
        return false;
    }
    dir_ = tmpl;
    consolePath_ = dir_ + "/console.log";
    socketPath_ = dir_ + "/ctl.sock";
    qemu_ = peer.spawn({"qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-accel", "tcg",
                        "-smp", "1", "-m", "256", "-no-reboot", "-kernel", "/boot/vmlinuz-" + release, "-initrd",
                        imageDir + "/initramfs.cpio", "-append", "console=ttyS0 quiet panic=-1 no_timer_check", "-serial",
                        "file:" + consolePath_, "-serial", "unix:" + socketPath_ + ",server=on,wait=off", "-netdev",
                        std::string("tap,id=n0,ifname=") + kTap + ",script=no,downscript=no", "-device",
                        std::string("virtio-net-pci,netdev=n0,mac=") + kVmMac},
                       {}, &error_);
    if (!qemu_) return false;
    const auto deadline = start + limit;
    while (console().find(kReady) == std::string::npos) {
        if (!qemu_->running()) {
            error_ = "qemu ended: " + qemu_->output() + "\nconsole:\n" + console();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "the machine did not boot in time; console:\n" + console();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bootSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath_.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error_ = "cannot reach the machine's shell at " + socketPath_ + ": " + std::strerror(errno);
        return false;
    }
    RunResult hello = shell("echo hello", std::chrono::seconds(20));
    if (!hello.ok() || hello.output.find("hello") == std::string::npos) {
        error_ = "the machine's shell does not answer: " + hello.describe() + " " + hello.output;
        return false;
    }
    return true;
}

std::string PppVm::console() const
{
    return consolePath_.empty() ? std::string() : readFile(consolePath_);
}

RunResult PppVm::shell(const std::string& commands, std::chrono::milliseconds timeout)
{
    RunResult r;
    if (fd_ < 0) {
        r.error = "the machine is not running";
        return r;
    }
    r.started = true;
    const std::string marker = "__zt_done_" + std::to_string(++serial_) + " ";
    const std::string text = commands + "\necho \"" + marker + "$?\"\n";
    for (size_t sent = 0; sent < text.size();) {
        ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            r.error = std::string("send to the machine failed: ") + std::strerror(errno);
            return r;
        }
        sent += size_t(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    for (;;) {
        const size_t at = got.find(marker);
        if (at != std::string::npos && got.find('\n', at) != std::string::npos) {
            r.exitCode = std::atoi(got.c_str() + at + marker.size());
            r.output = got.substr(0, at);
            return r;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            r.output = got;
            return r;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<long long>(left.count(), 500))) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            r.error = "the machine's shell closed";
            r.output = got;
            return r;
        }
        got.append(buf, size_t(n));
    }
}

bool PppVm::startServer(const PppServerConfig& c)
{
    std::ostringstream options;
    if (c.auth.empty())
        options << "noauth\n";
    else
        options << "require-" << c.auth << "\n";
    options << "lcp-echo-interval " << c.echoInterval << "\nlcp-echo-failure " << c.echoFailure << "\n";
    if (c.idle > 0) options << "idle " << c.idle << "\n";
    // At debug level 2 pppd also logs the LCP echoes of a link that is up.
    options << "logfile " << kLog << "\ndebug\ndebug\n";
    std::ostringstream secrets;
    for (const auto& s : c.secrets) secrets << s.first << " * " << s.second << " *\n";
    std::ostringstream cmd;
    // The old server and its sessions go first, so that the log holds this run alone.
    cmd << "killall pppoe-server pppd pppoe 2>/dev/null\n"
        << "i=0; while pidof pppoe-server pppd >/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
        << "cat > /etc/ppp/zt-options <<'ZTEOF'\n" << options.str() << "ZTEOF\n"
        << "cat > /etc/ppp/pap-secrets <<'ZTEOF'\n" << secrets.str() << "ZTEOF\n"
        << "cp /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
        << "chmod 600 /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
        << ": > " << kLog << "\n"
        // pppd also logs to syslog, where each line carries its pid.
        << "pidof syslogd >/dev/null || syslogd -O " << kSyslog << "\n"
        << ": > " << kSyslog << "\n"
        << "pppoe-server -I eth0 -C zt-vm -L " << c.localIp << " -R " << c.firstRemoteIp << " -N " << c.sessions
        << " -O /etc/ppp/zt-options\n"
        // Ready once its discovery socket is open.
        << "i=0; until grep -q ' 8863 ' /proc/net/packet; do [ $i -ge 100 ] && break; sleep 0.1; i=$((i+1)); done\n"
        << "grep -q ' 8863 ' /proc/net/packet && echo 'pppoe-server listening'";
    RunResult r = shell(cmd.str(), std::chrono::seconds(40));
    if (!r.ok() || r.output.find("pppoe-server listening") == std::string::npos) {
        error_ = "pppoe-server did not start: " + r.describe() + "\n" + r.output;
        return false;
    }
    return true;
}

std::string PppVm::pppLog()
{
    RunResult r = shell(std::string("cat ") + kLog, std::chrono::seconds(20));
    return r.output;
}

std::map<int, std::string> PppVm::pppLogByProcess()
{
    std::map<int, std::string> out;
    RunResult r = shell(std::string("cat ") + kSyslog, std::chrono::seconds(20));
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        // "Dec 13 07:00:00 (none) daemon.debug pppd[123]: sent [LCP EchoReq id=0x0 magic=0x...]"
        const size_t at = line.find(" pppd[");
        if (at == std::string::npos) continue;
        const int pid = std::atoi(line.c_str() + at + 6);
        const size_t text = line.find("]: ", at);
        if (pid <= 0 || text == std::string::npos) continue;
        out[pid] += line.substr(text + 3) + "\n";
    }
    return out;
}

int PppVm::sessionCount()
{
    RunResult r = shell("pidof pppd | wc -w", std::chrono::seconds(20));
    return r.ok() ? std::atoi(r.output.c_str()) : -1;
}

bool PppVm::killSessionOf(const std::string& remoteIp)
{
    // pppoe-server names the pair of addresses on pppd's command line.
    RunResult r = shell("for p in $(pidof pppd); do tr '\\0' ' ' < /proc/$p/cmdline | grep -q ':" + remoteIp +
                            " ' && kill $p && echo killed $p; done",
                        std::chrono::seconds(20));
    return r.ok() && r.output.find("killed") != std::string::npos;
}

bool PppVm::waitSessions(int count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (sessionCount() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return true;
}

}  // namespace lab
