// A live device on one end of a veth pair, a real peer on the other: what the
// peer sends is captured, what we send is not (direction in) but reaches the
// peer, stop is prompt on a quiet link, and sends from many threads never race
// a close. Each test re-executes itself inside the emulator namespace.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "support/lab.h"
#include "wire/pcapdevice.h"
#include "wire/pcapfile.h"

using namespace std::chrono_literals;
using wire::PcapDevice;
using wire::RawPacket;

namespace {

constexpr uint16_t kTestEtherType = 0x88b5;  // local experimental: no stack answers it

std::vector<uint8_t> macBytes(const std::string& text)
{
    std::vector<uint8_t> out;
    unsigned v[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
        for (unsigned x : v)
            out.push_back(static_cast<uint8_t>(x));
    return out;
}

// 60-byte frame: dst, src, 0x88b5, tag text padded with zeros.
std::vector<uint8_t> testFrame(const std::string& dst, const std::string& src, const std::string& tag)
{
    std::vector<uint8_t> f = macBytes(dst);
    auto s = macBytes(src);
    f.insert(f.end(), s.begin(), s.end());
    f.push_back(kTestEtherType >> 8);
    f.push_back(kTestEtherType & 0xff);
    f.insert(f.end(), tag.begin(), tag.end());
    f.resize(60, 0);
    return f;
}

std::string tagOf(const RawPacket& p)
{
    if (p.size() < 14 || p.data()[12] != (kTestEtherType >> 8) || p.data()[13] != (kTestEtherType & 0xff))
        return {};
    const char* text = reinterpret_cast<const char*>(p.data() + 14);
    return std::string(text, strnlen(text, p.size() - 14));
}

// The peer sends `count` frames tagged ZTPEERnn with scapy (an independent stack).
lab::RunResult peerSends(const lab::LabInfo& info, int count)
{
    static const char* script =
        "import sys\n"
        "from scapy.all import Ether, Raw, sendp\n"
        "iface, src, dst, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
        "frames = [Ether(src=src, dst=dst, type=0x88b5) / Raw(('ZTPEER%02d' % i).encode().ljust(46, b'\\0'))"
        " for i in range(n)]\n"
        "sendp(frames, iface=iface, verbose=False)\n";
    return info.inPeer({"/usr/bin/python3", "-c", script, info.peerIf, info.peerMac, info.emuMac,
                        std::to_string(count)},
                       120s);
}

// Collects tagged frames from the capture thread.
struct Collector {
    std::mutex m;
    std::condition_variable cv;
    std::vector<RawPacket> frames;

    std::vector<RawPacket> all;  // every frame, tagged or not

    PcapDevice::Callback callback()
    {
        return [this](const RawPacket& p) {
            std::lock_guard<std::mutex> g(m);
            all.push_back(p);
            if (tagOf(p).empty())
                return;
            frames.push_back(p);
            cv.notify_all();
        };
    }
    std::vector<RawPacket> everything()
    {
        std::lock_guard<std::mutex> g(m);
        return all;
    }
    bool waitFor(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, timeout, [&] { return frames.size() >= n; });
    }
    std::vector<RawPacket> snapshot()
    {
        std::lock_guard<std::mutex> g(m);
        return frames;
    }
};

// Runs the current test again inside the emulator namespace and expects it to pass.
#define RUN_INSIDE_LAB(pair, ...)                                            \
    do {                                                                     \
        lab::RunResult inner_ = (pair).runInnerTest(__VA_ARGS__);            \
        EXPECT_TRUE(lab::innerPassed(inner_)) << inner_.describe();          \
    } while (0)

TEST(PcapDeviceLab, ListingShowsTheVethAndNoPseudoDevices)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        std::string error;
        auto devices = PcapDevice::list(&error);
        ASSERT_TRUE(error.empty()) << error;
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const wire::PcapDeviceInfo& d) { return d.name == info.emuIf; });
        ASSERT_NE(devices.end(), it) << "veth not listed";
        EXPECT_EQ(info.emuIf, it->description);  // libpcap gives none on Linux
        EXPECT_TRUE(it->up);
        EXPECT_NE(it->ipv4Addresses.end(),
                  std::find(it->ipv4Addresses.begin(), it->ipv4Addresses.end(), info.emuIp));
        for (const auto& d : devices)
            EXPECT_FALSE(PcapDevice::isPseudoDevice(d.name) || d.loopback) << d.name;
        // The namespace has exactly one port.
        EXPECT_EQ(1u, devices.size());
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("list");
    ASSERT_TRUE(pair.ok()) << pair.error();
    RUN_INSIDE_LAB(pair);
}

