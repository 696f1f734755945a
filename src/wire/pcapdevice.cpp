#include "wire/pcapdevice.h"

#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace wire {

namespace {

// What the operator reads when a port cannot capture or send (libpcap's own words follow).
namespace text {
const char kCannotOpen[] = "无法打开";
const char kCreateFailed[] = "pcap_create失败";
const char kNeedsRoot[] = " (抓包需要CAP_NET_RAW: 以root运行, 或给程序cap_net_raw,cap_net_admin权限)";
const char kNotInbound[] = "无法只抓取进入的帧: ";
const char kNoCallback[] = "没有抓包回调";
const char kRestartInCallback[] = "不能在抓包回调中重新开始抓包";
const char kNotOpen[] = "未打开";
const char kAlreadyCapturing[] = "已在抓包: ";
const char kNoThread[] = "无法启动抓包线程: ";
const char kCallbackFailed[] = "抓包回调失败";
const char kCaptureFailed[] = "抓包失败: ";
const char kNothingToSend[] = "没有要发送的数据";
const char kTooLong[] = "帧太长, 无法发送";
const char kSendFailed[] = "发送失败: ";
}  // namespace text

// The device whose capture loop runs on this thread, if any: lets stop/close
// called from inside the callback avoid waiting for themselves.
thread_local const PcapDevice* t_captureOwner = nullptr;

struct LoopContext {
    PcapDevice* device;
    const PcapDevice::Callback* callback;
    bool nano;
    int linkType;
    std::atomic<uint64_t>* counter;
};

std::string pcapText(pcap_t* p, int status)
{
    std::string text = p ? pcap_geterr(p) : "";
    if (text.empty())
        text = pcap_statustostr(status);
    return text;
}

}  // namespace

bool PcapDevice::isPseudoDevice(const std::string& name)
{
    static const char* const exact[] = {"any", "lo", "nflog", "nfqueue"};
    static const char* const prefixes[] = {"usbmon", "dbus", "bluetooth"};
    for (const char* e : exact)
        if (name == e)
            return true;
    for (const char* p : prefixes)
        if (name.compare(0, std::strlen(p), p) == 0)
            return true;
    return false;
}

std::vector<PcapDeviceInfo> PcapDevice::list(std::string* error)
{
    std::vector<PcapDeviceInfo> out;
    char err[PCAP_ERRBUF_SIZE] = {0};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, err) != 0) {
        if (error)
            *error = err[0] ? err : "cannot list capture devices";
        return out;
    }
    for (pcap_if_t* d = all; d; d = d->next) {
        if (!d->name || isPseudoDevice(d->name) || (d->flags & PCAP_IF_LOOPBACK))
            continue;
        PcapDeviceInfo info;
        info.name = d->name;
        info.description = (d->description && *d->description) ? d->description : d->name;
        info.loopback = false;
        info.up = (d->flags & PCAP_IF_UP) != 0;
        info.running = (d->flags & PCAP_IF_RUNNING) != 0;
        for (pcap_addr_t* a = d->addresses; a; a = a->next) {
            if (!a->addr || a->addr->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {0};
            const auto* sin = reinterpret_cast<const sockaddr_in*>(a->addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
                info.ipv4Addresses.emplace_back(text);
        }
        out.push_back(std::move(info));
    }
    pcap_freealldevs(all);
    if (error)
        error->clear();
    return out;
}

PcapDevice::PcapDevice(std::string name) : name_(std::move(name)) {}

PcapDevice::~PcapDevice() { close(); }

void PcapDevice::setError(std::string text) const
{
    std::lock_guard<std::mutex> g(errorMutex_);
    error_ = std::move(text);
}

std::string PcapDevice::lastError() const
{
    std::lock_guard<std::mutex> g(errorMutex_);
    return error_;
}

int PcapDevice::snapLengthForMtu(int mtu)
{
    if (mtu < 68 || mtu > 65535)
        return kSnapLength;
    // Many drivers take a full standard frame whatever smaller MTU is set.
    return std::max(mtu, 1500) + kEthernetOverhead;
}

namespace {

// No frame longer than an Ethernet port's MTU reaches a packet socket (offloaded TCP
// aside, which nothing here takes apart), so the ring's slots are sized to it: a
// 9000-byte slot took a 16 KB block of the ring for every frame, and each new frame
// touched a fresh page.
int snapLengthOf(const std::string& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ)
        return PcapDevice::kSnapLength;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return PcapDevice::kSnapLength;
    ifreq req{};
    std::memcpy(req.ifr_name, name.c_str(), name.size());
    int snap = PcapDevice::kSnapLength;
    if (::ioctl(fd, SIOCGIFHWADDR, &req) == 0 && req.ifr_hwaddr.sa_family == ARPHRD_ETHER &&
        ::ioctl(fd, SIOCGIFMTU, &req) == 0)
        snap = PcapDevice::snapLengthForMtu(req.ifr_mtu);
    ::close(fd);
    return snap;
}

}  // namespace

