#include "engine/devmanager.h"

#include <net/if.h>

#include <algorithm>
#include <ctime>

#include "engine/packetlayer.h"
#include "platform/netif.h"
#include "utils/errcode.h"
#include "utils/log.h"
#include "wire/pcapdevice.h"
#include "wire/pcapfile.h"

namespace {
utils::Logger logger("DevManager");

std::string goneText(const std::string& name)
{
    return "网卡" + name + "已不存在";
}
}

DevManager::DevManager(std::shared_ptr<PortDevice> device, bool startTimer)
    : device_(std::move(device)), timer_("DevManager", this)
{
    if (device_) lookUpAdapter(device_->name());
    if (startTimer) timer_.Start(kPeriodMs, kPeriodic);
}

DevManager::~DevManager()
{
    timer_.Stop();
    Detach();
    timer_.Stop();
}

Adapter* DevManager::adapters() const
{
    std::lock_guard<std::mutex> g(adapterMutex_);
    return adapterSource_ ? adapterSource_ : Adapter::instance();
}

void DevManager::setAdapterSource(Adapter* source)
{
    {
        std::lock_guard<std::mutex> g(adapterMutex_);
        adapterSource_ = source;
    }
    if (auto dev = device()) lookUpAdapter(dev->name());
}

void DevManager::lookUpAdapter(const std::string& name)
{
    Adapter* source = adapters();
    tAdapter record;
    if (!source->GetAdapter(record, name)) record.name = name;
    std::string key = source->Descript(name);
    if (!isSafeKey(key)) key = isSafeKey(name) ? name : std::string();
    std::lock_guard<std::mutex> g(adapterMutex_);
    adapter_ = record;
    key_ = key;
}

std::shared_ptr<PortDevice> DevManager::device() const
{
    std::lock_guard<std::mutex> g(deviceMutex_);
    return device_;
}

std::shared_ptr<PortDevice> DevManager::getLiveDev() const
{
    return device();
}

bool DevManager::IsAttached() const
{
    return device() != nullptr;
}

bool DevManager::IsValid() const
{
    auto dev = device();
    return dev && adapters()->IsValid(dev->name());
}

bool DevManager::IsStart() const
{
    AutoLock g(layerLock_);
    return capturing_ && !down_;
}

bool DevManager::IsDown() const
{
    return down_;
}

std::string DevManager::DownReason() const
{
    std::lock_guard<std::mutex> g(downMutex_);
    return down_ ? downReason_ : std::string();
}

std::string DevManager::SendError() const
{
    std::lock_guard<std::mutex> g(downMutex_);
    return down_ ? downReason_ : sendError_;
}

bool DevManager::InUse() const
{
    AutoLock g(layerLock_);
    return capturing_ || !layers_.empty();
}

void DevManager::markDown(const std::string& reason)
{
    const std::string name = GetPortName();
    {
        std::lock_guard<std::mutex> g(downMutex_);
        if (down_) return;
        downReason_ = reason.empty() ? "网卡" + name + "上的抓包已结束" : reason;
        down_ = true;
    }
    // The operator sees why in the log dock, once: the users' rows fail with it.
    LOG_WARN_UI(logger) << "端口" << GetPortDescriptor() << "(" << name << ")已断开: " << DownReason();
}

void DevManager::clearDown()
{
    {
        std::lock_guard<std::mutex> g(downMutex_);
        if (!down_) return;
        down_ = false;
        downReason_.clear();
        sendError_.clear();
    }
    const std::string text = "端口" + GetPortDescriptor() + "(" + GetPortName() + ")已恢复";
    LOG_INFO(logger) << text;
    // A row in the log dock below the line that said it went down, not only a
    // status line that the next message replaces.
    ErrCode::setErr(ErrCode::kToUi | ErrCode::kKeep | utils::Log::kInfo, logger.name(), text);
}

std::string DevManager::linkProblem(const PortDevice& dev)
{
    return dev.present() ? dev.linkDown() : goneText(dev.name());
}

void DevManager::settle(const PortDevice& dev)
{
    const std::string why = linkProblem(dev);
    if (why.empty())
        clearDown();
    else
        markDown(why);
}

void DevManager::MarkGone()
{
    markDown(goneText(GetPortName()));
}

bool DevManager::openAndCapture(const std::shared_ptr<PortDevice>& dev, std::string& why)
{
    if (!dev->isOpen() && !dev->open()) {
        why = dev->lastError();
        return false;
    }
    if (!dev->startCapture([this](const wire::RawPacket& raw) { onCapture(raw); })) {
        why = dev->lastError();
        dev->close();
        return false;
    }
    return true;
}

