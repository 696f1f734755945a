#pragma once
// A small protocol for the engine's tests and benchmarks: users send one UDP
// request each and accept a UDP reply whose payload is "rep <id>" (or "rep *"
// for everybody); "hold <id>" is accepted without ending the attempt; other
// payloads are refused at the top layer. A fake port records what is sent.

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/packetlayer.h"
#include "engine/pktuser.h"
#include "engine/useabstract.h"
#include "platform/clock.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"

namespace enginetest {

// Ethernet + IPv4 template; user i gets MAC 02:00:00:00:01:(i+1) and 192.0.2.(10+i),
// talking to 02:00:00:00:00:fe at 192.0.2.254.
inline std::shared_ptr<DataSetLayer> makeTemplate()
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:00:00:00:01:01", 1, 10000);
    eth->dst = tMacAddr("02:00:00:00:00:fe", 0, 1);
    auto* ip = new tIPv4Set();
    ip->src = tIpAddr("192.0.2.10", 1, 200);
    ip->dst = tIpAddr("192.0.2.254", 0, 1);
    chain->appendLayer(eth);
    chain->appendLayer(ip);
    return chain;
}

class TestUser : public PktUser {
public:
    static constexpr size_t kImageSize = PktUser::kImageSize + 4;
    uint32_t token = 0;         // the emulation's own field, stored at 254
    size_t seenHistory = 0;     // what the scratch copy saw of the packet history

    TestUser() = default;
    TestUser(const TestUser&) = default;
    std::string TypeStr() const override { return "test"; }
    void copyOther(const PktUser* from) override
    {
        if (auto* t = dynamic_cast<const TestUser*>(from)) token = t->token;
    }
    uint64_t struct_size() const override { return kImageSize; }

protected:
    void writeOther(std::vector<uint8_t>& image) const override
    {
        for (int i = 0; i < 4; ++i) image[PktUser::kImageSize + i] = uint8_t(token >> (8 * i));
    }
    bool readOther(const uint8_t* data, size_t size) override
    {
        if (size < kImageSize) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(data[PktUser::kImageSize + i]) << (8 * i);
        token = v;
        return true;
    }
};

struct TestOptions {
    bool checkMac = true;    // attribute 5 isCheck
    bool learnMac = true;    // attribute 5 isDstSet
    bool checkIp = false;    // attribute 6 isCheck
    bool learnIp = true;     // attribute 6 isDstSet
    uint16_t waitReply = 1;
};

class TestLayer : public PacketLayer {
public:
    static constexpr int kProto = 8;
    TestOptions options;
    std::atomic<int> parsedCopies{0};
    size_t lastSeenHistory = 999;

    TestLayer() : PacketLayer(kProto) {}
    // The timer calls back into this class: stop it before this part goes.
    ~TestLayer() override { Stop(); }

    using PacketLayer::GetInitUser;
    using PacketLayer::ParseUser;
    using PacketLayer::failReasonId;

protected:
    PktUser* GetInitUser(PktUser* from) override
    {
        if (!from) return new TestUser();
        return new TestUser(*static_cast<TestUser*>(from));
    }
    void CopyUser(PktUser* to, PktUser* from) override { to->copyState(from); }
    bool SetPktUser(PktUser* user, int index, const tDataSet* layer) override
    {
        bool ok = PacketLayer::SetPktUser(user, index, layer);
        user->addAttr(5, options.checkMac, options.learnMac);
        user->addAttr(6, options.checkIp, options.learnIp);
        user->wait_reply = options.waitReply;
        static_cast<TestUser*>(user)->token = 1000 + uint32_t(index);
        return ok;
    }
    wire::Packet* UpdatePacket(PktUser* user) override
    {
        auto* p = new wire::Packet();
        p->emplaceLayer<wire::EthLayer>(wire::MacAddress(user->own_mac),
                                        wire::MacAddress(user->peer_mac), 0x0800);
        auto* ip = p->emplaceLayer<wire::IPv4Layer>(wire::IPv4Address(), wire::IPv4Address());
        std::memcpy(ip->data() + 12, &user->own_ip, 4);
        std::memcpy(ip->data() + 16, &user->peer_ip, 4);
        ip->setTtl(64);
        p->emplaceLayer<wire::UdpLayer>(uint16_t(40000 + user->id), 7);
        p->emplaceLayer<wire::PayloadLayer>("req " + std::to_string(user->id));
        p->computeCalculateFields();
        return p;
    }
    bool ParseUser(PktUser* user, wire::Layer* layer) override
    {
        if (layer->protocol() != wire::ProtocolType::Payload) return PacketLayer::ParseUser(user, layer);
        ++parsedCopies;
        lastSeenHistory = user->history().size() + user->pending().size();
        std::string text(reinterpret_cast<const char*>(layer->data()), layer->dataLen());
        // "hold <id>": accepted, the attempt goes on (the user keeps waiting).
        if (text == "hold " + std::to_string(user->id)) return true;
        if (text != "rep *" && text != "rep " + std::to_string(user->id)) return false;
        UpdateSuccedUser(user, true);
        return true;
    }
};

