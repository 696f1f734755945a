// Build and parse throughput of the wire library per kind of frame, side by
// side with libtins on the same frames; the ratios are printed after the run.
// Before it runs, the program checks that both sides do the same work: the same
// bytes built, every layer parsed. It refuses to compare otherwise.
//
// `wire_bench --instructions N`, run under callgrind, does each kind N times per
// side between two client requests instead: callgrind then writes one profile
// part per kind and side ("parse/arp_request/wire"), whose instruction counts
// bench/run.sh divides by N. Counts do not move with the load of a shared machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wire/bytes.h"
#include "wire/sampleframes.h"  // tests/wire

#ifdef ZORTA_HAVE_TINS
#include <tins/tins.h>
#endif

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZORTA_HAVE_CALLGRIND 1
#endif

namespace {

using Frame = std::vector<uint8_t>;

// The build mix, on both sides: ARP, ICMP echo, DHCP, DNS, Q-in-Q UDP, PPPoE.
const char* const kBuildKinds[] = {"arp_request", "icmp_echo_request", "dhcp_discover",
                                   "dns_query",   "qinq_udp",          "pppoe_padi"};

const std::map<std::string, std::function<wire::Packet()>>& wireBuilders()
{
    static const auto b = sampleframes::builders();
    return b;
}

// Every reference kind, IGMP included, as the bytes a capture would give.
const std::map<std::string, Frame>& parseFrames()
{
    static const std::map<std::string, Frame> frames = [] {
        std::map<std::string, Frame> out;
        for (const auto& [name, build] : wireBuilders())
            out[name] = build().rawPacket().bytes();
        return out;
    }();
    return frames;
}

size_t parseWire(const Frame& f)
{
    wire::Packet p(f.data(), f.size());
    benchmark::DoNotOptimize(p.lastLayer());
    return p.layerCount();
}

std::string wireChain(const Frame& f)
{
    wire::Packet p(f.data(), f.size());
    std::string s;
    for (size_t i = 0; i < p.layerCount(); ++i)
        s += std::string(i ? "/" : "") + wire::protocolName(p.layerAt(i)->protocol());
    return s;
}

void BM_ParseWire(benchmark::State& state, const Frame* frame)
{
    size_t layers = 0;
    for (auto _ : state)
        layers += parseWire(*frame);
    state.SetItemsProcessed(int64_t(state.iterations()));
    benchmark::DoNotOptimize(layers);
}

void BM_ParseWireMix(benchmark::State& state)
{
    size_t layers = 0;
    for (auto _ : state)
        for (const auto& kv : parseFrames())
            layers += parseWire(kv.second);
    state.SetItemsProcessed(int64_t(state.iterations() * parseFrames().size()));
    benchmark::DoNotOptimize(layers);
}

size_t buildWire(const std::function<wire::Packet()>& build)
{
    wire::Packet p = build();
    benchmark::DoNotOptimize(p.data());
    return p.size();
}

void BM_BuildWire(benchmark::State& state, const std::function<wire::Packet()>* build)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes += buildWire(*build);
    state.SetItemsProcessed(int64_t(state.iterations()));
    benchmark::DoNotOptimize(bytes);
}

void BM_BuildWireMix(benchmark::State& state)
{
    std::vector<const std::function<wire::Packet()>*> mix;
    for (const char* n : kBuildKinds)
        mix.push_back(&wireBuilders().at(n));
    size_t bytes = 0;
    for (auto _ : state)
        for (const auto* build : mix)
            bytes += buildWire(*build);
    state.SetItemsProcessed(int64_t(state.iterations() * mix.size()));
    benchmark::DoNotOptimize(bytes);
}

#ifdef ZORTA_HAVE_TINS

// libtins leaves what UDP carries as raw bytes; a user reads DHCP and DNS out of
// them by port, which is the work our parser does on its own.
size_t parseTins(const Frame& f, std::vector<Tins::PDU::PDUType>* chain = nullptr)
{
    Tins::EthernetII eth(f.data(), uint32_t(f.size()));
    size_t pdus = 0;
    const Tins::PDU* last = nullptr;
    for (const Tins::PDU* p = &eth; p; p = p->inner_pdu()) {
        ++pdus;
        if (chain)
            chain->push_back(p->pdu_type());
        last = p;
    }
    const Tins::UDP* udp = eth.find_pdu<Tins::UDP>();
    const Tins::RawPDU* raw = udp ? udp->find_pdu<Tins::RawPDU>() : nullptr;
    if (raw) {
        auto either = [&](uint16_t port) { return udp->sport() == port || udp->dport() == port; };
        try {
            if (either(67) || either(68)) {
                const Tins::DHCP d = raw->to<Tins::DHCP>();
                benchmark::DoNotOptimize(d.options().size());
                if (chain)
                    chain->back() = d.pdu_type();
            } else if (either(53)) {
                const Tins::DNS d = raw->to<Tins::DNS>();
                benchmark::DoNotOptimize(d.questions_count());
                if (chain)
                    chain->back() = d.pdu_type();
            }
        } catch (const Tins::malformed_packet&) {
        }
    }
    benchmark::DoNotOptimize(last);
    return pdus;
}

