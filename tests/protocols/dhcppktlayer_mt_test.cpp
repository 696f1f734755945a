// The DHCP packer with its real timer thread, a server answering on a thread
// of its own (as a port's capture thread would), and the operator releasing
// and restarting users from a third thread meanwhile.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/dhcplayer.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"

using namespace std::chrono_literals;

namespace {

constexpr int kUsers = 20;
constexpr uint32_t kServer = 0x010200c0;  // 192.0.2.1, network order

uint32_t addressOf(int user) { return htonl(0xc0000264u + uint32_t(user)); }  // 192.0.2.100 + user

// A DHCP server on its own thread: every DISCOVER gets an OFFER of the user's
// address, every REQUEST an ACK of what it asked for.
class ThreadedServer : public PortLink {
public:
    explicit ThreadedServer(DhcpPktLayer*& layer) : layer_(layer), thread_([this] { run(); }) {}
    ~ThreadedServer() override { stop(); }

    void stop()
    {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool StartPort(const std::string&, PacketLayer*) override { return false; }
    void StopPort(const std::string&, PacketLayer*) override {}
    bool SendPacket(const std::string&, wire::Packet* packet) override
    {
        std::lock_guard<std::mutex> g(mutex_);
        sent_.emplace_back(packet->data(), packet->data() + packet->size());
        inbox_.emplace_back(packet->data(), packet->data() + packet->size());
        cv_.notify_all();
        return true;
    }
    std::vector<std::vector<uint8_t>> sent()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return sent_;
    }

private:
    void run()
    {
        for (;;) {
            std::vector<uint8_t> frame;
            {
                std::unique_lock<std::mutex> g(mutex_);
                cv_.wait(g, [&] { return stop_ || !inbox_.empty(); });
                if (stop_) return;
                frame = std::move(inbox_.front());
                inbox_.pop_front();
            }
            answer(frame);
        }
    }

    void answer(const std::vector<uint8_t>& bytes)
    {
        wire::Packet in(bytes.data(), bytes.size());
        auto* d = in.getLayer<wire::DhcpLayer>();
        if (!d) return;
        const uint8_t type = d->messageType();
        if (type != wire::DhcpDiscover && type != wire::DhcpRequest) return;
        const int user = d->data()[33] - 1;
        uint32_t yiaddr = addressOf(user);
        if (type == wire::DhcpRequest) {
            wire::TlvRecord r = d->getOption(50);
            if (!r.value || r.valueLength != 4) return;
            std::memcpy(&yiaddr, r.value, 4);
        }
        wire::Packet p;
        p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:fe"), wire::MacAddress("ff:ff:ff:ff:ff:ff"),
                                       0x0800);
        p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address::fromNetwork(kServer),
                                        wire::IPv4Address("255.255.255.255"));
        p.emplaceLayer<wire::UdpLayer>(67, 68);
        auto reply = std::make_unique<wire::DhcpLayer>(type == wire::DhcpDiscover ? wire::DhcpOffer : wire::DhcpAck,
                                                       d->clientMac());
        reply->setOp(2);
        reply->setTransactionId(d->transactionId());
        reply->setYourIp(wire::IPv4Address::fromNetwork(yiaddr));
        reply->addOption(54, reinterpret_cast<const uint8_t*>(&kServer), 4);
        const uint8_t lease[4] = {0, 0, 0x0e, 0x10};
        reply->addOption(51, lease, 4);
        p.addLayer(std::move(reply));
        p.computeCalculateFields();
        wire::Packet frame(p.data(), p.size());
        if (DhcpPktLayer* l = layer_) l->Parse(frame);
    }

    DhcpPktLayer*& layer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> inbox_;
    std::vector<std::vector<uint8_t>> sent_;
    bool stop_ = false;
    std::thread thread_;
};

