#include "engine/protocolhandler.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "utils/log.h"
#include "wire/pcapdevice.h"

namespace {
utils::Logger logger("ProtocolHandler");

std::vector<ProtocolHandler::DeviceInfo> listPcapDevices()
{
    std::vector<ProtocolHandler::DeviceInfo> out;
    std::string error;
    for (const wire::PcapDeviceInfo& d : wire::PcapDevice::list(&error))
        out.push_back({d.name, d.description});
    if (!error.empty()) LOG_ERROR(logger) << error;
    return out;
}
}  // namespace

PortLink* PortLink::system()
{
    return ProtocolHandler::instance();
}

namespace {
std::atomic<ProtocolHandler*> installed{nullptr};
}

ProtocolHandler* ProtocolHandler::instance()
{
    if (ProtocolHandler* p = installed.load()) return p;
    static ProtocolHandler* handler = new ProtocolHandler();  // lives as long as the process
    return handler;
}

ProtocolHandler* ProtocolHandler::install(ProtocolHandler* registry)
{
    return installed.exchange(registry);
}

ProtocolHandler::ProtocolHandler(DeviceLister lister, DeviceMaker maker, Adapter* adapters)
    : lister_(lister ? std::move(lister) : DeviceLister(&listPcapDevices)),
      maker_(maker ? std::move(maker) : DeviceMaker(&makePcapPortDevice)),
      adapters_(adapters)
{
}

ProtocolHandler::~ProtocolHandler()
{
    std::vector<std::shared_ptr<DevManager>> ports;
    {
        AutoLock g(listLock_);
        ports.swap(ports_);
    }
    ports.clear();
}

Adapter* ProtocolHandler::adapters() const
{
    return adapters_ ? adapters_ : Adapter::instance();
}

void ProtocolHandler::UpdatePorts()
{
    std::lock_guard<std::mutex> refresh(refresh_);
    if (shutdown_) return;
    adapters()->update();
    InitPorts();
}

bool ProtocolHandler::InitPorts()
{
    if (shutdown_) return false;
    std::vector<std::shared_ptr<DevManager>> spare;
    {
        AutoLock g(listLock_);
        spare = ports_;
    }
    std::vector<std::shared_ptr<DevManager>> fresh;
    for (const DeviceInfo& info : lister_()) {
        LOG_INFO(logger) << "网卡" << info.name << ": " << info.description;
        std::printf("name = %s,dsc = %s \n", info.name.c_str(), info.description.c_str());
        std::fflush(stdout);
        if (!adapters()->IsValid(info.name)) continue;
        std::shared_ptr<PortDevice> dev = maker_(info.name);
        if (!dev) continue;
        bool taken = false;
        for (auto it = spare.begin(); it != spare.end(); ++it) {
            if ((*it)->Attach(dev)) {
                fresh.push_back(*it);
                spare.erase(it);
                taken = true;
                break;
            }
        }
        if (!taken) {
            auto port = std::make_shared<DevManager>(dev, false);
            if (adapters_) port->setAdapterSource(adapters_);
            port->Attach(dev);  // starts its timer
            fresh.push_back(port);
        }
    }
    // A port whose interface vanished keeps its packers, down, until the
    // interface is back; an unused one goes. Detaching joins capture threads,
    // whose packers may look ports up: not under the port-list lock.
    for (auto& p : spare) {
        if (p->InUse() && p->IsAttached()) {
            p->MarkGone();
            fresh.push_back(p);
        } else {
            p->Detach();
        }
    }
    AutoLock g(listLock_);
    ports_ = std::move(fresh);
    return true;
}

int ProtocolHandler::PortCount() const
{
    AutoLock g(listLock_);
    return int(ports_.size());
}

DevManager* ProtocolHandler::GetDev(int index) const
{
    AutoLock g(listLock_);
    if (index < 0 || size_t(index) >= ports_.size()) return nullptr;
    DevManager* p = ports_[size_t(index)].get();
    return p->IsAttached() ? p : nullptr;
}

std::shared_ptr<DevManager> ProtocolHandler::port(const std::string& desc) const
{
    AutoLock g(listLock_);
    for (const auto& p : ports_)
        if (p->HasDescriptor(desc)) return p;
    return nullptr;
}

DevManager* ProtocolHandler::GetDev(const std::string& desc) const
{
    return port(desc).get();
}

bool ProtocolHandler::IsStart(const std::string& desc) const
{
    auto p = port(desc);
    return p && p->IsStart();
}

bool ProtocolHandler::StartPort(const std::string& desc, PacketLayer* layer)
{
    auto p = port(desc);
    return p && p->Start(layer);
}

std::string ProtocolHandler::StartError(const std::string& desc)
{
    auto p = port(desc);
    return p ? p->startError() : "端口不存在:" + desc;
}

void ProtocolHandler::StopPort(const std::string& desc, PacketLayer* layer)
{
    auto named = port(desc);
    if (named) named->Stop(layer);
    if (!layer) return;
    // A port's description can change under its packers (a refresh): a packer
    // that leaves must leave whichever port still delivers to it.
    std::vector<std::shared_ptr<DevManager>> ports;
    {
        AutoLock g(listLock_);
        ports = ports_;
    }
    for (auto& p : ports) {
        if (p == named) continue;
        const std::vector<PacketLayer*> held = p->attachedLayers();
        if (std::find(held.begin(), held.end(), layer) != held.end()) p->Stop(layer);
    }
}

bool ProtocolHandler::SendPacket(const std::string& desc, wire::Packet* packet)
{
    auto p = port(desc);
    return p && p->SendPacket(packet);
}

std::string ProtocolHandler::PortDownReason(const std::string& desc)
{
    auto p = port(desc);
    return p ? p->DownReason() : "端口不存在:" + desc;
}

std::string ProtocolHandler::PortSendError(const std::string& desc)
{
    auto p = port(desc);
    return p ? p->SendError() : "端口不存在:" + desc;
}

bool ProtocolHandler::GetStatistics(const std::string& desc, tDevStat& out) const
{
    auto p = port(desc);
    return p && p->GetStatistics(out);
}

uint32_t ProtocolHandler::GetBrandWidth(const std::string& desc) const
{
    auto p = port(desc);
    return p ? p->GetBrandWidth() : 0;
}

std::string ProtocolHandler::GetPortName(const std::string& desc) const
{
    auto p = port(desc);
    return p ? p->GetPortName() : std::string();
}

std::shared_ptr<PortDevice> ProtocolHandler::GetLiveDevice(const std::string& desc) const
{
    auto p = port(desc);
    return p ? p->getLiveDev() : nullptr;
}

bool ProtocolHandler::GetPortFacts(const std::string& desc, tPortFacts& out) const
{
    auto p = port(desc);
    return p && p->GetPortFacts(out);
}

void ProtocolHandler::Shutdown()
{
    std::lock_guard<std::mutex> refresh(refresh_);
    shutdown_ = true;
    std::vector<std::shared_ptr<DevManager>> ports;
    {
        AutoLock g(listLock_);
        ports.swap(ports_);
    }
    // Detaching joins capture threads: not under the port-list lock.
    for (auto& p : ports) p->Detach();
    AutoLock g(listLock_);
    retired_.insert(retired_.end(), ports.begin(), ports.end());
}