// The libtins PDU that reads what our layer reads; libtins keeps as raw bytes
// what it has no class for (IGMP, HTTP).
Tins::PDU::PDUType tinsKind(wire::ProtocolType t)
{
    using P = wire::ProtocolType;
    switch (t) {
    case P::Ethernet: return Tins::PDU::ETHERNET_II;
    case P::Vlan: return Tins::PDU::DOT1Q;
    case P::Arp: return Tins::PDU::ARP;
    case P::IPv4: return Tins::PDU::IP;
    case P::Udp: return Tins::PDU::UDP;
    case P::Icmp: return Tins::PDU::ICMP;
    case P::Dhcp: return Tins::PDU::DHCP;
    case P::Dns: return Tins::PDU::DNS;
    case P::PppoeDiscovery:
    case P::PppoeSession: return Tins::PDU::PPPOE;
    default: return Tins::PDU::RAW;
    }
}

void BM_ParseTins(benchmark::State& state, const Frame* frame)
{
    size_t pdus = 0;
    for (auto _ : state)
        pdus += parseTins(*frame);
    state.SetItemsProcessed(int64_t(state.iterations()));
    benchmark::DoNotOptimize(pdus);
}

void BM_ParseTinsMix(benchmark::State& state)
{
    size_t pdus = 0;
    for (auto _ : state)
        for (const auto& kv : parseFrames())
            pdus += parseTins(kv.second);
    state.SetItemsProcessed(int64_t(state.iterations() * parseFrames().size()));
    benchmark::DoNotOptimize(pdus);
}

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

// The frames of kBuildKinds, built with libtins as our builders build them.
const std::map<std::string, std::function<Frame()>>& tinsBuilders()
{
    static const std::map<std::string, std::function<Frame()>> b = {
        {"arp_request",
         [] {
             Tins::EthernetII e(kBroadcast, kClient);
             Tins::ARP arp("192.0.2.1", "192.0.2.10", Tins::HWAddress<6>(), kClient);
             arp.opcode(Tins::ARP::REQUEST);
             e /= arp;
             return e.serialize();
         }},
        {"icmp_echo_request",
         [] {
             Tins::ICMP icmp(Tins::ICMP::ECHO_REQUEST);
             icmp.id(0x1234);
             icmp.sequence(5);
             static const uint8_t data[] = {0x00, 0xf1, 0x53, 0x65, 0,   0,   0,   0,   '1',
                                            '2',  '3',  '4',  '5',  '6', '7', '8', '9', '0'};
             Tins::EthernetII e = Tins::EthernetII(kServer, kClient) / ip("192.0.2.10", "192.0.2.1", 7) / icmp /
                                  Tins::RawPDU(data, uint32_t(sizeof data));
             return e.serialize();
         }},
        {"dhcp_discover",
         [] {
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
             // We pad the message to the 300-byte BOOTP minimum; so does this side.
             static const uint8_t pad[300] = {};
             Tins::EthernetII e = Tins::EthernetII(kBroadcast, kClient) / ip("0.0.0.0", "255.255.255.255") /
                                  Tins::UDP(67, 68) / dhcp / Tins::RawPDU(pad, 300 - dhcp.size());
             return e.serialize();
         }},
        {"dns_query",
         [] {
             Tins::DNS dns;
             dns.id(0x4242);
             dns.recursion_desired(1);
             dns.add_query(Tins::DNS::query("host.example", Tins::DNS::A, Tins::DNS::ANY));
             Tins::EthernetII e = Tins::EthernetII(kServer, kClient) / ip("192.0.2.10", "192.0.2.53") /
                                  Tins::UDP(53, 41399) / dns;
             return e.serialize();
         }},
        {"qinq_udp",
         [] {
             Tins::Dot1Q outer(100, false), inner(200, false);
             outer.priority(3);
             inner.cfi(1);
             Tins::IP i = ip("192.0.2.10", "198.51.100.20", 0x1234);
             i.ttl(32);
             i.tos(0xC0);
             i.flags(Tins::IP::DONT_FRAGMENT);
             const uint8_t ra[2] = {0, 0};
             i.add_option(Tins::IP::option(Tins::IP::option_identifier(148), ra, ra + 2));
             Tins::EthernetII e = Tins::EthernetII(kBroadcast, kClient) / outer / inner / i /
                                  Tins::UDP(13578, 41399) / Tins::RawPDU("hello");
             Frame f = e.serialize();
             // libtins puts 0x88A8 on the inner tag, not the outer one as 802.1ad
             // has it, and ends IPv4 options with an end-of-list byte written over
             // the first byte of UDP (the checksum was already taken): put both right.
             wire::wr16(f.data() + 12, 0x88A8);
             wire::wr16(f.data() + 16, 0x8100);
             f[14 + 8 + 24] = 41399 >> 8;
             return f;
         }},
        {"pppoe_padi",
         [] {
             Tins::PPPoE d;
             d.code(0x09);  // PADI
             d.host_uniq({0x00, 0x0c, 0x29, 0x00, 0x00, 0xfe});
             d.service_name("");
             Tins::EthernetII e = Tins::EthernetII(kBroadcast, kClient) / d;
             return e.serialize();
         }},
    };
    return b;
}