bool PcapDevice::open()
{
    std::lock_guard<std::mutex> control(controlMutex_);
    {
        std::lock_guard<std::mutex> g(handleMutex_);
        if (handle_)
            return true;
    }
    char err[PCAP_ERRBUF_SIZE] = {0};
    pcap_t* p = pcap_create(name_.c_str(), err);
    if (!p) {
        setError(text::kCannotOpen + name_ + ": " + (err[0] ? err : text::kCreateFailed));
        return false;
    }
    pcap_set_snaplen(p, snapLengthOf(name_));
    pcap_set_promisc(p, 1);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, kBufferBytes);
    // A negative timeout would turn the Linux capture loop into a busy spin.
    pcap_set_timeout(p, kReadTimeoutMs);
    // Nanosecond stamps where the kernel offers them; microseconds otherwise.
    pcap_set_tstamp_precision(p, PCAP_TSTAMP_PRECISION_NANO);

    int rc = pcap_activate(p);
    if (rc < 0) {
        std::string why = text::kCannotOpen + name_ + ": " + pcapText(p, rc);
        if (rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_PROMISC_PERM_DENIED)
            why += text::kNeedsRoot;
        pcap_close(p);
        setError(std::move(why));
        return false;
    }
    if (pcap_setdirection(p, PCAP_D_IN) != 0) {
        std::string why = name_ + text::kNotInbound + pcapText(p, PCAP_ERROR);
        pcap_close(p);
        setError(std::move(why));
        return false;
    }
    std::lock_guard<std::mutex> g(handleMutex_);
    handle_ = p;
    precisionNano_ = pcap_get_tstamp_precision(p) == PCAP_TSTAMP_PRECISION_NANO;
    captured_ = 0;
    return true;
}

bool PcapDevice::isOpen() const
{
    std::lock_guard<std::mutex> g(handleMutex_);
    return handle_ != nullptr;
}

void PcapDevice::close()
{
    if (t_captureOwner == this) {
        // Cannot free the handle under the running loop: end the loop only.
        stopCapture();
        return;
    }
    std::lock_guard<std::mutex> control(controlMutex_);
    joinCaptureThread();
    std::lock_guard<std::mutex> g(handleMutex_);
    if (handle_) {
        pcap_close(handle_);
        handle_ = nullptr;
    }
}

void PcapDevice::joinCaptureThread()
{
    if (!thread_.joinable())
        return;
    stopRequested_ = true;
    {
        std::lock_guard<std::mutex> g(handleMutex_);
        if (handle_)
            pcap_breakloop(handle_);
    }
    // No lock the callback may take is held here (only the control lock).
    thread_.join();
    capturing_ = false;
}

