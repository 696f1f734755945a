// Any bytes as a capture file: reading never crashes or reads past what libpcap
// handed over, and what was read survives our own write and read unchanged.
#include "fuzzworkdir.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "wire/pcapfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    wire::PcapFileReader reader;
    if (!reader.open(in, "input"))
        return 0;
    std::vector<wire::RawPacket> packets;
    wire::RawPacket p;
    while (packets.size() < 1000 && reader.next(p)) {
        if (p.size() > size || p.timestamp().tv_nsec < 0 || p.timestamp().tv_nsec >= 1000000000L)
            std::abort();
        // pcapng holds times classic pcap cannot; the writer refuses those (tested elsewhere).
        if (p.timestamp().tv_sec >= 0 && p.timestamp().tv_sec <= 0xffffffffLL)
            packets.push_back(p);
    }
    if (packets.empty() || reader.linkType() != wire::LINKTYPE_ETHERNET)
        return 0;

    char path[] = "/tmp/zt-pcapfile-fuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    close(fd);
    std::vector<wire::RawPacket> back;
    bool ok = wire::writePcapFile(path, packets) && wire::readPcapFile(path, back);
    unlink(path);
    if (!ok || back.size() != packets.size())
        std::abort();
    for (size_t i = 0; i < packets.size(); ++i) {
        if (back[i].bytes() != packets[i].bytes() ||
            back[i].timestamp().tv_sec != packets[i].timestamp().tv_sec ||
            back[i].timestamp().tv_nsec != packets[i].timestamp().tv_nsec / 1000 * 1000)
            std::abort();
    }
    return 0;
}
