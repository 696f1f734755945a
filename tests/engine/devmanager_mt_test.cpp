// Ports under real threads: a capture thread floods frames while packers start and
// stop, ports are refreshed and statistics are read. Nothing may deadlock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine/fakeengine.h"
#include "engine/fakeport.h"
#include "engine/protocolhandler.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// Runs body on its own thread; a body that hangs is a deadlock: fail loudly.
template <class Body>
void withinTime(Body body, std::chrono::seconds limit = 60s)
{
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "no progress within " << limit.count() << " s: deadlock";
        std::fprintf(stderr, "deadlock: aborting\n");
        std::abort();
    }
    done.get();
}

std::vector<wire::RawPacket> flood()
{
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    return {makeReply(bcast, "rep *").rawPacket(), makeReply(bcast, "nak").rawPacket()};
}

// The port zte0 on a fake device, named by an inventory that lists it.
struct OneFakePort {
    std::vector<tAdapter> list = {fakeAdapter("zte0", "zte0", 3)};
    Adapter inventory{[this] { return list; }};
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>("zte0");
    DevManager port{device, false};
    OneFakePort()
    {
        inventory.init();
        port.setAdapterSource(&inventory);
    }
};

// A packer of the test protocol on `link`, any destination MAC, its users built:
// `users` of them, `online` at once, ticks `interval` ms apart.
std::unique_ptr<TestLayer> packerOn(PortLink* link, int users, int online, int interval)
{
    auto layer = std::make_unique<TestLayer>();
    layer->options.checkMac = false;
    layer->setPortLink(link);
    tDevSet dev = makeDev(users, online, 3, 3, 1);
    dev.send_inval = interval;
    layer->setDev(dev, makeTemplate());
    return layer;
}

TEST(PortThreads, LayersStartAndStopWhileTheCaptureThreadFloods)
{
    std::vector<tAdapter> list = {fakeAdapter("zte0", "zte0", 3)};
    Adapter inventory([&] { return list; });
    inventory.init();
    std::vector<std::shared_ptr<FakeDevice>> made;
    std::mutex madeMutex;
    ProtocolHandler reg([] { return std::vector<ProtocolHandler::DeviceInfo>{{"zte0", ""}}; },
                        [&](const std::string& name) {
                            auto d = std::make_shared<FakeDevice>(name);
                            d->feed = flood();
                            d->feedLimit = 20000;
                            std::lock_guard<std::mutex> g(madeMutex);
                            made.push_back(d);
                            return std::shared_ptr<PortDevice>(d);
                        },
                        &inventory);
    reg.UpdatePorts();
    ASSERT_EQ(reg.PortCount(), 1);

    withinTime([&] {
        std::atomic<bool> done{false};
        std::thread refresher([&] {
            for (int i = 0; i < 30 && !done; ++i) {
                reg.UpdatePorts();
                std::this_thread::sleep_for(2ms);
            }
        });
        std::thread reader([&] {
            for (int i = 0; i < 20000 && !done; ++i) {
                if (DevManager* p = reg.GetDev(std::string("zte0"))) {
                    (void)p->GetStats();
                    (void)p->IsStart();
                }
            }
        });
        for (int round = 0; round < 60; ++round) {
            auto layer = packerOn(&reg, 8, 4, 1);
            layer->setDesc("zte0");
            ASSERT_TRUE(layer->Start());
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 4)));
            if (round % 2) layer->Stop();
            // Destruction leaves the port while frames are being delivered.
        }
        done = true;
        refresher.join();
        reader.join();
    });
    EXPECT_FALSE(reg.IsStart("zte0"));

    // The hammered packers may all have died before their first tick; once the
    // refreshes are over, a packer that lives for many periods must get frames out.
    auto delivered = [&] {
        std::lock_guard<std::mutex> g(madeMutex);
        size_t n = 0;
        for (auto& d : made) n += d->sentCount();
        return n;
    };
    const size_t before = delivered();
    auto layer = packerOn(&reg, 8, 4, 1);
    layer->setDesc("zte0");
    ASSERT_TRUE(layer->Start());
    for (int i = 0; i < 500 && delivered() == before; ++i)
        std::this_thread::sleep_for(10ms);
    layer->Stop();
    EXPECT_GT(delivered(), before);
}

// A frame that reached a packer before its destruction began is parsed to the end
// before the packer goes: the parse waits for the packer's locks while the
// destruction starts and, whichever of the two gets them first, no hook may meet
// a half-destroyed packer (the thread sanitizer sees it when one does).
TEST(PortThreads, DestructionWaitsForTheFrameBeingParsed)
{
    OneFakePort one;
    DevManager& port = one.port;
    std::shared_ptr<FakeDevice>& device = one.device;
    OnePortLink link(port);
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const wire::RawPacket frame = makeReply(bcast, "rep *").rawPacket();
    withinTime([&] {
        for (int round = 0; round < 20; ++round) {
            auto layer = packerOn(&link, 4, 4, 1000);
            ASSERT_TRUE(layer->setDesc("zte0"));
            ASSERT_TRUE(layer->Start());
            ASSERT_TRUE(device->isCapturing());

            std::promise<void> held, release;
            Lock& queue = layer->queueLock();
            // The holder lets go once and never touches the lock again: once it is
            // free the destruction may end and take the lock with it.
            std::thread holder([&] {
                queue.Acquire();
                held.set_value();
                release.get_future().wait();
                queue.Release();
            });
            held.get_future().wait();
            // Both wait for the packer's locks, in one order or the other.
            std::thread capture, destroyer;
            if (round % 2 == 0) {
                capture = std::thread([&] { device->deliver(frame); });
                std::this_thread::sleep_for(20ms);
                destroyer = std::thread([&] { layer.reset(); });
            } else {
                destroyer = std::thread([&] { layer.reset(); });
                std::this_thread::sleep_for(20ms);
                capture = std::thread([&] { device->deliver(frame); });
            }
            std::this_thread::sleep_for(20ms);
            release.set_value();
            holder.join();
            capture.join();
            destroyer.join();
            EXPECT_TRUE(port.attachedLayers().empty());
        }
    });
}

TEST(PortThreads, StatisticsTimerAndReplayWhileLayersCome)
{
    OneFakePort one;
    DevManager& port = one.port;
    std::atomic<uint64_t> counter{0};
    port.setCounterReader([&](uint64_t& in, uint64_t& out) {
        in = out = counter.fetch_add(10);
        return true;
    });
    OnePortLink link(port);
    withinTime([&] {
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            for (int i = 0; i < 300 && !done; ++i) port.RunTimer();
        });
        for (int round = 0; round < 100; ++round) {
            TestLayer layer;
            layer.setPortLink(&link);
            layer.setDesc("zte0");
            tDevSet dev = makeDev(4, 4, 3, 3, 1);
            dev.send_inval = 1;
            layer.setDev(dev, makeTemplate());
            layer.Start();
            (void)port.GetStats();
            layer.Stop();
        }
        done = true;
        ticker.join();
    });
    EXPECT_LE(port.GetStats().size(), DevManager::kMaxSamples);
}

}  // namespace
