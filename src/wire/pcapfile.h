#pragma once
// pcap and pcapng files over libpcap: reading either format, writing classic pcap
// (a new file or appended to an existing one). One object per thread.

#include <cstdio>
#include <string>
#include <vector>

#include "wire/rawpacket.h"

struct pcap;
struct pcap_dumper;

namespace wire {

class PcapFileReader {
public:
    PcapFileReader() = default;
    ~PcapFileReader();
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    // Opens a pcap or pcapng file; false with error() for a missing or unknown file.
    bool open(const std::string& path);
    // Reads from an open stream (e.g. fmemopen); the reader owns and closes it.
    // `label` names it in errors.
    bool open(FILE* stream, const std::string& label);
    bool isOpen() const { return handle_ != nullptr; }
    void close();

    // The next packet. False at the end of the file (error() empty) or at damage
    // (error() says what and where); packets read before stay valid.
    bool next(RawPacket& packet);

    // Link type (DLT value) of the file, -1 when closed.
    int linkType() const;
    const std::string& error() const { return error_; }

private:
    pcap* handle_ = nullptr;
    std::string path_;
    std::string tmp_;  // a new file's temporary name until close
    std::string error_;
    size_t index_ = 0;
};

class PcapFileWriter {
public:
    enum class Mode { Truncate, Append };

    // Large enough for any frame we build or capture, small enough for every reader.
    static constexpr int kSnapLength = 262144;

    PcapFileWriter() = default;
    ~PcapFileWriter();
    PcapFileWriter(const PcapFileWriter&) = delete;
    PcapFileWriter& operator=(const PcapFileWriter&) = delete;

    // Truncate creates or replaces the file: the old one stays until close()
    // succeeds. Append adds to an existing pcap file of the same link type, or
    // creates it. A link at the path is never followed. The file is readable by its
    // owner only, whatever the umask. Time stamps are stored in microseconds.
    bool open(const std::string& path, Mode mode = Mode::Truncate, int linkType = LINKTYPE_ETHERNET);
    bool isOpen() const { return dumper_ != nullptr; }
    bool write(const RawPacket& packet);
    bool flush();
    // False when any written byte did not reach the file.
    bool close();

    size_t written() const { return written_; }
    const std::string& error() const { return error_; }

private:
    bool checkStream();

    pcap* dead_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
    std::string path_;
    std::string tmp_;  // a new file's temporary name until close
    std::string error_;
    size_t written_ = 0;
    bool failed_ = false;
};

// Reads every packet of a file into out (appended). On damage the packets before
// it are kept in out and the result is false with *error set.
bool readPcapFile(const std::string& path, std::vector<RawPacket>& out, std::string* error = nullptr);

// Writes packets to a pcap file; false with *error when the file cannot be
// opened or written.
bool writePcapFile(const std::string& path, const std::vector<RawPacket>& packets,
                   PcapFileWriter::Mode mode = PcapFileWriter::Mode::Truncate,
                   std::string* error = nullptr);

}  // namespace wire