size_t buildTins(const std::function<Frame()>& build)
{
    const Frame f = build();
    benchmark::DoNotOptimize(f.data());
    return f.size();
}

void BM_BuildTins(benchmark::State& state, const std::function<Frame()>* build)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes += buildTins(*build);
    state.SetItemsProcessed(int64_t(state.iterations()));
    benchmark::DoNotOptimize(bytes);
}

void BM_BuildTinsMix(benchmark::State& state)
{
    std::vector<const std::function<Frame()>*> mix;
    for (const char* n : kBuildKinds)
        mix.push_back(&tinsBuilders().at(n));
    size_t bytes = 0;
    for (auto _ : state)
        for (const auto* build : mix)
            bytes += buildTins(*build);
    state.SetItemsProcessed(int64_t(state.iterations() * mix.size()));
    benchmark::DoNotOptimize(bytes);
}

// libtins pads a frame under 60 bytes with zeros, as the NIC does for ours.
bool sameBuiltFrame(const Frame& ours, const Frame& tins, bool* padded)
{
    *padded = false;
    if (ours == tins)
        return true;
    if (ours.size() >= 60 || tins.size() != 60 || !std::equal(ours.begin(), ours.end(), tins.begin()))
        return false;
    for (size_t i = ours.size(); i < tins.size(); ++i)
        if (tins[i] != 0)
            return false;
    *padded = true;
    return true;
}

// Both sides must build the same bytes and see the same layers; false when not.
bool checkSameWork()
{
    bool ok = true;
    for (const char* n : kBuildKinds) {
        const Frame ours = wireBuilders().at(n)().rawPacket().bytes();
        const Frame tins = tinsBuilders().at(n)();
        bool padded = false;
        const bool same = sameBuiltFrame(ours, tins, &padded);
        std::printf("build %-18s wire %3zu bytes, libtins %3zu bytes: %s\n", n, ours.size(), tins.size(),
                    !same ? "DIFFERENT" : padded ? "same (libtins adds Ethernet padding)" : "same");
        ok = ok && same;
        if (!same && std::getenv("WIRE_BENCH_HEX")) {
            for (const Frame* f : {&ours, &tins}) {
                for (uint8_t b : *f)
                    std::printf("%02x", b);
                std::printf("\n");
            }
        }
    }
    for (const auto& [name, frame] : parseFrames()) {
        const wire::Packet p(frame.data(), frame.size());
        std::vector<Tins::PDU::PDUType> tins;
        parseTins(frame, &tins);
        // Our ICMP layer holds the echo data that libtins splits off as raw bytes.
        if (tins.size() >= 2 && tins[tins.size() - 2] == Tins::PDU::ICMP && tins.back() == Tins::PDU::RAW &&
            p.lastLayer()->protocol() == wire::ProtocolType::Icmp)
            tins.pop_back();
        std::vector<Tins::PDU::PDUType> ours;
        for (size_t i = 0; i < p.layerCount(); ++i)
            ours.push_back(tinsKind(p.layerAt(i)->protocol()));
        std::printf("parse %-18s wire %s: %s\n", name.c_str(), wireChain(frame).c_str(),
                    ours == tins ? "libtins reads the same layers" : "libtins reads OTHER LAYERS");
        ok = ok && ours == tins;
    }
    return ok;
}

