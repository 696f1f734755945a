// The DHCPv4 client emulation against dnsmasq in the peer namespace, and the
// dnsmasq peer itself against a scripted client.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <thread>

#include "engine/protocolhandler.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "support/dnsmasq.h"
#include "support/lab.h"
#include "support/labport.h"
#include "support/waitfor.h"
#include "support/tshark.h"
#include "wire/dhcplayer.h"
#include "wire/ipv4address.h"
#include "wire/packet.h"
#include "wire/pcapfile.h"

using namespace std::chrono_literals;

namespace {

// One DISCOVER/OFFER/REQUEST/ACK exchange by scapy, printing "ACK <address>".
std::vector<std::string> scriptedClient(const std::string& iface, const std::string& mac)
{
    return {"/usr/bin/python3", "-c",
            "import sys\n"
            "from scapy.all import conf, Ether, IP, UDP, BOOTP, DHCP, srp1\n"
            "conf.checkIPaddr = False\n"
            "iface, mac = sys.argv[1], sys.argv[2]\n"
            "hw = bytes.fromhex(mac.replace(':', ''))\n"
            "base = Ether(src=mac, dst='ff:ff:ff:ff:ff:ff') / IP(src='0.0.0.0', dst='255.255.255.255') / "
            "UDP(sport=68, dport=67) / BOOTP(chaddr=hw, xid=0x5a5a0001, flags=0x8000)\n"
            "def opt(p, name):\n"
            "    return [o[1] for o in p[DHCP].options if isinstance(o, tuple) and o[0] == name][0]\n"
            "offer = srp1(base / DHCP(options=[('message-type', 'discover'), 'end']), iface=iface, timeout=60, verbose=0)\n"
            "if offer is None: sys.exit('no offer')\n"
            "req = base / DHCP(options=[('message-type', 'request'), ('requested_addr', offer[BOOTP].yiaddr),"
            " ('server_id', opt(offer, 'server_id')), 'end'])\n"
            "ack = srp1(req, iface=iface, timeout=60, verbose=0)\n"
            "if ack is None or opt(ack, 'message-type') != 5: sys.exit('no ack')\n"
            "print('ACK', ack[BOOTP].yiaddr, flush=True)\n",
            iface, mac};
}

TEST(DnsmasqPeer, ReadsTheLeaseFileFormat)
{
    auto leases = lab::DnsmasqPeer::parseLeases(
        "1700000000 02:5a:00:00:40:01 198.51.100.100 host1 01:02:5a:00:00:40:01\n"
        "1700000001 02:5a:00:00:40:02 198.51.100.101 * *\n"
        "duid 00:01:00:01:2c:aa:bb:cc\n"
        "\n"
        "17x 02:5a:00:00:40:03 198.51.100.102\n"
        "1700000002 02:5a:00:00:40:04 198.51.100.103\n");
    ASSERT_EQ(leases.size(), 3u);
    EXPECT_EQ(leases[0].expiry, 1700000000);
    EXPECT_EQ(leases[0].mac, "02:5a:00:00:40:01");
    EXPECT_EQ(leases[0].ip, "198.51.100.100");
    EXPECT_EQ(leases[0].hostname, "host1");
    EXPECT_EQ(leases[0].clientId, "01:02:5a:00:00:40:01");
    EXPECT_EQ(leases[1].hostname, "*");
    EXPECT_EQ(leases[2].ip, "198.51.100.103");
    EXPECT_EQ(leases[2].clientId, "*");
}

TEST(DnsmasqPeer, CommandCarriesTheConfigurationAsArguments)
{
    lab::DnsmasqConfig c;
    c.iface = "ztp0";
    c.rangeStart = "198.51.100.10";
    c.rangeEnd = "198.51.100.20";
    c.router = "198.51.100.1";
    c.leaseSeconds = 600;
    auto argv = lab::DnsmasqPeer::command(c, "/tmp/x.leases");
    auto has = [&](const std::string& a) { return std::find(argv.begin(), argv.end(), a) != argv.end(); };
    EXPECT_TRUE(has("--dhcp-range=198.51.100.10,198.51.100.20,255.255.255.0,600"));
    EXPECT_TRUE(has("--dhcp-option=option:router,198.51.100.1"));
    EXPECT_TRUE(has("--dhcp-leasefile=/tmp/x.leases"));
    EXPECT_TRUE(has("--interface=ztp0"));
    EXPECT_TRUE(has("--port=0"));
    EXPECT_TRUE(has("--dhcp-authoritative"));
    // No DNS server option unless one is configured.
    for (const auto& a : argv) EXPECT_EQ(a.find("dns-server"), std::string::npos) << a;
}

TEST(DnsmasqPeer, LeasesToAScriptedClientAndStopsCleanly)
{
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("dnsmasq");
    ASSERT_TRUE(pair.ok()) << pair.error();
    std::string file;
    {
        lab::DnsmasqPeer server;
        ASSERT_TRUE(server.start(pair.peer(), lab::labServer(pair.info().peerIf))) << server.error();
        EXPECT_TRUE(server.leases().empty());

        const std::string mac = "02:5a:00:00:40:01";
        lab::RunResult r = pair.emu().exec(scriptedClient(pair.info().emuIf, mac), lab::kPeerStartLimit);
        ASSERT_TRUE(r.ok()) << r.describe() << "\n" << server.log();
        ASSERT_EQ(r.output.rfind("ACK 198.51.100.", 0), 0u) << r.output;
        const std::string ip = r.output.substr(4, r.output.find_first_of("\r\n") - 4);

        ASSERT_TRUE(server.waitForLeases([&](const std::vector<lab::DnsmasqLease>& l) {
            return l.size() == 1 && l[0].mac == mac && l[0].ip == ip;
        })) << server.log();
        file = server.leaseFile();
        server.stop();
        EXPECT_FALSE(server.running());
        server.stop();  // a second stop is harmless
    }
    // The private folder of the lease file goes with the peer.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}


constexpr int kUsers = 50;
const char kFirstMac[] = "02:5a:00:00:50:01";
const char kMacPrefix[] = "02:5a:00:00:50:";  // our users' MACs, as dnsmasq writes them

using testsupport::waitFor;

std::string ipText(uint32_t networkOrder) { return wire::IPv4Address::fromNetwork(networkOrder).toString(); }

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The DHCP messages a user sent, in order.
std::vector<int> sentTypes(const PktUser& u)
{
    std::vector<int> out;
    for (const PktRecord& r : u.history()) {
        if (r.getDirection() != PktRecord::kSent) continue;
        wire::Packet p(r.getPacket().data(), r.getPacket().size());
        auto* d = p.getLayer<wire::DhcpLayer>();
        out.push_back(d ? d->messageType() : -1);
    }
    return out;
}

std::shared_ptr<PacketLayer> startUsers(const lab::LabInfo& info)
{
    auto chain = std::make_shared<DataSetLayer>();
    auto* eth = new tEthernetSet();
    eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
    auto* ip = new tIPv4Set();
    auto* udp = new tUdpSet();
    auto* dhcp = new tDHCPSet(info.emuIf.c_str());
    dhcp->chaddr = tMacAddr(kFirstMac, 1, kUsers);
    chain->appendLayer(eth);
    chain->appendLayer(ip);
    chain->appendLayer(udp);
    chain->appendLayer(dhcp);
    tDevSet dev;
    dev.user_count = kUsers;
    dev.couser_count = kUsers;
    dev.max_time = 3;
    dev.timeout = 3000;
    dev.send_inval = 20;
    dev.usloop = LOOP_FIRST_SUCCESS;
    chain->computeCalculateFields(dev);
    std::shared_ptr<PacketLayer> layer = tProtoSet(PROTO_DHCPV4).allocLayer();
    if (!layer) return layer;
    layer->setDesc(info.emuIf);
    layer->setDev(dev, chain);
    layer->Start();
    return layer;
}

bool leaseListed(const std::vector<lab::DnsmasqLease>& leases, const std::string& mac)
{
    for (const auto& l : leases)
        if (l.mac == mac) return true;
    return false;
}

// The inner run: the program's side in the emulator namespace.
void runUsers(const lab::LabInfo& info, const std::string& leaseFile)
{
    ASSERT_EQ(lab::prepareEmulatorPort(info), "");
    std::shared_ptr<PacketLayer> base = startUsers(info);
    auto* layer = dynamic_cast<DhcpPktLayer*>(base.get());
    ASSERT_NE(layer, nullptr) << "no DHCP packer registered";
    auto user = [&](int i) { return static_cast<DHCP_User*>(layer->idat(i)); };
    // The server's view, from settled reads of its lease file.
    std::vector<lab::DnsmasqLease> seen;
    auto leasesUntil = [&](const std::function<bool(const std::vector<lab::DnsmasqLease>&)>& pred) {
        return lab::DnsmasqPeer::waitForLeaseFile(leaseFile, pred, lab::kEventLimit, &seen);
    };
    auto state = [&](int i) {
        AutoLock q(layer->queueLock());
        return std::make_pair(user(i)->state, user(i)->step);
    };

    // All 50 lease, with what the server was told to give.
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < kUsers; ++i)
            if (state(i).first != PS_SUCCESS) return false;
        return true;
    }, lab::kEventLimit)) << "not every user leased";
    std::set<uint32_t> addresses;
    std::map<std::string, std::string> byMac;
    {
        AutoLock q(layer->queueLock());
        for (int i = 0; i < kUsers; ++i) {
            SCOPED_TRACE(i);
            DHCP_User* u = user(i);
            EXPECT_EQ(u->step, DHCP_User::AckReceived);
            EXPECT_EQ(ipText(u->subnet_mask), "255.255.255.0");
            EXPECT_EQ(ipText(u->router), "198.51.100.254");
            EXPECT_EQ(ipText(u->dns), "203.0.113.53");
            EXPECT_EQ(u->lease_time, 1800u);
            EXPECT_EQ(ipText(u->server_id), info.peerIp);
            EXPECT_EQ(u->client_ip, u->offered_ip);
            const uint32_t host = ntohl(u->client_ip);
            EXPECT_GE(host & 0xFF, 100u);
            EXPECT_LE(host & 0xFF, 199u);
            EXPECT_EQ(ipText(u->client_ip).rfind("198.51.100.", 0), 0u);
            addresses.insert(u->client_ip);
            char mac[32];
            std::snprintf(mac, sizeof mac, "%s%02x", kMacPrefix, i + 1);
            byMac[mac] = ipText(u->client_ip);
            EXPECT_EQ(sentTypes(*u), (std::vector<int>{1, 3}));
        }
    }
    EXPECT_EQ(addresses.size(), size_t(kUsers));

    // The server lists exactly those hardware addresses, each at its user's address.
    ASSERT_TRUE(leasesUntil([&](const auto& l) { return l.size() == size_t(kUsers); })) << seen.size();
    std::map<std::string, std::string> listed;
    for (const auto& l : seen) listed[lower(l.mac)] = l.ip;
    EXPECT_EQ(listed, byMac);

    // Release: the server frees the lease.
    const int r = 7;
    char macR[32];
    std::snprintf(macR, sizeof macR, "%s%02x", kMacPrefix, r + 1);
    const uint32_t leasedR = user(r)->client_ip;
    ASSERT_TRUE(layer->Rlease(r));
    ASSERT_TRUE(waitFor([&] { return state(r) == std::make_pair(uint16_t(PS_SUCCESS), uint16_t(DHCP_User::Release)); },
                        lab::kEventLimit));
    EXPECT_TRUE(leasesUntil([&](const auto& l) { return !leaseListed(l, macR); })) << "lease of " << macR
                                                                                   << " not freed";
    EXPECT_EQ(seen.size(), size_t(kUsers - 1));
    {
        AutoLock q(layer->queueLock());
        EXPECT_EQ(user(r)->client_ip, leasedR);
        EXPECT_EQ(sentTypes(*user(r)), (std::vector<int>{1, 3, 7}));
    }

    // Start over: a new lease for the released user.
    ASSERT_TRUE(layer->ReOn(r));
    ASSERT_TRUE(waitFor([&] { return state(r) == std::make_pair(uint16_t(PS_SUCCESS), uint16_t(DHCP_User::AckReceived)); },
                        lab::kEventLimit));
    EXPECT_TRUE(leasesUntil([&](const auto& l) { return leaseListed(l, macR); })) << "no new lease for " << macR;
    EXPECT_EQ(seen.size(), size_t(kUsers));
    {
        AutoLock q(layer->queueLock());
        EXPECT_NE(user(r)->client_ip, 0u);
        EXPECT_EQ(sentTypes(*user(r)), (std::vector<int>{1, 3, 7, 1, 3}));
    }

    // A REQUEST for an address the server does not own: the server refuses it
    // with a NAK or, as RFC 2131 allows, stays silent; either way the attempt
    // fails and the next one starts with DISCOVER. (The replayed NAK of the
    // unit tests is what proves the NAK's handling.)
    const int n = 3;
    {
        AutoLock q(layer->queueLock());
        AutoLock users(layer->userLock());
        DHCP_User* u = user(n);
        u->step = DHCP_User::Request;
        u->offered_ip = wire::IPv4Address("203.0.113.9").toNetwork();
        u->client_ip = 0;
        u->own_ip = 0;
        u->peer_ip = 0xFFFFFFFFu;
        std::memset(u->peer_mac, 0xFF, 6);
        u->attempt = u->succ_count = u->fail_count = 0;
        u->state = PS_PROCESS;
        layer->AddOnline(n);
        layer->ReStart();
    }
    ASSERT_TRUE(waitFor([&] {
        AutoLock q(layer->queueLock());
        return user(n)->fail_count == 1 && user(n)->state == PS_SUCCESS;
    }, lab::kEventLimit)) << "user " << n << ": " << user(n)->LogStr();
    {
        AutoLock q(layer->queueLock());
        DHCP_User* u = user(n);
        EXPECT_EQ(u->succ_count, 1u);
        // DISCOVER, REQUEST (ACKed), the foreign REQUEST (refused), then DISCOVER again.
        EXPECT_EQ(sentTypes(*u), (std::vector<int>{1, 3, 3, 1, 3}));
        bool nak = false, timedOut = false;
        for (const PktRecord& rec : u->history()) {
            if (rec.getDirection() != PktRecord::kReceived) continue;
            if (rec.getStatus() == uint8_t(PS_TIMEOUT)) timedOut = true;
            wire::Packet p(rec.getPacket().data(), rec.getPacket().size());
            if (auto* d = p.getLayer<wire::DhcpLayer>(); d && d->messageType() == wire::DhcpNak) nak = true;
        }
        EXPECT_TRUE(nak || timedOut) << "the foreign REQUEST ended neither in a NAK nor in a time-out";
        std::printf("foreign request: %s\n", nak ? "nak" : "time-out");
    }
    base->Stop();
}