void DevManager::checkLink()
{
    auto dev = device();
    if (!dev) return;
    {
        AutoLock g(layerLock_);
        if (!capturing_) return;
    }
    if (!down_) {
        const std::string why = linkProblem(*dev);
        if (why.empty() && dev->isCapturing()) return;
        markDown(why.empty() ? dev->lastError() : why);
    }
    // Back only once the link carries frames again; until then nothing is tried.
    if (!linkProblem(*dev).empty()) return;
    std::lock_guard<std::mutex> c(control_);
    {
        AutoLock g(layerLock_);
        if (!capturing_) return;  // stopped meanwhile
    }
    if (device() != dev) return;  // re-attached meanwhile
    // The old handle is bound to the vanished interface: start from a new one.
    dev->stopCapture();
    dev->close();
    std::string why;
    if (!openAndCapture(dev, why)) return;  // still gone; quietly try again next period
    lookUpAdapter(dev->name());
    resetStats();
    settle(*dev);
}

bool DevManager::Attach(std::shared_ptr<PortDevice> dev)
{
    if (!dev) return false;
    std::string mine;
    {
        std::lock_guard<std::mutex> g(adapterMutex_);
        mine = adapter_.name;
    }
    if (mine.empty() || dev->name() != mine) return false;
    {
        std::lock_guard<std::mutex> c(control_);
        bool wanted;
        {
            AutoLock g(layerLock_);
            wanted = capturing_;
        }
        // Users of a running port send on whatever device it holds: a new one is
        // opened before they see it, or their sends would fail on it and mark the
        // port down while it is fine.
        std::string why;
        bool opened = true;
        if (wanted && device() != dev && !dev->isOpen() && !dev->open()) {
            opened = false;
            why = dev->lastError();
        }
        std::shared_ptr<PortDevice> old;
        {
            std::lock_guard<std::mutex> g(deviceMutex_);
            old = device_;
            device_ = dev;
        }
        // The capture callback takes the layer lock and sends: no lock of ours but
        // the control lock is held while the old capture is joined.
        if (old && old != dev) {
            old->stopCapture();
            old->close();
        }
        lookUpAdapter(mine);
        if (wanted) {
            if (old == dev) dev->stopCapture();
            if (opened && openAndCapture(dev, why)) {
                resetStats();
                settle(*dev);
            } else {
                const std::string link = linkProblem(*dev);
                markDown(link.empty() ? why : link);
            }
        }
    }
    timer_.Start(kPeriodMs, kPeriodic);
    return true;
}

void DevManager::Detach()
{
    timer_.Stop();
    std::lock_guard<std::mutex> c(control_);
    std::shared_ptr<PortDevice> old;
    {
        AutoLock g(layerLock_);
        capturing_ = false;
        layers_.clear();
    }
    {
        std::lock_guard<std::mutex> g(deviceMutex_);
        old.swap(device_);
    }
    {
        std::lock_guard<std::mutex> g(downMutex_);
        down_ = false;
        downReason_.clear();
        sendError_.clear();
    }
    // The capture callback takes the layer lock: stop and join with no lock of ours held.
    if (old) {
        old->stopCapture();
        old->close();
    }
    resetStats();
}

void DevManager::resetStats()
{
    AutoLock g(statsLock_);
    lastIn_ = lastOut_ = kNoSample;
    samples_.clear();
}

bool DevManager::Start(PacketLayer* layer)
{
    std::lock_guard<std::mutex> c(control_);
    {
        AutoLock g(layerLock_);
        if (layer && std::find(layers_.begin(), layers_.end(), layer) == layers_.end())
            layers_.push_back(layer);
    }
    auto dev = device();
    if (!dev) {
        startError_ = "端口没有抓包设备";
        return false;
    }
    if (!dev->isOpen() && !dev->open()) {
        const std::string link = linkProblem(*dev);
        if (!link.empty()) {
            // A link that is down (set down, deleted) cannot be opened: the port waits
            // for it, down, as if it had gone down under its users, and the timer
            // opens it once the link is back.
            {
                AutoLock g(layerLock_);
                capturing_ = true;
            }
            startError_.clear();
            markDown(link);
            return true;
        }
        startError_ = "端口打开失败," + dev->lastError();
        LOG_ERROR(logger) << "端口" << GetPortDescriptor() << "打开失败," << dev->lastError();
        return false;
    }
    bool already;
    {
        AutoLock g(layerLock_);
        already = capturing_;
    }
    if (!already) {
        const bool ok = dev->startCapture([this](const wire::RawPacket& raw) { onCapture(raw); });
        {
            AutoLock g(layerLock_);
            capturing_ = ok;
        }
        if (!ok) {
            startError_ = "端口抓包启动失败," + dev->lastError();
            LOG_ERROR(logger) << "端口" << GetPortDescriptor() << "抓包启动失败," << dev->lastError();
            return false;
        }
        startError_.clear();
        LOG_INFO(logger) << "端口" << GetPortDescriptor() << "开始抓包";
    }
    // Open, yet the link may carry nothing (no carrier, set down under the open handle).
    if (!down_) {
        const std::string link = linkProblem(*dev);
        if (!link.empty()) markDown(link);
    }
    return true;
}

