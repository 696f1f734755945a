#pragma once
// A live capture device over libpcap: listing, opening, a capture thread with a
// callback, sending, link type. Safe to use from several threads: a send never
// races a close, and stopping capture never waits while holding a lock that the
// capture callback could need.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wire/rawpacket.h"

struct pcap;
struct pcap_pkthdr;

namespace wire {

struct PcapDeviceInfo {
    std::string name;
    // libpcap's description, or the interface name when it gives none: ports are
    // keyed by this text, so it is never empty.
    std::string description;
    std::vector<std::string> ipv4Addresses;  // dotted quads, as libpcap lists them
    bool loopback = false;
    bool up = false;
    bool running = false;
};

class PcapDevice {
public:
    // Called on the capture thread for every captured frame. It may call send();
    // calling stopCapture() or close() from it only asks the loop to end.
    using Callback = std::function<void(const RawPacket&)>;

    // Capture length of a port whose MTU cannot be read (or is not Ethernet).
    static constexpr int kSnapLength = 9000;
    // Bytes of an Ethernet frame around its MTU-sized payload: header, two VLAN
    // tags and a frame check sequence a driver may leave on.
    static constexpr int kEthernetOverhead = 14 + 8 + 4;
    // The capture length for an Ethernet port of this MTU (read when it opens).
    static int snapLengthForMtu(int mtu);
    // Frames come at once (immediate mode) and a stop breaks the wait at once:
    // the time-out only bounds how often an idle port's thread wakes.
    static constexpr int kReadTimeoutMs = 500;
    // Kernel ring for frames not yet read: room for a burst of replies to a few
    // thousand users while the capture thread waits for a lock (a slot per frame,
    // two to a page for a 1500-byte MTU).
    static constexpr int kBufferBytes = 8 * 1024 * 1024;

    // Capture-capable devices without pseudo-devices. On failure the list is empty
    // and *error (when given) holds libpcap's text.
    static std::vector<PcapDeviceInfo> list(std::string* error = nullptr);
    // True for devices that are not Ethernet ports (any, lo, nflog, nfqueue,
    // usbmon*, dbus*, bluetooth*). Names are compared exactly or by these prefixes.
    static bool isPseudoDevice(const std::string& name);

    explicit PcapDevice(std::string name);
    ~PcapDevice();
    PcapDevice(const PcapDevice&) = delete;
    PcapDevice& operator=(const PcapDevice&) = delete;

    const std::string& name() const { return name_; }

    // Snapshot length 9000, promiscuous, immediate mode, 100 ms read timeout, and
    // only frames the host did not send itself. True when open (also if it was).
    bool open();
    bool isOpen() const;
    // Stops capture first, then releases the handle. Safe to call repeatedly.
    void close();

    // Starts the capture thread; false when not open, already capturing or the
    // thread cannot run.
    bool startCapture(Callback callback);
    // Breaks the capture loop and waits for the thread. Returns promptly on a quiet link.
    void stopCapture();
    bool isCapturing() const;

    bool send(const uint8_t* data, size_t length);
    bool send(const RawPacket& packet) { return send(packet.data(), packet.size()); }

    // DLT value of the open device, -1 when closed.
    int linkType() const;
    // libpcap's name and description of the link type ("EN10MB", "Ethernet");
    // empty when closed or unknown.
    std::string linkTypeName() const;
    std::string linkTypeDescription() const;

    // The last failure's text (libpcap's own for this handle where there is one).
    std::string lastError() const;

    // Frames the capture loop delivered since open.
    uint64_t capturedCount() const { return captured_.load(); }

private:
    static void onPacket(unsigned char* user, const ::pcap_pkthdr* header,
                         const unsigned char* bytes);
    void captureLoop(pcap* handle, Callback callback);
    void setError(std::string text) const;
    void joinCaptureThread();  // control lock held

    const std::string name_;

    // Serialises open/close/start/stop. Never taken by the capture thread or send().
    mutable std::mutex controlMutex_;
    // Guards handle_ for senders and readers; held only for short libpcap calls.
    mutable std::mutex handleMutex_;
    pcap* handle_ = nullptr;
    int precisionNano_ = 0;  // time stamps of the open handle are in nanoseconds

    std::thread thread_;
    std::atomic<bool> capturing_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint64_t> captured_{0};

    mutable std::mutex errorMutex_;
    mutable std::string error_;
};

}  // namespace wire