TEST(DhcpLab, FiftyUsersLeaseReleaseRenewAndNakAgainstDnsmasq)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runUsers(info, lab::env("ZORTA_DHCP_LEASES"));
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("dhcp");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::DnsmasqPeer server;
    ASSERT_TRUE(server.start(pair.peer(), lab::labServer(pair.info().peerIf))) << server.error();
    lab::TsharkCapture capture;
    lab::TempDir dir;
    const std::string pcap = dir.file("dhcp.pcapng");
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, pcap, "udp port 67 or udp port 68")) << capture.error();
    lab::RunResult r = pair.runInnerTest({"ZORTA_DHCP_LEASES=" + server.leaseFile()});
    // Our users' frames in the file before the capture ends (the counts checked below).
    const std::string fromUs = " && eth.src[0:5] == 02:5a:00:00:50";
    testsupport::waitFor([&] {
        return capture.fields({"frame.number"}, "dhcp.option.dhcp == 1" + fromUs).size() >= size_t(kUsers + 2) &&
               capture.fields({"frame.number"}, "dhcp.option.dhcp == 3" + fromUs).size() >= size_t(kUsers + 3) &&
               !capture.fields({"frame.number"}, "dhcp.option.dhcp == 7" + fromUs).empty();
    }, lab::kEventLimit, 200ms);
    capture.stop();
    EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\n--- dnsmasq:\n" << server.log();
    // Every frame of ours is clean under the strict check. (dnsmasq's leave the
    // peer's veth with their UDP checksum left to the hardware, so a capture on
    // that side sees them unfinished.)
    EXPECT_EQ(capture.strictProblems("eth.src != " + pair.info().peerMac), "");

    // Every frame our users sent, checked by tshark on its own.
    wire::PcapFileReader reader;
    ASSERT_TRUE(reader.open(pcap)) << reader.error();
    std::vector<testsupport::Frame> ours;
    wire::RawPacket raw;
    const std::string prefix = kMacPrefix;
    while (reader.next(raw)) {
        if (raw.size() < 14) continue;
        char src[18];
        std::snprintf(src, sizeof src, "%02x:%02x:%02x:%02x:%02x:%02x", raw.data()[6], raw.data()[7],
                      raw.data()[8], raw.data()[9], raw.data()[10], raw.data()[11]);
        if (std::string(src).rfind(prefix, 0) == 0) ours.push_back(raw.bytes());
    }
    EXPECT_GE(ours.size(), size_t(2 * kUsers + 2));
    testsupport::TsharkResult t = testsupport::tsharkDecode(
        ours, {"dhcp.option.dhcp", "dhcp.option.dhcp_server_id", "dhcp.option.requested_ip_address", "dhcp.ip.client"});
    ASSERT_TRUE(t.ran) << t.error;
    EXPECT_EQ(testsupport::tsharkProblems(t), "");
    std::map<std::string, int> types;
    for (const auto& f : t.frames) {
        const std::string type = f.value("dhcp.option.dhcp");
        ++types[type];
        if (type == "1") {
            // No server identifier and no requested 0.0.0.0 in a DISCOVER.
            EXPECT_FALSE(f.has("dhcp.option.dhcp_server_id"));
            EXPECT_NE(f.value("dhcp.option.requested_ip_address"), "0.0.0.0");
        }
        if (type == "7") {
            EXPECT_EQ(f.value("dhcp.option.dhcp_server_id"), pair.info().peerIp);
            EXPECT_NE(f.value("dhcp.ip.client"), "0.0.0.0");
            EXPECT_FALSE(f.has("dhcp.option.requested_ip_address"));
        }
    }
    EXPECT_EQ(types["7"], 1);
    EXPECT_GE(types["1"], kUsers + 2);
    EXPECT_GE(types["3"], kUsers + 3);
    // A NAK the users saw is one dnsmasq says it sent.
    if (r.output.find("foreign request: nak") != std::string::npos) {
        EXPECT_NE(server.log().find("DHCPNAK"), std::string::npos) << server.log();
    } else {
        EXPECT_NE(r.output.find("foreign request: time-out"), std::string::npos) << r.output;
    }
}

}  // namespace
