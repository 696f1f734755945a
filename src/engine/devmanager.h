#pragma once
// One capture-capable Ethernet port: opens its device when the first packer is
// attached, hands every captured frame to the running packers on it, sends their
// packets, samples the port's traffic once a second and can replay a pcap file to
// its packers in place of live traffic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/adapter.h"
#include "utils/lock.h"
#include "utils/timer.h"
#include "wire/packet.h"
#include "wire/rawpacket.h"

class PacketLayer;

// One per-second traffic sample of a port.
struct PcapStats {
    uint64_t reserved[3] = {0, 0, 0};
    uint64_t inOctets = 0;   // bytes received during the last period
    uint64_t outOctets = 0;  // bytes sent during the last period
    uint64_t time = 0;       // seconds since 1970
};

// The live device under a port: the capture library's device, or a fake in tests.
class PortDevice {
public:
    using Callback = std::function<void(const wire::RawPacket&)>;
    virtual ~PortDevice() = default;
    virtual const std::string& name() const = 0;
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual bool startCapture(Callback callback) = 0;
    // Waits for the capture thread to end.
    virtual void stopCapture() = 0;
    virtual bool isCapturing() const = 0;
    virtual bool send(const uint8_t* data, size_t length) = 0;
    virtual std::string linkTypeName() const = 0;
    virtual std::string linkTypeDescription() const = 0;
    virtual std::string lastError() const = 0;
    // Whether the interface still exists on the host.
    virtual bool present() const { return true; }
    // Why the existing interface carries no frames now (set down, no carrier), in
    // the operator's words; empty while it does or when it cannot be told.
    virtual std::string linkDown() const { return std::string(); }
};

// The capture library's live device of that interface.
std::shared_ptr<PortDevice> makePcapPortDevice(const std::string& name);

class DevManager : public TimerTask {
public:
    static constexpr size_t kMaxSamples = 64;
    static constexpr uint32_t kPeriodMs = 1000;
    static constexpr uint64_t kNoSample = ~uint64_t(0);

    // Reads a port's in and out octet counters; false when they cannot be read.
    using CounterReader = std::function<bool(uint64_t& in, uint64_t& out)>;

    // Takes the device; the adapter record is looked up by the device's name. The
    // one-second timer starts at once unless startTimer is false (tests tick by hand).
    explicit DevManager(std::shared_ptr<PortDevice> device, bool startTimer = true);
    ~DevManager() override;
    DevManager(const DevManager&) = delete;
    DevManager& operator=(const DevManager&) = delete;

    // Takes the device when its name is this port's adapter name (exact match).
    // The attached packers stay: a port that captured before reopens on the new
    // device and captures again, so a refresh does not stop running packers.
    bool Attach(std::shared_ptr<PortDevice> device);
    // Closes the device and forgets the attached packers.
    void Detach();
    bool IsAttached() const;
    bool IsValid() const;
    // True while capture runs (not while the port is down).
    bool IsStart() const;

    // The port is down when its link is (the interface was set down, lost its
    // carrier or was deleted) or its capture ended on an error. The operator's log
    // is told once why, and once that it is back; meanwhile sends fail with the
    // reason. The timer notices both and reopens the device when the link is back.
    bool IsDown() const;
    std::string DownReason() const;
    // The reason of the last failed send (the down reason while down).
    std::string SendError() const;
    // Marks the port down because its interface is no longer listed.
    void MarkGone();
    // Whether packers are attached or capture is wanted: a vanished port with
    // either is kept for when its interface comes back.
    bool InUse() const;

    // Attaches the layer and opens and starts capture when needed: true when the
    // port is open and capturing afterwards, or down with its link (its users fail
    // with the reason until the link is back); else startError() says why.
    bool Start(PacketLayer* layer);
    std::string startError() const;
    void Stop(PacketLayer* layer);
    bool SendPacket(const wire::Packet* packet);

    bool GetStatistics(tDevStat& out) const;
    uint32_t GetBrandWidth() const;
    // A copy of the samples, oldest first, taken under the statistics lock.
    std::vector<PcapStats> GetStats() const;
    std::string GetLinkType() const;
    std::string GetPortName() const;
    // The port's key: the adapter's description when it is safe as a folder
    // name, else the interface name; empty without a device.
    std::string GetPortDescriptor() const;
    // GetPortDescriptor() == desc for a non-empty desc, without a copy: every send
    // looks its port up by it.
    bool HasDescriptor(const std::string& desc) const;
    // MTU, address, gateway, DNS servers, loopback flag, speed, capture library.
    bool GetPortFacts(tPortFacts& out) const;
    std::shared_ptr<PortDevice> getLiveDev() const;

    // Replay: the file's packets go to the packers once a second, live traffic
    // is ignored and sends are swallowed until ClearTestPacket.
    bool AddTestPacket(const std::string& file);
    void ClearTestPacket();
    bool IsTestSet() const;

    // Hands a received frame to every running packer (the capture path).
    void RecvPacket(wire::Packet& packet);
    void RunTimer() override;

    // Tests: where the counters come from and which inventory answers.
    void setCounterReader(CounterReader reader);
    void setAdapterSource(Adapter* adapters);
    std::vector<PacketLayer*> attachedLayers() const;

    // A description usable as a folder name: no separators, no "." or "..", no
    // control characters, not empty.
    static bool isSafeKey(const std::string& text);

private:
    std::shared_ptr<PortDevice> device() const;
    Adapter* adapters() const;
    void lookUpAdapter(const std::string& name);
    void resetStats();
    void onCapture(const wire::RawPacket& raw);
    bool readCounters(uint64_t& in, uint64_t& out);
    // Takes no lock of the port's: safe from the capture and packer threads.
    void markDown(const std::string& reason);
    void clearDown();
    // Why the device's link is down (deleted, set down, no carrier); empty while up.
    static std::string linkProblem(const PortDevice& dev);
    // After the device was (re)opened: back, unless its link is still down.
    void settle(const PortDevice& dev);
    // Notices a capture that ended and, while down, tries the device again
    // (timer thread only: it takes the control lock).
    void checkLink();
    // Opens the device and starts capture; control lock held.
    bool openAndCapture(const std::shared_ptr<PortDevice>& dev, std::string& why);

    // Serialises open/close and capture start/stop; never taken by the capture
    // callback, so capture can be stopped and joined while holding it.
    mutable std::mutex control_;
    // Guards only the device pointer: senders copy it and send outside the lock.
    mutable std::mutex deviceMutex_;
    std::shared_ptr<PortDevice> device_;

    mutable Lock layerLock_{true};
    std::vector<PacketLayer*> layers_;
    bool capturing_ = false;
    std::string startError_;  // guarded by control_

    mutable std::mutex downMutex_;
    std::atomic<bool> down_{false};
    std::string downReason_;
    std::string sendError_;

    mutable std::mutex adapterMutex_;
    tAdapter adapter_;
    std::string key_;  // the port's description, safe as a folder name
    Adapter* adapterSource_ = nullptr;

    mutable Lock statsLock_;
    uint64_t lastIn_ = kNoSample;
    uint64_t lastOut_ = kNoSample;
    std::vector<PcapStats> samples_;
    CounterReader counterReader_;

    mutable Lock replayLock_;
    // Swapped whole under the lock; delivery works on a snapshot, so a packer
    // that sends while a replayed packet is parsed never meets the lock.
    std::shared_ptr<const std::vector<wire::Packet>> replay_;
    // Whether replay_ holds packets, set with it: asked for every frame and send.
    std::atomic<bool> replaying_{false};

    Timer timer_;
};
