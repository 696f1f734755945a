// The emulator's side of the soak (bench/soak/soak.py): the engine without a window on
// one port of the lab, for hours. Not a test: it asserts nothing and prints what it did.
//
//   soak_driver dhcp  --iface IF --users N --online K --cycles C [--seconds S] [--workdir D]
//     DHCP users lease, and each lease is released as soon as it is acknowledged and the
//     user starts over, as the operator's "立即下线" and "立即上线" do, until C releases
//     were sent (or S seconds passed); then the leases still held are released.
//   soak_driver pppoe --iface IF --users N --online K --seconds S [--password P] [--workdir D]
//     PPPoE users with PAP open their sessions and keep them for S seconds, then Stop.
//
// log.txt is written in the working folder (--workdir), as by the program. Every
// --report seconds (default 10) one line "soak t=... " gives the counts so far.

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dhcpchain.h"
#include "engine/packetlayer.h"
#include "engine/protocolhandler.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/packerregistry.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/protoset.h"
#include "utils/lock.h"
#include "utils/log.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct Options {
    std::string mode, iface, workdir, password = "secret";
    int users = 250;
    int online = 30;
    long cycles = 0;
    int seconds = 0;
    int report = 10;
};

bool parse(int argc, char** argv, Options& o)
{
    if (argc < 2) return false;
    o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--iface") o.iface = v;
        else if (k == "--users") o.users = std::atoi(v);
        else if (k == "--online") o.online = std::atoi(v);
        else if (k == "--cycles") o.cycles = std::atol(v);
        else if (k == "--seconds") o.seconds = std::atoi(v);
        else if (k == "--report") o.report = std::atoi(v);
        else if (k == "--workdir") o.workdir = v;
        else if (k == "--password") o.password = v;
        else return false;
    }
    if (o.iface.empty() || o.users <= 0 || o.online <= 0 || o.report <= 0) return false;
    if (o.mode == "dhcp") return o.cycles > 0 || o.seconds > 0;
    return o.mode == "pppoe" && o.seconds > 0;
}