std::string DevManager::startError() const
{
    std::lock_guard<std::mutex> c(control_);
    return startError_;
}

void DevManager::Stop(PacketLayer* layer)
{
    std::lock_guard<std::mutex> c(control_);
    bool stopNow = false;
    {
        AutoLock g(layerLock_);
        auto it = std::find(layers_.begin(), layers_.end(), layer);
        if (it != layers_.end()) layers_.erase(it);
        stopNow = capturing_ && layers_.empty();
        if (stopNow) capturing_ = false;
    }
    if (!stopNow) return;
    // Join the capture thread only after the layer lock is released.
    if (auto dev = device()) {
        dev->stopCapture();
        // A down port's handle is bound to the old interface: the next start opens anew.
        if (down_) dev->close();
    }
    {
        std::lock_guard<std::mutex> g(downMutex_);
        down_ = false;
        downReason_.clear();
    }
    LOG_INFO(logger) << "端口" << GetPortDescriptor() << "已停止";
}

std::vector<PacketLayer*> DevManager::attachedLayers() const
{
    AutoLock g(layerLock_);
    return layers_;
}

void DevManager::onCapture(const wire::RawPacket& raw)
{
    if (IsTestSet()) return;  // replay mode ignores live traffic
    wire::Packet packet(raw);
    RecvPacket(packet);
}

void DevManager::RecvPacket(wire::Packet& packet)
{
    AutoLock g(layerLock_);
    for (PacketLayer* layer : layers_)
        if (layer->isRunning()) layer->Parse(packet);
}

bool DevManager::SendPacket(const wire::Packet* packet)
{
    if (IsTestSet()) return true;
    auto dev = device();
    if (!dev || !packet) return false;
    if (down_) return false;  // the reason was logged once when the port went down
    if (!dev->send(packet->data(), packet->size())) {
        {
            std::lock_guard<std::mutex> g(downMutex_);
            sendError_ = dev->lastError();
        }
        bool wanted;
        {
            AutoLock g(layerLock_);
            wanted = capturing_;
        }
        // A send that fails because the link is down (the interface set down or
        // gone, whose capture ends too, maybe a moment later) takes the port down.
        if (wanted) {
            const std::string link = linkProblem(*dev);
            if (!link.empty())
                markDown(link);
            else if (!dev->isCapturing())
                markDown(dev->lastError());
        }
        return false;
    }
    return true;
}

bool DevManager::AddTestPacket(const std::string& file)
{
    wire::PcapFileReader reader;
    if (!reader.open(file)) {
        LOG_ERROR(logger) << "Pcap 读写无法打开";
        return false;
    }
    std::vector<wire::Packet> loaded;
    wire::RawPacket raw;
    while (reader.next(raw)) loaded.emplace_back(raw);
    if (!reader.error().empty()) LOG_WARN(logger) << file << ": " << reader.error();
    AutoLock g(replayLock_);
    auto merged = std::make_shared<std::vector<wire::Packet>>();
    if (replay_) *merged = *replay_;
    for (auto& p : loaded) merged->push_back(std::move(p));
    replay_ = std::move(merged);
    replaying_ = !replay_->empty();
    return true;
}

void DevManager::ClearTestPacket()
{
    AutoLock g(replayLock_);
    replay_.reset();
    replaying_ = false;
}

bool DevManager::IsTestSet() const
{
    return replaying_;
}

void DevManager::setCounterReader(CounterReader reader)
{
    AutoLock g(statsLock_);
    counterReader_ = std::move(reader);
}

bool DevManager::readCounters(uint64_t& in, uint64_t& out)
{
    if (counterReader_) return counterReader_(in, out);
    uint64_t index;
    {
        std::lock_guard<std::mutex> g(adapterMutex_);
        index = adapter_.index;
    }
    if (index == 0) return false;
    unsigned long long i = 0, o = 0;
    if (!adapters()->GetStatisticOfSysNetworkFlow(index, i, o)) return false;
    in = i;
    out = o;
    return true;
}

