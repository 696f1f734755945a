// The dnsmasq peer of the lab against a scripted client.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/dnsmasq.h"
#include "support/lab.h"

using namespace std::chrono_literals;

namespace {

// The server's settings in every test: TEST-NET addresses only.
lab::DnsmasqConfig serverConfig(const lab::LabInfo& info)
{
    lab::DnsmasqConfig c;
    c.iface = info.peerIf;
    c.rangeStart = "198.51.100.100";
    c.rangeEnd = "198.51.100.199";
    c.mask = "255.255.255.0";
    c.router = "198.51.100.254";
    c.dns = "203.0.113.53";
    c.leaseSeconds = 1800;
    return c;
}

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
            "offer = srp1(base / DHCP(options=[('message-type', 'discover'), 'end']), iface=iface, timeout=10, verbose=0)\n"
            "if offer is None: sys.exit('no offer')\n"
            "req = base / DHCP(options=[('message-type', 'request'), ('requested_addr', offer[BOOTP].yiaddr),"
            " ('server_id', opt(offer, 'server_id')), 'end'])\n"
            "ack = srp1(req, iface=iface, timeout=10, verbose=0)\n"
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
        ASSERT_TRUE(server.start(pair.peer(), serverConfig(pair.info()))) << server.error();
        EXPECT_TRUE(server.leases().empty());

        const std::string mac = "02:5a:00:00:40:01";
        lab::RunResult r = pair.emu().exec(scriptedClient(pair.info().emuIf, mac), 60s);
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


}  // namespace