#endif

// Keeps the items-per-second figure of every run (the median when repeated)
// for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (!r.aggregate_name.empty() && r.aggregate_name != "median")
                continue;
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end())
                rates_[r.run_name.str()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Lines "Parse arp_request: wire ... libtins ... ratio".
    void printRatios() const
    {
        std::printf("\n%-6s %-18s %14s %14s %13s\n", "", "frame", "wire frames/s", "libtins fr/s",
                    "wire/libtins");
        for (const auto& [name, rate] : rates_) {
            const size_t slash = name.rfind("/wire");
            if (slash == std::string::npos || slash + 5 != name.size())
                continue;
            const std::string base = name.substr(0, slash);
            const auto t = rates_.find(base + "/libtins");
            if (t == rates_.end() || t->second <= 0)
                continue;
            const size_t cut = base.find('/');
            std::printf("%-6s %-18s %14.0f %14.0f %13.2f\n", base.substr(0, cut).c_str(),
                        base.substr(cut + 1).c_str(), rate, t->second, rate / t->second);
        }
    }

private:
    std::map<std::string, double> rates_;
};

void registerAll()
{
    for (const auto& [name, frame] : parseFrames()) {
        benchmark::RegisterBenchmark(("Parse/" + name + "/wire").c_str(), BM_ParseWire, &frame);
#ifdef ZORTA_HAVE_TINS
        benchmark::RegisterBenchmark(("Parse/" + name + "/libtins").c_str(), BM_ParseTins, &frame);
#endif
    }
    benchmark::RegisterBenchmark("Parse/mix/wire", BM_ParseWireMix);
#ifdef ZORTA_HAVE_TINS
    benchmark::RegisterBenchmark("Parse/mix/libtins", BM_ParseTinsMix);
#endif
    for (const char* n : kBuildKinds) {
        benchmark::RegisterBenchmark((std::string("Build/") + n + "/wire").c_str(), BM_BuildWire,
                                     &wireBuilders().at(n));
#ifdef ZORTA_HAVE_TINS
        benchmark::RegisterBenchmark((std::string("Build/") + n + "/libtins").c_str(), BM_BuildTins,
                                     &tinsBuilders().at(n));
#endif
    }
    benchmark::RegisterBenchmark("Build/mix/wire", BM_BuildWireMix);
#ifdef ZORTA_HAVE_TINS
    benchmark::RegisterBenchmark("Build/mix/libtins", BM_BuildTinsMix);
#endif
}

#ifdef ZORTA_HAVE_CALLGRIND
// One part of the profile per kind and side: the loop alone, after a warm-up
// that fills the pools and caches as the timed runs have them.
void countOne(const std::string& name, int n, const std::function<size_t()>& once)
{
    size_t sink = 0;
    for (int i = 0; i < 1000; ++i)
        sink += once();
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < n; ++i)
        sink += once();
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    benchmark::DoNotOptimize(sink);
}

int countInstructions(int n)
{
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "--instructions counts under callgrind only: valgrind --tool=callgrind ...\n");
        return 2;
    }
#ifdef ZORTA_HAVE_TINS
    if (!checkSameWork())
        return 1;
#endif
    for (const auto& [name, frame] : parseFrames()) {
        const Frame* f = &frame;
        countOne("parse/" + name + "/wire", n, [f] { return parseWire(*f); });
#ifdef ZORTA_HAVE_TINS
        countOne("parse/" + name + "/libtins", n, [f] { return parseTins(*f); });
#endif
    }
    for (const char* kind : kBuildKinds) {
        const auto* w = &wireBuilders().at(kind);
        countOne(std::string("build/") + kind + "/wire", n, [w] { return buildWire(*w); });
#ifdef ZORTA_HAVE_TINS
        const auto* t = &tinsBuilders().at(kind);
        countOne(std::string("build/") + kind + "/libtins", n, [t] { return buildTins(*t); });
#endif
    }
    std::printf("counted %d of each\n", n);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--instructions") {
#ifdef ZORTA_HAVE_CALLGRIND
        return countInstructions(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 10000);
#else
        std::fprintf(stderr, "built without valgrind/callgrind.h: no instruction counts\n");
        return 2;
#endif
    }
    benchmark::Initialize(&argc, argv);
#ifdef ZORTA_HAVE_TINS
    if (!checkSameWork()) {
        std::printf("the two sides do not do the same work: no comparison\n");
        return 1;
    }
#else
    std::printf("libtins not found: wire only\n");
#endif
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