// A user that resolves its peer through a bridge project first.
class BridgedUser : public TestUser {
public:
    std::atomic<int> bridgeDone{0};
    BridgedUser() = default;
    BridgedUser(const BridgedUser& o) : TestUser(o) {}
    void DoneBrigeUser(PktUser* other, bool ok) override
    {
        if (!ok) return;
        std::memcpy(peer_mac, other->peer_mac, 6);
        state = PS_BRIGE_FINISH;
        ++bridgeDone;
    }
};

// The bridge project: a one-user packer of the test protocol on the same port.
class FakeBridgeProject : public BridgeProject {
public:
    FakeBridgeProject(PortLink* link, std::shared_ptr<DataSetLayer> chain) : chain_(std::move(chain))
    {
        packer_ = std::make_shared<TestLayer>();
        packer_->setPortLink(link);
    }
    std::shared_ptr<ProtoAbstract> bridgePacker() const override { return packer_; }
    std::shared_ptr<DataSetLayer> bridgeLayer() const override { return chain_; }
    void prepareBridge() override { ++prepared; }
    std::shared_ptr<TestLayer> packer_;
    std::shared_ptr<DataSetLayer> chain_;
    int prepared = 0;
};

class BridgedLayer : public TestLayer {
public:
    PortLink* bridgeLink = nullptr;
    std::vector<FakeBridgeProject*> projects;
    ~BridgedLayer() override { Stop(); }

protected:
    PktUser* GetInitUser(PktUser* from) override
    {
        if (!from) return new BridgedUser();
        return new BridgedUser(*static_cast<BridgedUser*>(from));
    }
    bool SetPktUser(PktUser* user, int index, const tDataSet* layer) override
    {
        bool ok = TestLayer::SetPktUser(user, index, layer);
        user->state = PS_BRIGE_INIT;
        return ok;
    }
    BridgeProject* AddBridge(PktUser*, const tPortSet&) override
    {
        auto* p = new FakeBridgeProject(bridgeLink, makeTemplate());
        projects.push_back(p);
        return p;
    }
};

// The port seam: records every packet, answers with `result`.
class FakePort : public PortLink {
public:
    std::atomic<bool> result{true};
    std::function<void(const wire::Packet&)> onSend;

    std::atomic<bool> portOpen{true};  // what a start finds
    bool StartPort(const std::string&, PacketLayer*) override
    {
        ++started;
        return portOpen.load();
    }
    std::string StartError(const std::string& desc) override { return "fake port " + desc + " closed"; }
    void StopPort(const std::string&, PacketLayer*) override { ++stopped; }
    bool SendPacket(const std::string&, wire::Packet* packet) override
    {
        {
            std::lock_guard<std::mutex> g(mutex_);
            sent_.push_back(*packet);
        }
        if (onSend) onSend(*packet);
        return result.load();
    }
    size_t sentCount()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return sent_.size();
    }
    std::vector<wire::Packet> sent()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return sent_;
    }
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};

private:
    std::mutex mutex_;
    std::vector<wire::Packet> sent_;
};

// Counts what the engine reports.
class Observer : public UserAbstract {
public:
    void Notify(int act, int index, void*) override
    {
        std::lock_guard<std::mutex> g(mutex);
        events.emplace_back(act, index);
    }
    void Clear() override {}
    void Bind(const std::shared_ptr<ProtoAbstract>&) override {}
    int count(int act, int index = -1)
    {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (auto& e : events)
            if (e.first == act && (index < 0 || e.second == index)) ++n;
        return n;
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> events;
};

inline tDevSet makeDev(int users, int online, int loop, int maxTime = 3, int timeout = 3000)
{
    tDevSet d;
    d.user_count = users;
    d.couser_count = online;
    d.usloop = loop;
    d.max_time = maxTime;
    d.timeout = timeout;
    // Ticks are driven by hand: the timer itself must not fire during a test.
    d.send_inval = 3600 * 1000;
    return d;
}

// A reply from the peer to a user's MAC (or broadcast) with the given payload.
inline wire::Packet makeReply(const uint8_t* dstMac, const std::string& payload,
                              const char* dstIp = "192.0.2.10")
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:fe"), wire::MacAddress(dstMac), 0x0800);
    p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("192.0.2.254"), wire::IPv4Address(dstIp));
    p.emplaceLayer<wire::UdpLayer>(7, 40000);
    p.emplaceLayer<wire::PayloadLayer>(payload);
    p.computeCalculateFields();
    // Parse it back as a received frame would be.
    return wire::Packet(p.data(), p.size());
}

// The steady clock is replaced for the test's lifetime.
class ClockScope {
public:
    explicit ClockScope(platform::ManualClock& c) { PktUser::setClock(&c); }
    ~ClockScope() { PktUser::setClock(nullptr); }
};

}  // namespace enginetest
