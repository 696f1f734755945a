#include "support/dnsmasq.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/netns.h"

namespace lab {

DnsmasqConfig labServer(const std::string& iface)
{
    DnsmasqConfig c;
    c.iface = iface;
    c.rangeStart = "198.51.100.100";
    c.rangeEnd = "198.51.100.199";
    c.router = "198.51.100.254";
    c.dns = "203.0.113.53";
    c.leaseSeconds = 1800;
    return c;
}


namespace {
const char kDnsmasq[] = "/usr/sbin/dnsmasq";
}

DnsmasqPeer::DnsmasqPeer() = default;

DnsmasqPeer::~DnsmasqPeer() { stop(); }

std::vector<std::string> DnsmasqPeer::command(const DnsmasqConfig& c, const std::string& leaseFile)
{
    std::string range = c.rangeStart + "," + c.rangeEnd + "," + c.mask + "," + std::to_string(c.leaseSeconds);
    std::vector<std::string> argv{
        kDnsmasq,
        "--keep-in-foreground",
        "--log-facility=-",  // the log goes to our output file
        "--log-dhcp",
        "--conf-file=/dev/null",  // nothing from the system's configuration
        "--port=0",               // no DNS service
        "--no-resolv",
        "--no-hosts",
        "--user=root",  // the lease file lives in a folder only root may write
        "--group=root",
        "--interface=" + c.iface,
        "--bind-interfaces",
        "--dhcp-range=" + range,
        "--dhcp-leasefile=" + leaseFile,
    };
    if (!c.router.empty()) argv.push_back("--dhcp-option=option:router," + c.router);
    if (!c.dns.empty()) argv.push_back("--dhcp-option=option:dns-server," + c.dns);
    if (c.authoritative) argv.push_back("--dhcp-authoritative");
    if (!c.pingCheck) argv.push_back("--no-ping");
    argv.insert(argv.end(), c.extraArgs.begin(), c.extraArgs.end());
    return argv;
}

bool DnsmasqPeer::start(const NetNs& ns, const DnsmasqConfig& config, std::chrono::milliseconds wait)
{
    stop();
    error_.clear();
    dir_ = std::make_unique<TempDir>();
    if (dir_->path().empty()) {
        error_ = "cannot make a folder for the lease file";
        return false;
    }
    leaseFile_ = dir_->file("dnsmasq.leases");
    std::vector<std::string> argv = command(config, leaseFile_);
    argv.push_back("--pid-file=" + dir_->file("dnsmasq.pid"));
    process_ = ns.spawn(argv, {}, &error_);
    if (!process_) {
        if (error_.empty()) error_ = "dnsmasq did not start";
        return false;
    }
    // Printed once the DHCP socket is open and the range is in use.
    if (!process_->waitForOutput("DHCP, IP range", wait)) {
        error_ = "dnsmasq did not come up: " + process_->output();
        process_->stop(SIGKILL, 1s);
        process_.reset();
        return false;
    }
    return true;
}

void DnsmasqPeer::stop()
{
    if (process_) {
        process_->stop(SIGTERM, 5s);
        process_.reset();
    }
}

bool DnsmasqPeer::running() { return process_ && process_->running(); }

std::string DnsmasqPeer::log() const { return process_ ? process_->output() : std::string(); }

std::vector<DnsmasqLease> DnsmasqPeer::parseLeases(const std::string& text)
{
    std::vector<DnsmasqLease> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        DnsmasqLease l;
        std::string expiry;
        if (!(f >> expiry >> l.mac >> l.ip)) continue;
        try {
            size_t used = 0;
            l.expiry = std::stoll(expiry, &used);
            if (used != expiry.size()) continue;
        } catch (...) {
            continue;
        }
        if (!(f >> l.hostname)) l.hostname = "*";
        if (!(f >> l.clientId)) l.clientId = "*";
        out.push_back(l);
    }
    return out;
}

namespace {
std::vector<DnsmasqLease> readOnce(const std::string& file)
{
    if (file.empty()) return {};
    std::ifstream in(file);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return DnsmasqPeer::parseLeases(text.str());
}
}  // namespace

std::vector<DnsmasqLease> DnsmasqPeer::leases() const { return readOnce(leaseFile_); }

std::vector<DnsmasqLease> DnsmasqPeer::readLeases(const std::string& file)
{
    std::vector<DnsmasqLease> last;
    waitForLeaseFile(file, [](const std::vector<DnsmasqLease>&) { return true; }, testsupport::kEventLimit, &last);
    return last;
}

bool DnsmasqPeer::waitForLeaseFile(const std::string& file,
                                   const std::function<bool(const std::vector<DnsmasqLease>&)>& pred,
                                   std::chrono::milliseconds limit, std::vector<DnsmasqLease>* last)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<DnsmasqLease> prev = readOnce(file);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<DnsmasqLease> cur = readOnce(file);
        const bool settled = cur == prev;
        if (last && settled) *last = cur;
        if (settled && pred(cur)) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        prev = std::move(cur);
    }
}

}  // namespace lab