std::shared_ptr<PacketLayer> start(const Options& o, std::shared_ptr<DataSetLayer> chain, tDevSet& dev,
                                   unsigned short proto)
{
    dev.user_count = o.users;
    dev.couser_count = o.online;
    dev.max_time = 3;
    dev.timeout = 5000;
    dev.send_inval = 20;
    dev.usloop = LOOP_FIRST_SUCCESS;
    chain->computeCalculateFields(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(proto).allocLayer();
    if (!layer) return nullptr;
    layer->setDesc(o.iface);
    layer->setDev(dev, chain);
    layer->Start();
    return layer;
}

int runDhcp(const Options& o)
{
    std::shared_ptr<DataSetLayer> chain = dhcpChain(o.iface, "02:5a:00:03:00:01", o.users);
    tDevSet dev;
    std::shared_ptr<PacketLayer> layer = start(o, chain, dev, PROTO_DHCPV4);
    auto* packer = dynamic_cast<DhcpPktLayer*>(layer.get());
    if (!packer) {
        std::fprintf(stderr, "soak: no DHCP packer\n");
        return 1;
    }
    const auto t0 = clock_type::now();
    auto next = t0 + std::chrono::seconds(o.report);
    long released = 0, leased = 0, failures = 0;
    std::vector<int> toRelease, toRenew;
    auto finished = [&] {
        return (o.cycles > 0 && released >= o.cycles) ||
               (o.seconds > 0 && clock_type::now() - t0 >= std::chrono::seconds(o.seconds));
    };
    auto report = [&](const char* what) {
        const double t = std::chrono::duration<double>(clock_type::now() - t0).count();
        std::printf("soak %s t=%.0f leased=%ld released=%ld failed=%ld\n", what, t, leased, released, failures);
        std::fflush(stdout);
    };
    while (!finished()) {
        toRelease.clear();
        toRenew.clear();
        {
            AutoLock users(layer->userLock());
            for (int i = 0; i < o.users; ++i) {
                auto* u = static_cast<DHCP_User*>(layer->idat(i));
                if (!u || u->state == PS_PROCESS || u->state == PS_SEND) continue;
                if (u->state == PS_SUCCESS && u->step == DHCP_User::AckReceived && u->hasLease())
                    toRelease.push_back(i);
                else if (u->state == PS_SUCCESS && u->step == DHCP_User::Release)
                    toRenew.push_back(i);
                else if (u->state == PS_FAILED || u->state == PS_TIMEOUT)
                    toRenew.push_back(i);
            }
        }
        for (int i : toRelease)
            if (packer->Rlease(i)) ++leased;
        for (int i : toRenew) {
            auto* u = static_cast<DHCP_User*>(layer->idat(i));
            if (u && u->step == DHCP_User::Release) ++released;
            else ++failures;
            packer->ReOn(i);
        }
        if (clock_type::now() >= next) {
            report("progress");
            next += std::chrono::seconds(o.report);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The leases held now are given back before the end: the server keeps none.
    for (int round = 0; round < 100; ++round) {
        int holding = 0;
        toRelease.clear();
        {
            AutoLock users(layer->userLock());
            for (int i = 0; i < o.users; ++i) {
                auto* u = static_cast<DHCP_User*>(layer->idat(i));
                if (!u) continue;
                if (u->state == PS_SUCCESS && u->step == DHCP_User::AckReceived && u->hasLease())
                    toRelease.push_back(i);
                else if (u->state == PS_PROCESS || u->state == PS_SEND)
                    ++holding;  // an exchange under way may still end in a lease
            }
        }
        for (int i : toRelease)
            if (packer->Rlease(i)) ++leased;
        if (toRelease.empty() && holding == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    layer->Stop();
    report("done");
    return 0;
}

int runPppoe(const Options& o)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->src = tMacAddr("02:5a:00:04:00:01", 1, o.users);
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* pppoe = new tPPPoESet();
    pppoe->auth = 1;  // PAP
    pppoe->setName("alice");
    pppoe->setPassword(o.password.c_str());
    chain->appendLayer(eth);
    chain->appendLayer(pppoe);
    tDevSet dev;
    std::shared_ptr<PacketLayer> layer = start(o, chain, dev, PROTO_PPPOE);
    if (!layer) {
        std::fprintf(stderr, "soak: no PPPoE packer\n");
        return 1;
    }
    const auto t0 = clock_type::now();
    auto report = [&](const char* what) {
        int up = 0, failed = 0;
        {
            AutoLock users(layer->userLock());
            for (int i = 0; i < o.users; ++i) {
                auto* u = static_cast<PppoE_User*>(layer->idat(i));
                if (!u) continue;
                if (u->state == PS_SUCCESS) ++up;
                else if (u->state == PS_FAILED || u->state == PS_TIMEOUT) ++failed;
            }
        }
        const double t = std::chrono::duration<double>(clock_type::now() - t0).count();
        std::printf("soak %s t=%.0f sessions_up=%d failed=%d\n", what, t, up, failed);
        std::fflush(stdout);
    };
    while (clock_type::now() - t0 < std::chrono::seconds(o.seconds)) {
        std::this_thread::sleep_for(std::chrono::seconds(o.report));
        report("progress");
    }
    report("done");
    layer->Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s dhcp --iface IF --users N --online K (--cycles C | --seconds S) [--workdir D]\n"
                     "       %s pppoe --iface IF --users N --online K --seconds S [--password P] [--workdir D]\n"
                     "       [--report SECONDS]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!o.workdir.empty() && ::chdir(o.workdir.c_str()) != 0) {
        std::perror("soak: --workdir");
        return 1;
    }
    utils::LogFile::instance();  // log.txt in the working folder, as the program keeps it
    protocols::registerRecords();
    protocols::registerPackers();
    ProtocolHandler* reg = ProtocolHandler::instance();
    reg->UpdatePorts();
    if (!reg->GetDev(o.iface)) {
        std::fprintf(stderr, "soak: port %s not found\n", o.iface.c_str());
        return 1;
    }
    return o.mode == "dhcp" ? runDhcp(o) : runPppoe(o);
}
