// The monitor's join, leave and query on the GUI thread while the packer's
// timer sends and a capture thread delivers reports: the operations keep the
// engine's lock order, and afterwards the packer still serves a query.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/fakeengine.h"
#include "protocols/igmppktlayer.h"
#include "protocols/igmpset.h"
#include "support/waitfor.h"
#include "wire/ethlayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "arppkthelpers.h"
#include "support/waitfor.h"

using namespace enginetest;
using namespace pkttest;
using namespace std::chrono_literals;

namespace {

wire::Packet v2Report(const char* group)
{
    wire::Packet p;
    p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:77"), wire::MacAddress("01:00:5e:01:02:03"),
                                   0x0800);
    p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("192.0.2.77"), wire::IPv4Address(group));
    p.emplaceLayer<wire::IgmpV2Layer>(uint8_t(0x16), wire::IPv4Address(group), uint8_t(0));
    return received(p, 60);
}

TEST(IgmpPackerThreads, MonitorOperationsRaceTheTimerAndTheCaptureThread)
{
    FakePort port;
    auto* tpl = new tIGMPSet();
    tpl->type = 0x11;  // a query for the group the capture thread reports
    tpl->group.group = tIpAddr("239.1.2.3", 0, 1);
    auto chain = ipChain(tpl);
    tDevSet d = dev(4, 2000);
    d.send_inval = 1;
    d.usloop = LOOP_ENDLESS;
    chain->computeCalculateFields(d);
    IgmpPktLayer layer;
    layer.setPortLink(&port);
    layer.setDesc("zte0");
    layer.setDev(d, chain);
    ASSERT_TRUE(layer.Start());

    std::atomic<bool> done{false};
    std::thread capture([&] {
        wire::Packet r = v2Report("239.1.2.3");
        while (!done) {
            wire::Packet copy(r.data(), r.size());
            layer.Parse(copy);
            std::this_thread::sleep_for(200us);
        }
    });
    int refused = 0;
    for (int i = 0; i < 600; ++i) {
        const int position = i % 5;  // 4 is no user
        bool ok = (i % 3 == 0) ? layer.RequestGroup(position)
                               : (i % 3 == 1) ? layer.LeaveGroup(position) : layer.QueryGroup(position);
        if (!ok) ++refused;
        if (i % 50 == 0) std::this_thread::sleep_for(1ms);
    }
    done = true;
    capture.join();
    EXPECT_EQ(refused, 120) << "only the missing position is refused";
    // The timer thread sends beside the monitor's calls; on a busy machine it may
    // not have had a turn during them.
    EXPECT_TRUE(testsupport::waitFor([&] { return port.sentCount() > 0u; }, testsupport::kEventLimit));

    // Still serving: a query from the monitor is sent and answered (the
    // answer is offered until the query is out and waiting for it).
    ASSERT_TRUE(layer.QueryGroup(2));
    auto answered = [&] {
        {
            AutoLock users(layer.userLock());
            if (layer.getUser(2)->succ_count > 0) return true;
        }
        wire::Packet answer = v2Report("239.9.9.9");
        layer.Parse(answer);
        return false;
    };
    EXPECT_TRUE(testsupport::waitFor(answered, 10s, 2ms));
    {
        AutoLock users(layer.userLock());
        auto* u = static_cast<Igmp_User*>(layer.getUser(2));
        EXPECT_EQ(u->fail_count, 0u) << u->LogStr();
    }
    layer.Stop();
}

}  // namespace
