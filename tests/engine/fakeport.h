#pragma once
// A port device without a network: frames are delivered by hand (or by a thread
// of its own), sends are recorded.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/adapter.h"
#include "engine/devmanager.h"
#include "engine/packetlayer.h"

namespace enginetest {

class FakeDevice : public PortDevice {
public:
    explicit FakeDevice(std::string name) : name_(std::move(name)) {}
    ~FakeDevice() override { stopCapture(); }

    const std::string& name() const override { return name_; }
    bool open() override
    {
        ++opens;
        if (onOpen) onOpen();
        if (!openResult) return false;
        open_ = true;
        return true;
    }
    bool isOpen() const override { return open_; }
    void close() override
    {
        stopCapture();
        open_ = false;
    }
    bool startCapture(Callback cb) override
    {
        std::lock_guard<std::mutex> g(control_);
        if (!open_ || capturing_ || !startResult) return false;
        {
            std::lock_guard<std::mutex> c(cbMutex_);
            callback_ = std::move(cb);
        }
        capturing_ = true;
        stop_ = false;
        if (feed.size()) {
            thread_ = std::thread([this] {
                for (size_t i = 0; !stop_ && i < feedLimit; ++i) {
                    deliver(feed[i % feed.size()]);
                    if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        }
        return true;
    }
    void stopCapture() override
    {
        std::lock_guard<std::mutex> g(control_);
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ++stops;
        capturing_ = false;
    }
    bool isCapturing() const override { return capturing_; }
    bool send(const uint8_t* data, size_t length) override
    {
        if (!open_) {
            std::lock_guard<std::mutex> g(errorMutex_);
            error_ = name_ + "未打开";
            return false;
        }
        std::lock_guard<std::mutex> g(sentMutex_);
        sent.emplace_back(data, data + length);
        return sendResult;
    }
    std::string linkTypeName() const override { return open_ ? "EN10MB" : ""; }
    std::string linkTypeDescription() const override { return open_ ? "Ethernet" : ""; }
    std::string lastError() const override
    {
        std::lock_guard<std::mutex> g(errorMutex_);
        return error_;
    }

    // As when the interface is deleted: the capture loop ends with a reason, and
    // opening and sending fail until restore().
    void vanish(const std::string& why)
    {
        {
            std::lock_guard<std::mutex> g(errorMutex_);
            error_ = why;
        }
        openResult = false;
        sendResult = false;
        capturing_ = false;
        present_ = false;
    }
    void restore()
    {
        openResult = true;
        sendResult = true;
        present_ = true;
    }
    bool present() const override { return present_; }

    // As when the link goes down with the interface still there: set down (sends
    // fail, and opening it is refused) or without carrier (sends go nowhere).
    void setLinkDown(const std::string& why, bool sendsFail)
    {
        {
            std::lock_guard<std::mutex> g(errorMutex_);
            link_ = why;
            if (sendsFail) error_ = name_ + "发送失败: send: Network is down";
        }
        if (sendsFail) sendResult = false;
    }
    void setLinkUp()
    {
        {
            std::lock_guard<std::mutex> g(errorMutex_);
            link_.clear();
        }
        sendResult = true;
    }
    std::string linkDown() const override
    {
        std::lock_guard<std::mutex> g(errorMutex_);
        return link_;
    }

    // As the capture thread would: only while capturing.
    void deliver(const wire::RawPacket& raw)
    {
        if (!capturing_) return;
        std::lock_guard<std::mutex> c(cbMutex_);
        if (callback_) callback_(raw);
    }
    size_t sentCount()
    {
        std::lock_guard<std::mutex> g(sentMutex_);
        return sent.size();
    }

    std::function<void()> onOpen;  // runs as open() begins, as another thread might meanwhile
    std::atomic<bool> openResult{true}, startResult{true}, sendResult{true};
    std::atomic<int> opens{0}, stops{0};
    std::vector<wire::RawPacket> feed;  // frames a capture thread delivers in a loop
    size_t feedLimit = 0;
    std::vector<std::vector<uint8_t>> sent;

private:
    std::string name_;
    std::atomic<bool> open_{false}, capturing_{false}, stop_{false}, present_{true};
    std::mutex control_, cbMutex_, sentMutex_;
    mutable std::mutex errorMutex_;
    std::string error_ = "fake failure";
    std::string link_;  // why the link is down; empty while up
    Callback callback_;
    std::thread thread_;
};

// A port link that goes to one port manager, as the registry would.
class OnePortLink : public PortLink {
public:
    explicit OnePortLink(DevManager& p) : port(p) {}
    bool StartPort(const std::string&, PacketLayer* l) override { return port.Start(l); }
    std::string StartError(const std::string&) override { return port.startError(); }
    void StopPort(const std::string&, PacketLayer* l) override { port.Stop(l); }
    bool SendPacket(const std::string&, wire::Packet* p) override { return port.SendPacket(p); }
    std::string PortDownReason(const std::string&) override { return port.DownReason(); }
    std::string PortSendError(const std::string&) override { return port.SendError(); }
    DevManager& port;
};

// An inventory of Ethernet ports with the given names (and descriptions).
inline tAdapter fakeAdapter(const std::string& name, const std::string& desc, uint64_t index)
{
    tAdapter a;
    a.index = index;
    a.connected = true;
    a.name = name;
    a.friendlyName = name;
    a.description = desc;
    a.type = 1;
    a.macLength = 6;
    a.mac[0] = 2;
    a.mac[5] = uint8_t(index);
    a.mtu = 1500;
    a.currentAddress = "192.0.2." + std::to_string(index);
    a.currentMask = "255.255.255.0";
    return a;
}

}  // namespace enginetest
