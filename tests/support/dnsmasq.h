#pragma once
// A real DHCPv4 server for the lab: dnsmasq (Debian's dnsmasq-base) run in the
// peer namespace on one interface, with its own configuration given on the
// command line (no system config, no DNS service) and a fresh lease file in a
// private folder. The lease file is how a test sees what the server believes.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/labprocess.h"
#include "support/waitfor.h"

namespace lab {

class NetNs;

struct DnsmasqConfig {
    std::string iface;               // the interface dnsmasq serves (the peer end)
    std::string rangeStart, rangeEnd;
    std::string mask = "255.255.255.0";
    std::string router;              // option 3; empty: not given
    std::string dns;                 // option 6; empty: not given
    int leaseSeconds = 3600;         // dnsmasq raises anything below 120 to 120
    // NAK requests for addresses it does not own (and answer unknown clients at once).
    bool authoritative = true;
    // Ping an address before offering it (dnsmasq's default); off, offers come at once.
    bool pingCheck = false;
    std::vector<std::string> extraArgs;  // further dnsmasq arguments, as they stand
};

struct DnsmasqLease {
    long long expiry = 0;
    std::string mac;       // lower case, as dnsmasq writes it
    std::string ip;
    std::string hostname;  // "*" when none
    std::string clientId;  // "*" when none

    bool operator==(const DnsmasqLease& o) const
    {
        return expiry == o.expiry && mac == o.mac && ip == o.ip && hostname == o.hostname && clientId == o.clientId;
    }
};

// The lab's usual server on iface: 198.51.100.100-199, router .254, DNS
// 203.0.113.53, 30-minute leases.
DnsmasqConfig labServer(const std::string& iface);

class DnsmasqPeer {
public:
    DnsmasqPeer();
    ~DnsmasqPeer();
    DnsmasqPeer(const DnsmasqPeer&) = delete;
    DnsmasqPeer& operator=(const DnsmasqPeer&) = delete;

    // Starts dnsmasq inside ns and waits (bounded) until it serves DHCP.
    // False with error() when it did not come up.
    bool start(const NetNs& ns, const DnsmasqConfig& config,
               std::chrono::milliseconds wait = testsupport::kPeerStartLimit);
    // Ends dnsmasq (SIGTERM, then SIGKILL after a grace); safe to call twice.
    void stop();
    bool running();

    // The dnsmasq command line for a configuration (without the namespace wrapper).
    static std::vector<std::string> command(const DnsmasqConfig& config, const std::string& leaseFile);
    // Parses the lease file format: "expiry mac ip hostname client-id" per line.
    // Lines that do not have at least the first three fields are skipped.
    static std::vector<DnsmasqLease> parseLeases(const std::string& text);

    const std::string& leaseFile() const { return leaseFile_; }
    // The leases in the file now (empty when it does not exist yet). dnsmasq
    // rewrites the file in place, so one read may catch it half written:
    // decide on waitForLeases, or read with readLeases.
    std::vector<DnsmasqLease> leases() const;
    // Polls the lease file until pred(leases) holds for two reads in a row
    // that agree; false after `limit`. *last gets the last agreed leases.
    template <class Pred>
    bool waitForLeases(Pred pred, std::chrono::milliseconds limit = testsupport::kEventLimit,
                       std::vector<DnsmasqLease>* last = nullptr) const;
    // A settled read of any dnsmasq lease file: two reads in a row that agree.
    static std::vector<DnsmasqLease> readLeases(const std::string& file);
    static bool waitForLeaseFile(const std::string& file,
                                 const std::function<bool(const std::vector<DnsmasqLease>&)>& pred,
                                 std::chrono::milliseconds limit, std::vector<DnsmasqLease>* last = nullptr);

    // dnsmasq's own log (it logs every DHCP exchange).
    std::string log() const;
    const std::string& error() const { return error_; }

private:

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<Process> process_;
    std::string leaseFile_;
    std::string error_;
};

template <class Pred>
bool DnsmasqPeer::waitForLeases(Pred pred, std::chrono::milliseconds limit, std::vector<DnsmasqLease>* last) const
{
    return waitForLeaseFile(leaseFile_, std::function<bool(const std::vector<DnsmasqLease>&)>(pred), limit, last);
}

}  // namespace lab
