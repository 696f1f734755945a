#pragma once
// The network lab: two namespaces joined by a veth pair with TEST-NET addresses,
// peers started inside them, a tshark capture on the peer side, and the emulator
// side run inside its namespace by re-executing the current test. See tests/lab/README.md.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/labprocess.h"
#include "support/netns.h"
#include "support/waitfor.h"

namespace lab {

using testsupport::kEventLimit;
using testsupport::kPeerStartLimit;
// A whole inner run (the test re-executed in the emulator namespace, or the program on
// its X server): its own waits are bounded, this only ends one that hangs.
constexpr std::chrono::seconds kInnerRunLimit{300};

// Root, the ip tool and namespace creation; *why says what is missing.
bool available(std::string* why = nullptr);
// CI=true: a missing lab is a failure, not a skip.
bool ciMode();

// Skips the test (fails it under CI) when the lab cannot run here.
#define ZORTA_LAB_REQUIRE()                                                        \
    do {                                                                           \
        std::string zortaLabWhy_;                                                  \
        if (!::lab::available(&zortaLabWhy_)) {                                    \
            if (::lab::ciMode())                                                   \
                FAIL() << "lab required under CI=true: " << zortaLabWhy_;          \
            else                                                                   \
                GTEST_SKIP() << "lab test skipped: " << zortaLabWhy_;              \
        }                                                                          \
    } while (0)

// Where the two ends of the link are. Both ends live in namespaces of their own,
// so the fixed interface names never meet another run's.
struct LabInfo {
    std::string emuNs, peerNs;
    std::string emuIf = "zte0", peerIf = "ztp0";
    std::string emuMac = "02:5a:00:00:00:01", peerMac = "02:5a:00:00:00:02";
    std::string emuIp = "198.51.100.1", peerIp = "198.51.100.2";
    int prefix = 24;
    bool assignAddresses = true;

    // "ZORTA_LAB_*=value" entries handing this to an inner run.
    std::vector<std::string> environment() const;
    // The lab the outer run handed over; false outside an inner run.
    static bool fromEnvironment(LabInfo& info);

    // A command run in the peer's namespace (from the outer or the inner run).
    RunResult inPeer(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 30s) const;
    std::vector<std::string> peerArgs(const std::vector<std::string>& argv) const;
};

class LabPair {
public:
    explicit LabPair(const std::string& tag, LabInfo settings = {});
    ~LabPair();

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const LabInfo& info() const { return info_; }
    NetNs& emu() { return *emu_; }
    NetNs& peer() { return *peer_; }

    // Re-executes the running test inside the emulator namespace with
    // ZORTA_LAB_INNER=1 and the lab's description in the environment.
    RunResult runInnerTest(const std::vector<std::string>& extraEnv = {},
                           std::chrono::milliseconds timeout = kInnerRunLimit) const;

private:
    LabInfo info_;
    std::unique_ptr<NetNs> emu_, peer_;
    bool ok_ = false;
    std::string error_;
};

// Commands for kernel traffic without extra tools: one UDP datagram carrying text,
// and a receiver that prints "ready" and then the first datagram. The receiver waits as
// long as its owner keeps it (a whole program run may come first); it gives up only
// after 15 minutes, so that one left behind by a killed test still ends.
std::vector<std::string> udpSendCommand(const std::string& dstIp, int port, const std::string& text);
std::vector<std::string> udpReceiveCommand(const std::string& bindIp, int port);

// A counter of the interface's kernel statistics ("rx_packets", "tx_bytes"...) in this
// process's namespace; 0 when it cannot be read.
uint64_t linkCounter(const std::string& iface, const std::string& name);

// True in the process that runInnerTest started.
bool isInnerRun();
// Value of an environment variable, "" when unset.
std::string env(const char* name);
// True when the inner run's output shows exactly one test run and passed.
bool innerPassed(const RunResult& r);

// tshark capturing in a namespace into a pcapng file; fields() decodes it afterwards.
class TsharkCapture {
public:
    TsharkCapture() = default;
    // A capture file made elsewhere, to be read and checked.
    explicit TsharkCapture(std::string file) : file_(std::move(file)) {}
    ~TsharkCapture();
    // Returns once tshark reports that it is capturing (bounded wait).
    bool start(const NetNs& ns, const std::string& iface, const std::string& file,
               const std::string& captureFilter = {});
    // Waits (up to `limit`) until the file holds at least `frames` frames that
    // displayFilter selects: what a test checks is in the file before it stops.
    bool holds(const std::string& displayFilter, size_t frames = 1,
               std::chrono::milliseconds limit = kEventLimit) const;
    // Ends the capture (SIGINT, so that the file is complete); error() tells when it did not end well.
    void stop();
    const std::string& error() const { return error_; }
    const std::string& file() const { return file_; }
    // One row per frame matching displayFilter: the requested fields, tab separated by tshark.
    std::vector<std::vector<std::string>> fields(const std::vector<std::string>& names,
                                                 const std::string& displayFilter = {}) const;
    // The strict check every lab test makes of its capture: IPv4, UDP and TCP
    // checksums validated; a malformed frame, a bad checksum or an expert item of
    // severity Warning or worse is a problem. One line per problem naming the frame
    // (of those `displayFilter` selects, all when empty); empty when clean. A
    // capture tshark cannot read is a problem too.
    std::string strictProblems(const std::string& displayFilter = {},
                               const std::vector<std::string>& decodeAs = {}) const;

private:
    std::unique_ptr<Process> process_;
    std::string file_;
    mutable std::string error_;
};

}  // namespace lab