TEST(PcapDeviceLab, CapturesThePeersFramesNotOurOwnAndThePeerGetsOurs)
{
    constexpr int kCount = 5;
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        PcapDevice dev(info.emuIf);
        ASSERT_TRUE(dev.open()) << dev.lastError();
        EXPECT_EQ(1, dev.linkType());
        EXPECT_EQ("EN10MB", dev.linkTypeName());
        EXPECT_EQ("Ethernet", dev.linkTypeDescription());
        Collector got;
        ASSERT_TRUE(dev.startCapture(got.callback())) << dev.lastError();
        ASSERT_TRUE(dev.isCapturing());

        timespec before{};
        clock_gettime(CLOCK_REALTIME, &before);
        for (int i = 0; i < kCount; ++i) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "ZTEMU%02d", i);
            auto f = testFrame(info.peerMac, info.emuMac, tag);
            ASSERT_TRUE(dev.send(f.data(), f.size())) << dev.lastError();
        }
        // The host's own stack sends too (ARP, then UDP): outgoing, so not captured.
        lab::RunResult udp = lab::run(lab::udpSendCommand(info.peerIp, 9999, "ZTHOST"));
        ASSERT_TRUE(udp.ok()) << udp.describe();
        lab::RunResult sent = peerSends(info, kCount);
        ASSERT_TRUE(sent.ok()) << sent.describe();
        ASSERT_TRUE(got.waitFor(kCount, 60s)) << "captured " << got.snapshot().size();
        std::this_thread::sleep_for(300ms);  // room for anything that should not come
        dev.stopCapture();
        EXPECT_FALSE(dev.isCapturing());

        auto frames = got.snapshot();
        ASSERT_EQ(static_cast<size_t>(kCount), frames.size());
        for (int i = 0; i < kCount; ++i) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "ZTPEER%02d", i);
            EXPECT_EQ(testFrame(info.emuMac, info.peerMac, tag), frames[i].bytes());
            EXPECT_EQ(60u, frames[i].frameLength());
            EXPECT_GE(frames[i].timestamp().tv_sec, before.tv_sec);
            EXPECT_LE(frames[i].timestamp().tv_sec, before.tv_sec + 120);
            EXPECT_LT(frames[i].timestamp().tv_nsec, 1000000000L);
        }
        // Only incoming frames: nothing from our MAC, whoever on this host sent it,
        // while the peer's answers to the host (ARP reply) do arrive.
        auto all = got.everything();
        const auto ourMac = macBytes(info.emuMac);
        bool peerArp = false;
        for (const auto& p : all) {
            ASSERT_GE(p.size(), 14u);
            EXPECT_FALSE(std::equal(ourMac.begin(), ourMac.end(), p.data() + 6))
                << "captured a frame this host sent, " << p.size() << " bytes, type "
                << int(p.data()[12]) << "/" << int(p.data()[13]);
            peerArp = peerArp || (p.data()[12] == 0x08 && p.data()[13] == 0x06);
        }
        EXPECT_TRUE(peerArp) << "the peer's ARP reply to the host was not captured";
        EXPECT_EQ(all.size(), dev.capturedCount());
        dev.close();
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("cap");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::TempDir dir;
    lab::TsharkCapture peerCap;
    ASSERT_TRUE(peerCap.start(pair.peer(), pair.info().peerIf, dir.file("peer.pcapng"), "ether proto 0x88b5"))
        << peerCap.error();
    RUN_INSIDE_LAB(pair);
    peerCap.stop();

    // tshark's own pcapng file, read by us: our frames are in it byte for byte.
    std::vector<RawPacket> onPeer;
    std::string readError;
    ASSERT_TRUE(wire::readPcapFile(peerCap.file(), onPeer, &readError)) << readError;
    size_t ours = 0;
    for (const auto& p : onPeer) {
        std::string tag = tagOf(p);
        if (tag.rfind("ZTEMU", 0) != 0)
            continue;
        EXPECT_EQ(testFrame(pair.info().peerMac, pair.info().emuMac, tag), p.bytes());
        ++ours;
    }
    EXPECT_EQ(static_cast<size_t>(kCount), ours);

    // What the peer received from us, decoded by tshark.
    auto rows = peerCap.fields({"eth.dst", "eth.src", "frame.len", "data.data"},
                               "eth.src == " + pair.info().emuMac);
    if (rows.size() != static_cast<size_t>(kCount)) {
        for (const auto& row : peerCap.fields({"frame.time_relative", "eth.src", "eth.dst", "eth.type"}))
            ADD_FAILURE() << "peer saw: " << ::testing::PrintToString(row);
    }
    ASSERT_EQ(static_cast<size_t>(kCount), rows.size()) << peerCap.error();
    for (int i = 0; i < kCount; ++i) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "ZTEMU%02d", i);
        auto f = testFrame(pair.info().peerMac, pair.info().emuMac, tag);
        std::string hex;
        for (size_t k = 14; k < f.size(); ++k) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", f[k]);
            hex += b;
        }
        ASSERT_EQ(4u, rows[i].size());
        EXPECT_EQ(pair.info().peerMac, rows[i][0]);
        EXPECT_EQ("60", rows[i][2]);
        EXPECT_EQ(hex, rows[i][3]);
    }
}