TEST(DhcpPackerThreads, ReleaseAndRestartWhileTheTimerAndTheServerRun)
{
    DhcpPktLayer* target = nullptr;
    ThreadedServer server(target);
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* dhcp = new tDHCPSet(static_cast<const char*>(nullptr));
    dhcp->chaddr = tMacAddr("02:00:00:00:01:01", 1, kUsers);
    chain->appendLayer(eth);
    chain->appendLayer(new tIPv4Set());
    chain->appendLayer(new tUdpSet());
    chain->appendLayer(dhcp);
    tDevSet dev;
    dev.user_count = kUsers;
    dev.couser_count = kUsers;
    dev.max_time = 1000;
    dev.timeout = 2000;
    dev.send_inval = 2;
    dev.usloop = LOOP_FIRST_SUCCESS;
    chain->computeCalculateFields(dev);
    auto layer = std::make_unique<DhcpPktLayer>();
    layer->setPortLink(&server);
    layer->setDev(dev, chain);
    target = layer.get();
    ASSERT_TRUE(layer->Start());

    auto allLeased = [&] {
        AutoLock q(layer->queueLock());
        for (int i = 0; i < kUsers; ++i) {
            auto* u = static_cast<DHCP_User*>(layer->idat(i));
            if (u->state != PS_SUCCESS || u->step != DHCP_User::AckReceived) return false;
        }
        return true;
    };
    auto waitLeased = [&] {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (allLeased()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };

    ASSERT_TRUE(waitLeased());
    // The operator's actions race the exchanges.
    int released = 0;
    for (int round = 0; round < 200; ++round) {
        const int i = round % kUsers;
        if (round % 3 == 0) {
            if (layer->Rlease(i)) ++released;
        } else {
            EXPECT_TRUE(layer->ReOn(i));
        }
        std::this_thread::sleep_for(1ms);
    }
    // Every user leases again after a last start-over.
    for (int i = 0; i < kUsers; ++i) EXPECT_TRUE(layer->ReOn(i));
    EXPECT_TRUE(waitLeased());
    // And one release that surely goes out.
    ASSERT_TRUE(layer->Rlease(0));
    ++released;
    bool sentRelease = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; !sentRelease && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
        AutoLock q(layer->queueLock());
        auto* u = static_cast<DHCP_User*>(layer->idat(0));
        sentRelease = u->state == PS_SUCCESS && u->step == DHCP_User::Release;
    }
    EXPECT_TRUE(sentRelease);
    layer->Stop();
    target = nullptr;
    server.stop();

    {
        AutoLock q(layer->queueLock());
        for (int i = 0; i < kUsers; ++i) {
            auto* u = static_cast<DHCP_User*>(layer->idat(i));
            EXPECT_EQ(u->client_ip, addressOf(i)) << i;
            EXPECT_EQ(u->server_id, kServer) << i;
            if (i > 0) EXPECT_EQ(u->lease_time, 3600u) << i;  // user 0 released its lease
        }
    }
    // What went out: REQUESTs only for the user's own offer, RELEASEs only
    // for a lease held, DISCOVERs naming no server.
    int releases = 0;
    for (const auto& bytes : server.sent()) {
        wire::Packet p(bytes.data(), bytes.size());
        auto* d = p.getLayer<wire::DhcpLayer>();
        ASSERT_NE(d, nullptr);
        const int user = d->data()[33] - 1;
        ASSERT_GE(user, 0);
        ASSERT_LT(user, kUsers);
        wire::TlvRecord o50 = d->getOption(50), o54 = d->getOption(54);
        uint32_t v50 = 0, v54 = 0;
        if (o50.value && o50.valueLength == 4) std::memcpy(&v50, o50.value, 4);
        if (o54.value && o54.valueLength == 4) std::memcpy(&v54, o54.value, 4);
        switch (d->messageType()) {
        case wire::DhcpDiscover:
            EXPECT_EQ(o54.value, nullptr);
            EXPECT_EQ(d->clientIp().toNetwork(), 0u);
            break;
        case wire::DhcpRequest:
            EXPECT_EQ(v50, addressOf(user));
            EXPECT_EQ(v54, kServer);
            break;
        case wire::DhcpRelease:
            ++releases;
            EXPECT_EQ(d->clientIp().toNetwork(), addressOf(user));
            EXPECT_EQ(v54, kServer);
            EXPECT_EQ(o50.value, nullptr);
            break;
        default:
            ADD_FAILURE() << "sent message type " << int(d->messageType());
        }
    }
    EXPECT_GE(releases, 1);
    EXPECT_LE(releases, released);
}

}  // namespace
