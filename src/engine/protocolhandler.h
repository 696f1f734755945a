#pragma once
// The process's registry of ports: one DevManager per usable capture device,
// kept across refreshes, and every port operation routed by the port's
// description text.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/devmanager.h"
#include "engine/packetlayer.h"
#include "utils/lock.h"

class ProtocolHandler : public PortLink {
public:
    struct DeviceInfo {
        std::string name;
        std::string description;
    };
    // Where devices come from: the capture library by default, fakes in tests.
    using DeviceLister = std::function<std::vector<DeviceInfo>()>;
    using DeviceMaker = std::function<std::shared_ptr<PortDevice>(const std::string& name)>;

    // Created empty on first use; UpdatePorts fills it.
    static ProtocolHandler* instance();
    // Tests: makes `registry` the process's registry (null: the process's own
    // again) and returns the one it replaces. Not while packers run.
    static ProtocolHandler* install(ProtocolHandler* registry);

    ProtocolHandler(DeviceLister lister = DeviceLister(), DeviceMaker maker = DeviceMaker(),
                    Adapter* adapters = nullptr);
    ~ProtocolHandler() override;
    ProtocolHandler(const ProtocolHandler&) = delete;
    ProtocolHandler& operator=(const ProtocolHandler&) = delete;

    // Reads the adapters and devices again and re-attaches every port to its
    // reopened device, keeping its packers; a vanished port in use stays, down.
    void UpdatePorts();
    bool InitPorts();
    int PortCount() const;
    // The port at that index when it is attached, else null (also out of range).
    DevManager* GetDev(int index) const;
    DevManager* GetDev(const std::string& desc) const;
    // The same, kept alive for as long as the caller holds it.
    std::shared_ptr<DevManager> port(const std::string& desc) const;

    bool IsStart(const std::string& desc) const;
    bool StartPort(const std::string& desc, PacketLayer* layer) override;
    std::string StartError(const std::string& desc) override;
    void StopPort(const std::string& desc, PacketLayer* layer) override;
    bool SendPacket(const std::string& desc, wire::Packet* packet) override;
    std::string PortDownReason(const std::string& desc) override;
    std::string PortSendError(const std::string& desc) override;
    bool GetStatistics(const std::string& desc, tDevStat& out) const;
    uint32_t GetBrandWidth(const std::string& desc) const;
    std::string GetPortName(const std::string& desc) const;
    std::shared_ptr<PortDevice> GetLiveDevice(const std::string& desc) const;
    bool GetPortFacts(const std::string& desc, tPortFacts& out) const;

    // For an orderly exit: every port detached (capture joined, device closed,
    // timer stopped); afterwards the registry has no ports and refreshes do nothing.
    void Shutdown();
    bool IsShutdown() const { return shutdown_; }

private:
    Adapter* adapters() const;

    DeviceLister lister_;
    DeviceMaker maker_;
    Adapter* adapters_;
    std::mutex refresh_;       // one refresh at a time
    mutable Lock listLock_{true};  // held only to read or replace the list
    std::vector<std::shared_ptr<DevManager>> ports_;
    // Detached at shutdown and kept, so a port pointer handed out earlier stays valid.
    std::vector<std::shared_ptr<DevManager>> retired_;
    std::atomic<bool> shutdown_{false};
};
