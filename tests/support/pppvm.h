#pragma once
// A real PPP access concentrator for the lab: pppoe-server and pppd in a small
// virtual machine (qemu, software emulation), booted from the installed Debian
// kernel and an initramfs made from installed packages. Its network card is a
// tap in the peer namespace, bridged to the peer end of the lab's veth; a shell
// on its second serial port configures pppd per test and reads pppd's log back.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/labprocess.h"
#include "support/netns.h"

namespace lab {

// What pppd asks of its peers and hands out.
struct PppServerConfig {
    // "pap", "chap" (MD5), "mschap", "mschap-v2", or empty for none.
    std::string auth;
    std::vector<std::pair<std::string, std::string>> secrets;  // user, password
    int echoInterval = 1;  // lcp-echo-interval, seconds
    int echoFailure = 3;   // lcp-echo-failure
    int idle = 0;          // pppd's idle time-out in seconds; 0: none
    std::string localIp = "203.0.113.1";
    std::string firstRemoteIp = "203.0.113.10";  // the pool: one address per session from here
    int sessions = 16;
};

class PppVm {
public:
    // Why the machine cannot run here (no qemu, no kernel with PPPoE modules,
    // a package missing); empty when it can.
    static std::string unavailable();

    PppVm() = default;
    ~PppVm();
    PppVm(const PppVm&) = delete;
    PppVm& operator=(const PppVm&) = delete;

    // Builds the initramfs into `imageDir` (kept while its inputs are unchanged),
    // then boots the machine inside `peer`, its tap bridged with `peerIf`.
    // Bounded by `limit`; false with error() on any failure.
    bool boot(const NetNs& peer, const std::string& peerIf, const std::string& imageDir,
              std::chrono::seconds limit = std::chrono::seconds(300));
    const std::string& error() const { return error_; }
    // Seconds the boot took, up to the machine's ready line.
    double bootSeconds() const { return bootSeconds_; }

    // Runs fixed command text in the machine's shell; output and exit code.
    RunResult shell(const std::string& commands, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // (Re)starts pppoe-server with pppd configured as given, on an empty log;
    // returns once the server's discovery socket is open.
    bool startServer(const PppServerConfig& config);
    // pppd's log (its debug lines included) so far.
    std::string pppLog();
    // The same lines per pppd process (one process a session), from the machine's
    // syslog, where each line names its pid: pid -> that pppd's lines.
    std::map<int, std::string> pppLogByProcess();
    // The number of pppd processes, one per session.
    int sessionCount();
    // Ends the pppd that serves the peer with this address (SIGTERM).
    bool killSessionOf(const std::string& remoteIp);
    // Waits until `count` sessions are left; false on time-out.
    bool waitSessions(int count, std::chrono::milliseconds limit);
    // The machine's console (kernel messages, the init's lines).
    std::string console() const;

private:
    std::unique_ptr<Process> qemu_;
    std::string consolePath_, socketPath_, dir_;
    int fd_ = -1;
    unsigned serial_ = 0;
    std::string error_;
    double bootSeconds_ = 0;
};

}  // namespace lab
