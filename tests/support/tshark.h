#pragma once
// Decoding frames with tshark as an independent check of what we build:
// the frames go into a temporary pcap file, tshark reads it with checksum
// validation on and gives back the requested fields of every frame, plus the
// problems it saw (malformed packets, bad checksums, expert errors).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Frame = std::vector<uint8_t>;

// Writes a classic little-endian pcap file with the Ethernet link type.
bool writePcap(const std::string& path, const std::vector<Frame>& frames, std::string* error = nullptr);
// The bytes of a classic little-endian pcap file (microseconds) of the link type given,
// each frame at its time in seconds.
std::string pcapBytes(uint32_t linkType, const std::vector<std::pair<double, Frame>>& frames);

struct TsharkFrame {
    // Every occurrence of each requested field, in packet order.
    std::map<std::string, std::vector<std::string>> fields;
    // Malformed-packet marks, bad checksums and expert errors; empty when clean.
    std::vector<std::string> problems;

    // The i-th occurrence of a field, or the empty text.
    std::string value(const std::string& field, size_t i = 0) const;
    bool has(const std::string& field) const;
};

struct TsharkResult {
    bool ran = false;    // tshark ran and its output was read
    std::string error;   // why not
    std::vector<TsharkFrame> frames;
};

// True when a tshark executable is on the PATH.
bool tsharkAvailable();

// Decodes the frames. `fields` are tshark field names (e.g. "ip.src", "udp.dstport").
// IPv4, UDP, ICMP and IGMP checksums are validated. `extraArgs` go to tshark as
// they stand (e.g. {"-d", "udp.port==80,ssdp"} to read HTTP carried over UDP).
TsharkResult tsharkDecode(const std::vector<Frame>& frames, const std::vector<std::string>& fields,
                          const std::vector<std::string>& extraArgs = {});

// The same for a capture file, every frame of it (or those `extraArgs` such as
// {"-Y", filter} select). TCP checksums are validated too; `strict` also counts
// expert items of severity Warning as problems, not only errors.
TsharkResult tsharkDecodeFile(const std::string& file, const std::vector<std::string>& fields,
                              const std::vector<std::string>& extraArgs = {}, bool strict = true);

// Every problem of every frame, one per line with the frame number; empty when clean.
std::string tsharkProblems(const TsharkResult& result);

}  // namespace testsupport

namespace testsupport {

// Runs a program with an argument list (no shell), waits at most `seconds`,
// and gives back its standard output. False with the reason on any failure.
bool runProgram(const std::vector<std::string>& argv, std::string* output, std::string* error,
                int seconds = 60);

// Hex text ("0a1B..", blanks allowed) to bytes; empty on bad input.
std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const std::vector<uint8_t>& bytes);

}  // namespace testsupport
