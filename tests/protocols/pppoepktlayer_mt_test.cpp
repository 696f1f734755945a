// Many PPPoE users on a running packer: the timer thread sends while another
// thread, playing the port's capture thread, hands in an access concentrator's
// answers (PAP, then IPCP with one address per user). Every user must end with
// its own address.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/fakeengine.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"

using namespace enginetest;
using Bytes = std::vector<uint8_t>;

namespace {

const uint8_t kAc[6] = {0x02, 0, 0, 0, 0, 0xfe};

// Answers what the users send, from a thread of its own.
class Concentrator {
public:
    explicit Concentrator(PacketLayer& layer) : layer_(layer), thread_([this] { run(); }) {}
    ~Concentrator()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    // Called on the timer thread for every frame a user sends.
    void onSend(const wire::Packet& sent)
    {
        wire::Packet p(sent.data(), sent.size());
        auto* eth = p.getLayer<wire::EthLayer>();
        if (!eth) return;
        uint8_t client[6];
        std::memcpy(client, eth->data() + 6, 6);
        const uint16_t sid = uint16_t(0x100 + client[5]);
        if (auto* d = p.getLayer<wire::PppoeDiscoveryLayer>()) {
            if (d->code() == wire::PppoePadi) push(client, 0x8863, disc(wire::PppoePado, 0, {0x01, 0x04, 0, 2, 0xC0, 0x0C}));
            if (d->code() == wire::PppoePadr) {
                if (d->getTag(0x0104).valueLength != 2) ++badPadr;
                push(client, 0x8863, disc(wire::PppoePads, sid, {}));
                push(client, 0x8864, sess(sid, 0xC021, {1, 0x40, 0, 14, 3, 4, 0xC0, 0x23, 5, 6, 0, 0, 0, client[5]}));
            }
            return;
        }
        auto* s = p.getLayer<wire::PppoeSessionLayer>();
        if (!s || s->sessionId() != sid || s->payloadLen() < 4) return;
        Bytes ppp(s->payload(), s->payload() + s->payloadLen());
        const uint8_t code = ppp[0], id = ppp[1];
        switch (s->pppProtocol()) {
        case 0xC021:
            if (code == 1) {
                ppp[0] = 2;
                push(client, 0x8864, sess(sid, 0xC021, ppp));
            }
            break;
        case 0xC023:
            if (code == 1) push(client, 0x8864, sess(sid, 0xC023, {2, id, 0, 5, 0}));
            break;
        case 0x8021:
            if (code == 1) {
                const Bytes granted{0x03, 0x06, 198, 51, 100, client[5]};
                if (Bytes(ppp.begin() + 4, ppp.end()) == granted) {
                    ppp[0] = 2;
                    push(client, 0x8864, sess(sid, 0x8021, ppp));
                } else {
                    push(client, 0x8864, sess(sid, 0x8021, {1, 0x60, 0, 10, 0x03, 0x06, 198, 51, 100, 1}));
                    Bytes nak{3, id, 0, 10};
                    nak.insert(nak.end(), granted.begin(), granted.end());
                    push(client, 0x8864, sess(sid, 0x8021, nak));
                }
            }
            break;
        }
    }

    std::atomic<int> badPadr{0};

private:
    static Bytes disc(uint8_t code, uint16_t sid, const Bytes& tags)
    {
        Bytes b{0x11, code, uint8_t(sid >> 8), uint8_t(sid), uint8_t(tags.size() >> 8), uint8_t(tags.size())};
        b.insert(b.end(), tags.begin(), tags.end());
        return b;
    }
    static Bytes sess(uint16_t sid, uint16_t proto, const Bytes& ppp)
    {
        const size_t n = ppp.size() + 2;
        Bytes b{0x11, 0, uint8_t(sid >> 8), uint8_t(sid), uint8_t(n >> 8), uint8_t(n), uint8_t(proto >> 8),
                uint8_t(proto)};
        b.insert(b.end(), ppp.begin(), ppp.end());
        return b;
    }
    void push(const uint8_t* client, uint16_t type, const Bytes& body)
    {
        Bytes f(client, client + 6);
        f.insert(f.end(), kAc, kAc + 6);
        f.push_back(uint8_t(type >> 8));
        f.push_back(uint8_t(type));
        f.insert(f.end(), body.begin(), body.end());
        if (f.size() < 60) f.resize(60, 0);
        {
            std::lock_guard<std::mutex> g(m_);
            frames_.push_back(std::move(f));
        }
        cv_.notify_one();
    }
    void run()
    {
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            cv_.wait(g, [this] { return done_ || !frames_.empty(); });
            if (done_) return;
            Bytes f = std::move(frames_.front());
            frames_.pop_front();
            g.unlock();
            wire::Packet p(f.data(), f.size());
            layer_.Parse(p);
            g.lock();
        }
    }

    PacketLayer& layer_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Bytes> frames_;
    bool done_ = false;
    std::thread thread_;
};

TEST(PppoePackerThreads, ManyUsersNegotiateAtOnceEachToItsOwnAddress)
{
    constexpr int kUsers = 24;
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:00:00:00:01:01", 1, kUsers);
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* rec = new tPPPoESet();
    chain->appendLayer(eth);
    chain->appendLayer(rec);
    tDevSet dev = makeDev(kUsers, kUsers, 0, 3, 5000);
    dev.send_inval = 1;
    chain->computeCalculateFields(dev);

    FakePort port;
    std::vector<uint32_t> sessions;
    PPPoEPktLayer layer;
    layer.setPortLink(&port);
    layer.setDesc("zte0");
    layer.setDev(dev, chain);
    {
        Concentrator ac(layer);
        port.onSend = [&ac](const wire::Packet& p) { ac.onSend(p); };
        ASSERT_TRUE(layer.Start());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Users leave the queue when they are done; it is read under its lock.
        while (!layer.isOver() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            // The sessions stay open until Stop closes them.
            AutoLock q(layer.queueLock());
            AutoLock users(layer.userLock());
            for (int i = 0; i < kUsers; ++i) sessions.push_back(static_cast<PppoE_User*>(layer.idat(i))->session_id);
        }
        layer.Stop();
        port.onSend = nullptr;
        EXPECT_EQ(ac.badPadr.load(), 0);
    }
    std::set<uint32_t> addresses;
    for (int i = 0; i < kUsers; ++i) {
        auto* u = static_cast<PppoE_User*>(layer.idat(i));
        SCOPED_TRACE(u->LogStr() + " " + u->last_error);
        EXPECT_EQ(u->state, PS_SUCCESS);
        EXPECT_EQ(u->succ_count, 1u);
        EXPECT_EQ(u->granted, 1);
        ASSERT_EQ(sessions.size(), size_t(kUsers));
        EXPECT_EQ(sessions[i], 0x100u + 1 + unsigned(i));
        EXPECT_EQ(u->session_id, 0u);
        EXPECT_EQ(ntohl(u->own_ip) & 0xFF, 1u + unsigned(i));
        addresses.insert(u->own_ip);
    }
    EXPECT_EQ(addresses.size(), size_t(kUsers));
}

}  // namespace