void DevManager::RunTimer()
{
    checkLink();

    std::shared_ptr<const std::vector<wire::Packet>> replay;
    {
        AutoLock g(replayLock_);
        replay = replay_;
    }
    if (replay) {
        for (const wire::Packet& p : *replay) {
            wire::Packet copy(p);
            RecvPacket(copy);
        }
    }

    AutoLock g(statsLock_);
    uint64_t in = 0, out = 0;
    if (!readCounters(in, out)) {
        // No reading: no sample, and the next good reading primes again.
        lastIn_ = lastOut_ = kNoSample;
        return;
    }
    if (lastIn_ == kNoSample || lastOut_ == kNoSample || in < lastIn_ || out < lastOut_) {
        // First reading, or the counters went back (reset or wrapped): prime only.
        lastIn_ = in;
        lastOut_ = out;
        return;
    }
    PcapStats s;
    s.inOctets = in - lastIn_;
    s.outOctets = out - lastOut_;
    s.time = uint64_t(std::time(nullptr));
    lastIn_ = in;
    lastOut_ = out;
    samples_.push_back(s);
    while (samples_.size() > kMaxSamples) samples_.erase(samples_.begin());
}

std::vector<PcapStats> DevManager::GetStats() const
{
    AutoLock g(statsLock_);
    return samples_;
}

bool DevManager::GetStatistics(tDevStat& out) const
{
    if (!IsAttached()) return false;
    uint64_t index;
    {
        std::lock_guard<std::mutex> g(adapterMutex_);
        index = adapter_.index;
    }
    return adapters()->GetStatistic(index, out);
}

uint32_t DevManager::GetBrandWidth() const
{
    if (!IsAttached()) return 0;
    uint64_t index;
    {
        std::lock_guard<std::mutex> g(adapterMutex_);
        index = adapter_.index;
    }
    int mbps = 0;
    if (!adapters()->GetNetworkBandwithByMidTable(index, mbps) || mbps < 0) return 0;
    return uint32_t(mbps);
}

std::string DevManager::GetLinkType() const
{
    auto dev = device();
    if (!dev) return std::string();
    const std::string name = dev->linkTypeName();
    if (!name.empty()) return name + " (" + dev->linkTypeDescription() + ")";
    // Not opened yet: an Ethernet interface always captures as Ethernet.
    std::lock_guard<std::mutex> g(adapterMutex_);
    return adapter_.type == 1 ? "EN10MB (Ethernet)" : std::string();
}

std::string DevManager::GetPortName() const
{
    auto dev = device();
    return dev ? dev->name() : std::string();
}

bool DevManager::isSafeKey(const std::string& text)
{
    if (text.empty() || text == "." || text == ".." || text.size() > 255) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

bool DevManager::HasDescriptor(const std::string& desc) const
{
    if (desc.empty()) return false;
    {
        std::lock_guard<std::mutex> g(deviceMutex_);
        if (!device_) return false;
    }
    std::lock_guard<std::mutex> g(adapterMutex_);
    return key_ == desc;
}

std::string DevManager::GetPortDescriptor() const
{
    if (!IsAttached()) return std::string();
    std::lock_guard<std::mutex> g(adapterMutex_);
    return key_;
}

bool DevManager::GetPortFacts(tPortFacts& out) const
{
    const std::string desc = GetPortDescriptor();
    if (desc.empty()) return false;
    return adapters()->PortFacts(desc, out);
}

namespace {
class PcapPortDevice : public PortDevice {
public:
    explicit PcapPortDevice(const std::string& name) : dev_(name) {}
    const std::string& name() const override { return dev_.name(); }
    bool open() override { return dev_.open(); }
    bool isOpen() const override { return dev_.isOpen(); }
    void close() override { dev_.close(); }
    bool startCapture(Callback callback) override { return dev_.startCapture(std::move(callback)); }
    void stopCapture() override { dev_.stopCapture(); }
    bool isCapturing() const override { return dev_.isCapturing(); }
    bool send(const uint8_t* data, size_t length) override { return dev_.send(data, length); }
    std::string linkTypeName() const override { return dev_.linkTypeName(); }
    std::string linkTypeDescription() const override { return dev_.linkTypeDescription(); }
    std::string lastError() const override { return dev_.lastError(); }
    bool present() const override { return ::if_nametoindex(dev_.name().c_str()) != 0; }
    std::string linkDown() const override
    {
        const std::optional<unsigned> flags = platform::readInterfaceFlags(dev_.name());
        if (!flags) return std::string();
        if (!(*flags & IFF_UP)) return "网卡" + dev_.name() + "已被关闭(down)";
        if (!(*flags & platform::kIffLowerUp)) return "网卡" + dev_.name() + "无载波(网线已断开或对端已关闭)";
        return std::string();
    }

private:
    wire::PcapDevice dev_;
};
}  // namespace

std::shared_ptr<PortDevice> makePcapPortDevice(const std::string& name)
{
    return std::make_shared<PcapPortDevice>(name);
}