bool PcapDevice::startCapture(Callback callback)
{
    if (!callback) {
        setError(text::kNoCallback);
        return false;
    }
    if (t_captureOwner == this) {
        setError(text::kRestartInCallback);
        return false;
    }
    std::lock_guard<std::mutex> control(controlMutex_);
    pcap_t* p = nullptr;
    {
        std::lock_guard<std::mutex> g(handleMutex_);
        p = handle_;
    }
    if (!p) {
        setError(name_ + text::kNotOpen);
        return false;
    }
    if (thread_.joinable()) {
        if (capturing_ && !stopRequested_) {
            setError(text::kAlreadyCapturing + name_);
            return false;
        }
        joinCaptureThread();  // a loop that ended on its own or by a callback's stop
    }
    stopRequested_ = false;
    capturing_ = true;
    try {
        thread_ = std::thread(&PcapDevice::captureLoop, this, p, std::move(callback));
    } catch (const std::system_error& e) {
        capturing_ = false;
        setError(text::kNoThread + std::string(e.what()));
        return false;
    }
    return true;
}

void PcapDevice::stopCapture()
{
    if (t_captureOwner == this) {
        stopRequested_ = true;
        std::lock_guard<std::mutex> g(handleMutex_);
        if (handle_)
            pcap_breakloop(handle_);
        return;
    }
    std::lock_guard<std::mutex> control(controlMutex_);
    joinCaptureThread();
}

bool PcapDevice::isCapturing() const { return capturing_ && !stopRequested_; }

void PcapDevice::onPacket(unsigned char* user, const pcap_pkthdr* header, const unsigned char* bytes)
{
    auto* ctx = reinterpret_cast<LoopContext*>(user);
    timespec ts{};
    ts.tv_sec = header->ts.tv_sec;
    ts.tv_nsec = ctx->nano ? header->ts.tv_usec : header->ts.tv_usec * 1000L;
    RawPacket packet(bytes, header->caplen, ts, ctx->linkType);
    packet.setFrameLength(header->len);
    ctx->counter->fetch_add(1);
    try {
        (*ctx->callback)(packet);
    } catch (const std::exception& e) {
        // An exception must not unwind through libpcap.
        ctx->device->setError(text::kCallbackFailed + std::string(": ") + e.what());
    } catch (...) {
        ctx->device->setError(text::kCallbackFailed);
    }
}

void PcapDevice::captureLoop(pcap* p, Callback callback)
{
    t_captureOwner = this;
    LoopContext ctx{this, &callback, false, DLT_EN10MB, &captured_};
    {
        std::lock_guard<std::mutex> g(handleMutex_);
        ctx.nano = precisionNano_ != 0;
        ctx.linkType = pcap_datalink(p);
    }
    while (!stopRequested_) {
        int rc = pcap_dispatch(p, -1, &PcapDevice::onPacket, reinterpret_cast<unsigned char*>(&ctx));
        if (rc < 0 && rc != PCAP_ERROR_BREAK) {
            // The interface went away or down: the loop ends and says why.
            std::lock_guard<std::mutex> g(handleMutex_);
            setError(name_ + text::kCaptureFailed + pcapText(p, rc));
            break;
        }
        // PCAP_ERROR_BREAK: the flag decides; a stale break from an earlier stop is ignored.
    }
    capturing_ = false;
    t_captureOwner = nullptr;
}

bool PcapDevice::send(const uint8_t* data, size_t length)
{
    if (!data || length == 0) {
        setError(text::kNothingToSend);
        return false;
    }
    if (length > static_cast<size_t>(INT32_MAX)) {
        setError(text::kTooLong);
        return false;
    }
    std::lock_guard<std::mutex> g(handleMutex_);
    if (!handle_) {
        setError(name_ + text::kNotOpen);
        return false;
    }
    if (pcap_sendpacket(handle_, data, static_cast<int>(length)) != 0) {
        setError(name_ + text::kSendFailed + pcapText(handle_, PCAP_ERROR));
        return false;
    }
    return true;
}

int PcapDevice::linkType() const
{
    std::lock_guard<std::mutex> g(handleMutex_);
    return handle_ ? pcap_datalink(handle_) : -1;
}

std::string PcapDevice::linkTypeName() const
{
    int dlt = linkType();
    const char* s = dlt < 0 ? nullptr : pcap_datalink_val_to_name(dlt);
    return s ? s : "";
}

std::string PcapDevice::linkTypeDescription() const
{
    int dlt = linkType();
    const char* s = dlt < 0 ? nullptr : pcap_datalink_val_to_description(dlt);
    return s ? s : "";
}

}  // namespace wire