TEST(PcapDeviceLab, StopReturnsPromptlyOnAQuietLinkAndCaptureRestarts)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        PcapDevice dev(info.emuIf);
        ASSERT_TRUE(dev.open()) << dev.lastError();
        Collector got;
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(dev.startCapture(got.callback())) << dev.lastError();
            std::this_thread::sleep_for(300ms);  // most likely in its read by now; a stop before it proves less
            // The read times out every 100 ms; a stop that waited for traffic would not return
            // on this quiet link until the peer sent something, which it does only after the bound.
            const uint64_t arrivedBefore = lab::linkCounter(info.emuIf, "rx_packets");
            auto stopped = std::async(std::launch::async, [&] { dev.stopCapture(); });
            const bool returned = stopped.wait_for(lab::kEventLimit) == std::future_status::ready;
            const uint64_t arrivedAfter = lab::linkCounter(info.emuIf, "rx_packets");
            if (!returned) peerSends(info, 1);  // lets a stuck stop go, so that the test can end
            stopped.wait();
            EXPECT_TRUE(returned) << "round " << round << ": the stop waited for traffic";
            EXPECT_EQ(arrivedAfter, arrivedBefore) << "round " << round << ": the link was not quiet";
            EXPECT_FALSE(dev.isCapturing());
        }
        // After restarts the capture still works.
        ASSERT_TRUE(dev.startCapture(got.callback()));
        ASSERT_TRUE(peerSends(info, 1).ok());
        EXPECT_TRUE(got.waitFor(1, 60s));
        dev.close();
        EXPECT_FALSE(dev.isOpen());
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("quiet");
    ASSERT_TRUE(pair.ok()) << pair.error();
    RUN_INSIDE_LAB(pair);
}

TEST(PcapDeviceLab, SendsFromManyThreadsNeverRaceCloseOrTheCaptureCallback)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        PcapDevice dev(info.emuIf);
        ASSERT_TRUE(dev.open()) << dev.lastError();
        auto frame = testFrame(info.peerMac, info.emuMac, "ZTRACE");
        std::atomic<int> echoed{0};
        // The callback sends on the capture thread, as the receive path answers.
        auto echo = [&](const RawPacket& p) {
            if (tagOf(p).rfind("ZTPEER", 0) == 0 && dev.send(frame.data(), frame.size()))
                ++echoed;
        };
        ASSERT_TRUE(dev.startCapture(echo));

        std::atomic<bool> done{false};
        std::atomic<int> ok{0}, refused{0}, other{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&] {
                while (!done) {
                    // Paced: a flood would fill the kernel's shared receive backlog
                    // and starve the other lab tests running at the same time.
                    std::this_thread::sleep_for(200us);
                    if (dev.send(frame.data(), frame.size()))
                        ++ok;
                    else if (dev.lastError().find("未打开") != std::string::npos)
                        ++refused;
                    else
                        ++other;
                }
            });
        std::thread peer([&] { peerSends(info, 20); });
        for (int i = 0; i < 20; ++i) {
            dev.close();
            std::this_thread::sleep_for(5ms);
            ASSERT_TRUE(dev.open()) << dev.lastError();
            ASSERT_TRUE(dev.startCapture(echo)) << dev.lastError();
            std::this_thread::sleep_for(20ms);
        }
        peer.join();
        done = true;
        for (auto& s : senders)
            s.join();
        dev.close();
        EXPECT_GT(ok.load(), 0);
        EXPECT_GT(refused.load(), 0) << "no send ever met a closed device: the race was not exercised";
        // Only failures of the kind "closed" are expected; other send errors mean the link broke.
        EXPECT_EQ(0, other.load()) << dev.lastError();
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("race");
    ASSERT_TRUE(pair.ok()) << pair.error();
    RUN_INSIDE_LAB(pair);
}

TEST(PcapDeviceLab, ABurstArrivingWhileTheCallbackIsHeldUpIsKeptWhole)
{
    // Replies to hundreds of users arrive at once while the capture thread waits
    // for a packer's lock: the kernel ring must hold them all until it reads again.
    constexpr int kBurst = 600;
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        PcapDevice dev(info.emuIf);
        ASSERT_TRUE(dev.open()) << dev.lastError();
        std::mutex gate;
        std::unique_lock<std::mutex> held(gate);
        std::atomic<int> seen{0};
        ASSERT_TRUE(dev.startCapture([&](const RawPacket& p) {
            if (tagOf(p).empty())
                return;
            std::lock_guard<std::mutex> wait(gate);  // held up until the burst is in
            ++seen;
        })) << dev.lastError();
        ASSERT_TRUE(peerSends(info, kBurst).ok());
        std::this_thread::sleep_for(200ms);
        held.unlock();
        for (int i = 0; i < 400 && seen.load() < kBurst; ++i)
            std::this_thread::sleep_for(25ms);
        dev.close();
        EXPECT_EQ(seen.load(), kBurst);
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("burst");
    ASSERT_TRUE(pair.ok()) << pair.error();
    RUN_INSIDE_LAB(pair);
}

