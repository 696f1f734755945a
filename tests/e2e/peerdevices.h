#pragma once
// What the operator types in step 4 for the devices that meet the peer kernel: three
// ARP senders and three Ping hosts stepped from one address (and MAC), and a UDP
// sender with its own ports and payload. The peer answers at 198.51.100.2; a fixed
// destination steps by one per user, so the peer also holds .3 and .4.
#include <QString>

#include <string>

#include "support/lab.h"
#include "ui/config/arppage.h"
#include "ui/config/bytesedit.h"
#include "ui/config/ethernetpage.h"
#include "ui/config/ipv4page.h"
#include "ui/config/numberedit.h"
#include "ui/config/steprow.h"
#include "ui/config/udppage.h"
#include "ui/pagedriver.h"

namespace peerdevices {

constexpr int kUsers = 3;
constexpr int kUdpSource = 5000;
constexpr int kUdpDestination = 9000;

// User i's own address and MAC (i from 0), and the peer address it meets.
inline std::string arpSender(int i) { return "198.51.100.3" + std::to_string(i); }
inline std::string arpSenderMac(int i) { return "02:5a:00:00:10:0" + std::to_string(i + 1); }
inline std::string pingSource(int i) { return "198.51.100.2" + std::to_string(i); }
inline std::string pingSourceMac(int i) { return "02:5a:00:00:20:0" + std::to_string(i + 1); }
inline std::string peerFor(int i) { return "198.51.100." + std::to_string(2 + i); }

inline QString udpPayload()
{
    return QString::fromUtf8("zorta payload 负载 %1").arg(kUdpSource);
}

// A step row typed: its value, its mode (0 fixed, 1 increasing) and, when stepped, step and count.
inline void typeRow(StepRow* row, const QString& value, int mode = 0, const QString& step = {},
                    const QString& count = {})
{
    typeInto(row->valueEdit(), value);
    chooseItem(row->modeCombo(), mode);
    if (mode != 0) {
        typeInto(row->stepEdit(), step);
        typeInto(row->countEdit(), count);
    }
}

inline void typeArpSenders(ArpSet* arp)
{
    typeRow(arp->row(ArpSet::SenderIp), QString::fromStdString(arpSender(0)), 1, "1", QString::number(kUsers));
    typeRow(arp->row(ArpSet::SenderMac), "02-5a-00-00-10-01", 1, "1", QString::number(kUsers));
    typeRow(arp->row(ArpSet::TargetIp), QString::fromStdString(peerFor(0)));
}

// Each Ping user is a host of its own: its own MAC as well as its own address.
inline void typePingMacs(EtherentSet* eth)
{
    typeRow(eth->srcRow(), QString::fromStdString(pingSourceMac(0)), 1, "1", QString::number(kUsers));
}

inline void typePingAddresses(IPv4Set* ip)
{
    typeRow(ip->row(IPv4Set::Source), QString::fromStdString(pingSource(0)), 1, "1", QString::number(kUsers));
    typeRow(ip->row(IPv4Set::Destination), QString::fromStdString(peerFor(0)));
}

inline void typeUdpPorts(UdpSet* udp)
{
    chooseItem(udp->kindCombo(), UdpSet::Custom);
    typeRow(udp->portRow(0), QString::number(kUdpSource));
    typeRow(udp->portRow(1), QString::number(kUdpDestination));
    udp->payloadEdit()->setFocus();
    typeText(udp->payloadEdit(), udpPayload());
}

inline void typeUdpDestination(IPv4Set* ip)
{
    typeRow(ip->row(IPv4Set::Destination), QString::fromStdString(peerFor(0)));
}

// The peer's further addresses for the users' stepped destinations; "" when added.
inline std::string holdUserTargets(lab::LabPair& pair)
{
    for (int i = 1; i < kUsers; ++i) {
        lab::RunResult add = pair.peer().exec({"ip", "addr", "add", peerFor(i) + "/24", "dev", pair.info().peerIf});
        if (!add.ok()) return add.describe();
    }
    return "";
}

// What the peer saw of the ARP senders: each user's address with its MAC in the peer
// kernel's neighbour table. One line per missing entry; "" when all are there.
inline std::string missingNeighbours(const lab::LabInfo& peer)
{
    lab::RunResult neigh = peer.inPeer({"ip", "neigh", "show", "dev", peer.peerIf});
    if (!neigh.ok()) return neigh.describe();
    std::string missing;
    for (int i = 0; i < kUsers; ++i) {
        const std::string entry = arpSender(i) + " lladdr " + arpSenderMac(i);
        if (neigh.output.find(entry) == std::string::npos) missing += entry + " is not in\n" + neigh.output;
    }
    return missing;
}

// What the peer saw of the Ping hosts: user i's request from its own address and MAC
// to its peer address, and the kernel's reply back to both. One line per missing frame.
inline std::string missingEchoes(const lab::TsharkCapture& capture)
{
    std::string missing;
    auto none = [&](const std::string& filter) { return capture.fields({"frame.number"}, filter).empty(); };
    for (int i = 0; i < kUsers; ++i) {
        const std::string user = pingSource(i), mac = pingSourceMac(i), peer = peerFor(i);
        const std::string request =
            "icmp.type == 8 && ip.src == " + user + " && ip.dst == " + peer + " && eth.src == " + mac;
        const std::string reply =
            "icmp.type == 0 && ip.src == " + peer + " && ip.dst == " + user + " && eth.dst == " + mac;
        for (const std::string& f : {request, reply})
            if (none(f)) missing += "no frame " + f + "\n";
    }
    // No user beyond the typed count.
    if (!none("icmp.type == 8 && ip.src == " + pingSource(kUsers))) missing += "a request from " + pingSource(kUsers) + "\n";
    return missing;
}

// Waits until the capture holds every request and reply missingEchoes looks for.
inline void holdEchoes(const lab::TsharkCapture& capture)
{
    EXPECT_TRUE(testsupport::waitFor([&] { return missingEchoes(capture).empty(); }, lab::kEventLimit,
                                     std::chrono::milliseconds(500)))
        << missingEchoes(capture);
}

}  // namespace peerdevices
