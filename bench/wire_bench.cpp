// Build and parse throughput of the wire library on a mix of frames, side by
// side with libtins on the same frames; the ratios are printed after the run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "wire/sampleframes.h"  // tests/wire

#ifdef ZORTA_HAVE_TINS
#include <tins/tins.h>
#endif

namespace {

using Frame = std::vector<uint8_t>;

// The same mix on both sides: ARP, ICMP echo, DHCP, DNS, Q-in-Q UDP, PPPoE.
const char* const kMix[] = {"arp_request", "icmp_echo_request", "dhcp_discover",
                            "dns_query",   "qinq_udp",          "pppoe_padi"};

const std::vector<Frame>& parseFrames()
{
    // Every reference kind, IGMP included.
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        for (const auto& [name, build] : sampleframes::builders())
            out.push_back(build().rawPacket().bytes());
        return out;
    }();
    return frames;
}

void BM_ParseWire(benchmark::State& state)
{
    const auto& frames = parseFrames();
    size_t layers = 0;
    for (auto _ : state) {
        for (const Frame& f : frames) {
            wire::Packet p(f.data(), f.size());
            layers += p.layerCount();
            benchmark::DoNotOptimize(p.lastLayer());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames.size()));
    benchmark::DoNotOptimize(layers);
}
BENCHMARK(BM_ParseWire);

void BM_BuildWire(benchmark::State& state)
{
    const auto all = sampleframes::builders();
    std::vector<std::function<wire::Packet()>> mix;
    for (const char* n : kMix)
        mix.push_back(all.at(n));
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& build : mix) {
            wire::Packet p = build();
            bytes += p.size();
            benchmark::DoNotOptimize(p.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * mix.size()));
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BuildWire);

#ifdef ZORTA_HAVE_TINS

void BM_ParseTins(benchmark::State& state)
{
    const auto& frames = parseFrames();
    size_t pdus = 0;
    for (auto _ : state) {
        for (const Frame& f : frames) {
            Tins::EthernetII eth(f.data(), uint32_t(f.size()));
            for (const Tins::PDU* p = &eth; p; p = p->inner_pdu())
                ++pdus;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames.size()));
    benchmark::DoNotOptimize(pdus);
}
BENCHMARK(BM_ParseTins);

const Tins::HWAddress<6> kClient("00:0c:29:00:00:fe");
const Tins::HWAddress<6> kServer("00:0c:29:00:00:01");
const Tins::HWAddress<6> kBroadcast("ff:ff:ff:ff:ff:ff");

Tins::IP ip(const char* src, const char* dst, uint16_t id = 0)
{
    Tins::IP i(dst, src);
    i.ttl(64);
    i.id(id);
    return i;
}

// The frames of kMix, built with libtins.
std::vector<Frame> buildTinsMix()
{
    std::vector<Frame> out;
    {
        Tins::EthernetII e(kBroadcast, kClient);
        e /= Tins::ARP("192.0.2.1", "192.0.2.10", Tins::HWAddress<6>(), kClient);
        out.push_back(e.serialize());
    }
    {
        Tins::ICMP icmp(Tins::ICMP::ECHO_REQUEST);
        icmp.id(0x1234);
        icmp.sequence(5);
        Frame data = {0x00, 0xf1, 0x53, 0x65, 0, 0, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
        Tins::EthernetII e = Tins::EthernetII(kServer, kClient) / ip("192.0.2.10", "192.0.2.1", 7) / icmp /
                             Tins::RawPDU(data.data(), uint32_t(data.size()));
        out.push_back(e.serialize());
    }
    {
        Tins::DHCP dhcp;
        dhcp.opcode(Tins::BootP::BOOTREQUEST);
        dhcp.htype(1);
        dhcp.hlen(6);
        dhcp.xid(0x12345678);
        dhcp.padding(0x8000);
        dhcp.chaddr(kClient);
        dhcp.type(Tins::DHCP::DISCOVER);
        const uint8_t cid[7] = {1, 0x00, 0x0c, 0x29, 0x00, 0x00, 0xfe};
        dhcp.add_option(Tins::DHCP::option(Tins::DHCP::DHCP_CLIENT_IDENTIFIER, cid, cid + 7));
        const uint8_t prl[3] = {1, 3, 6};
        dhcp.add_option(Tins::DHCP::option(Tins::DHCP::DHCP_PARAMETER_REQUEST_LIST, prl, prl + 3));
        dhcp.end();
        Tins::EthernetII e = Tins::EthernetII(kBroadcast, kClient) / ip("0.0.0.0", "255.255.255.255") /
                             Tins::UDP(67, 68) / dhcp;
        out.push_back(e.serialize());
    }
    {
        Tins::DNS dns;
        dns.id(0x4242);
        dns.recursion_desired(1);
        dns.add_query(Tins::DNS::query("host.example", Tins::DNS::A, Tins::DNS::ANY));
        Tins::EthernetII e =
            Tins::EthernetII(kServer, kClient) / ip("192.0.2.10", "192.0.2.53") / Tins::UDP(53, 41399) / dns;
        out.push_back(e.serialize());
    }
    {
        Tins::Dot1Q outer(100), inner(200, 1);
        outer.priority(3);
        outer.payload_type(0x8100);
        Tins::IP i = ip("192.0.2.10", "198.51.100.20", 0x1234);
        i.ttl(32);
        i.tos(0xC0);
        i.flags(Tins::IP::DONT_FRAGMENT);
        const uint8_t ra[2] = {0, 0};
        i.add_option(Tins::IP::option(Tins::IP::option_identifier(148), ra, ra + 2));
        Tins::EthernetII e = Tins::EthernetII(kBroadcast, kClient) / outer / inner / i / Tins::UDP(13578, 41399) /
                             Tins::RawPDU("hello");
        e.payload_type(0x88A8);
        out.push_back(e.serialize());
    }
    {
        Tins::PPPoE d;
        d.code(0x09);  // PADI
        d.host_uniq({0x00, 0x0c, 0x29, 0x00, 0x00, 0xfe});
        d.service_name("");
        Tins::EthernetII e = Tins::EthernetII(kBroadcast, kClient) / d;
        out.push_back(e.serialize());
    }
    return out;
}

void BM_BuildTins(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const auto frames = buildTinsMix();
        for (const auto& f : frames)
            bytes += f.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * (sizeof kMix / sizeof kMix[0])));
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BuildTins);

#endif

// Keeps the items-per-second figure of every run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end())
                rates_[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        for (const char* what : {"Parse", "Build"}) {
            const auto w = rates_.find(std::string("BM_") + what + "Wire");
            const auto t = rates_.find(std::string("BM_") + what + "Tins");
            if (w == rates_.end() || t == rates_.end() || t->second <= 0)
                continue;
            std::printf("%s: wire %.0f frames/s, libtins %.0f frames/s, wire/libtins = %.2f\n", what, w->second,
                        t->second, w->second / t->second);
        }
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
#ifdef ZORTA_HAVE_TINS
    // Both sides build the same frames; say where the bytes differ.
    const auto tins = buildTinsMix();
    const auto all = sampleframes::builders();
    for (size_t i = 0; i < tins.size(); ++i) {
        const auto ours = all.at(kMix[i])().rawPacket().bytes();
        std::printf("%-18s wire %3zu bytes, libtins %3zu bytes, %s\n", kMix[i], ours.size(), tins[i].size(),
                    ours == tins[i] ? "identical" : "different bytes");
    }
#else
    std::printf("libtins not found: wire only\n");
#endif
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