TEST(PcapDeviceLab, AFrameAsLongAsThePortsMtuAllowsIsCapturedWhole)
{
    // The capture length follows the port's MTU, read when the port opens: a
    // VLAN-tagged frame with a full payload, on a standard and on a jumbo port.
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        for (int mtu : {1500, 9000}) {
            SCOPED_TRACE(mtu);
            const std::string m = std::to_string(mtu);
            ASSERT_TRUE(lab::run({"ip", "link", "set", "dev", info.emuIf, "mtu", m}).ok());
            ASSERT_TRUE(info.inPeer({"ip", "link", "set", "dev", info.peerIf, "mtu", m}).ok());
            PcapDevice dev(info.emuIf);
            ASSERT_TRUE(dev.open()) << dev.lastError();
            Collector got;
            ASSERT_TRUE(dev.startCapture(got.callback())) << dev.lastError();
            static const char* script =
                "import sys\n"
                "from scapy.all import Ether, Dot1Q, Raw, sendp\n"
                "iface, src, dst, n = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
                "sendp(Ether(src=src, dst=dst) / Dot1Q(vlan=5, type=0x88b5) / Raw(b'ZTLONG'.ljust(n, b'\\xa5')),"
                " iface=iface, verbose=False)\n";
            lab::RunResult sent = info.inPeer(
                {"/usr/bin/python3", "-c", script, info.peerIf, info.peerMac, info.emuMac, m}, 60s);
            ASSERT_TRUE(sent.ok()) << sent.describe();
            std::vector<RawPacket> tagged;
            for (int i = 0; i < 200 && tagged.empty(); ++i) {
                std::this_thread::sleep_for(25ms);
                for (const auto& p : got.everything())
                    if (p.frameLength() > 18 && p.data()[12] == 0x81 && p.data()[16] == 0x88 && p.data()[17] == 0xb5)
                        tagged.push_back(p);
            }
            dev.close();
            ASSERT_EQ(1u, tagged.size());
            EXPECT_EQ(size_t(mtu) + 18, tagged[0].frameLength());
            ASSERT_EQ(tagged[0].frameLength(), tagged[0].size()) << "the frame was cut";
            EXPECT_EQ(0, std::memcmp(tagged[0].data() + 18, "ZTLONG", 6));
            EXPECT_EQ(0xa5, tagged[0].data()[tagged[0].size() - 1]);
        }
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("mtu");
    ASSERT_TRUE(pair.ok()) << pair.error();
    RUN_INSIDE_LAB(pair);
}

TEST(PcapDeviceLab, StopFromInsideTheCallbackEndsTheLoop)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        PcapDevice dev(info.emuIf);
        ASSERT_TRUE(dev.open()) << dev.lastError();
        std::atomic<int> seen{0};
        ASSERT_TRUE(dev.startCapture([&](const RawPacket& p) {
            if (tagOf(p).empty())
                return;
            ++seen;
            dev.stopCapture();  // must not wait for itself
        }));
        ASSERT_TRUE(peerSends(info, 3).ok());
        for (int i = 0; i < 200 && dev.isCapturing(); ++i)
            std::this_thread::sleep_for(25ms);
        EXPECT_FALSE(dev.isCapturing());
        EXPECT_GE(seen.load(), 1);
        // A new capture can start after such a stop.
        ASSERT_TRUE(dev.startCapture([](const RawPacket&) {})) << dev.lastError();
        dev.close();
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("selfstop");
    ASSERT_TRUE(pair.ok()) << pair.error();
    RUN_INSIDE_LAB(pair);
}

TEST(PcapDeviceLab, MissingCaptureRightsAreNamed)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        if (::geteuid() == 0)
            GTEST_SKIP() << "inner run kept root";
        PcapDevice dev(info.emuIf);
        EXPECT_FALSE(dev.open());
        EXPECT_NE(std::string::npos, dev.lastError().find("CAP_NET_RAW")) << dev.lastError();
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("perm");
    ASSERT_TRUE(pair.ok()) << pair.error();
    // The inner run without root and without capabilities.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    auto envs = pair.info().environment();
    lab::RunResult r = pair.emu().exec(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", self,
         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        60s, envs);
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe();
}

}  // namespace
