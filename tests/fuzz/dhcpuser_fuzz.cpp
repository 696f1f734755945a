// Received DHCP replies offered to the DHCP users. The input is the DHCP
// message after Ethernet, IPv4 and UDP (67 to 68); the first byte picks the
// user and how much of the header is made to fit it (so that the options get
// explored), the rest is the message. Whatever a reply does to a user, the
// user's next frame must build and a release or start-over must go through.
#include "fuzzworkdir.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "protocols/dhcppktlayer.h"
#include "protocols/dhcpset.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"

namespace {

class NoPort : public PortLink {
public:
    bool StartPort(const std::string&, PacketLayer*) override { return false; }
    void StopPort(const std::string&, PacketLayer*) override {}
    bool SendPacket(const std::string&, wire::Packet*) override { return true; }
};

constexpr uint32_t kXid = 0x5a5a0000;

struct Packer {
    NoPort port;
    std::unique_ptr<DhcpPktLayer> layer;
    tDevSet dev;
    std::shared_ptr<DataSetLayer> chain;

    Packer()
    {
        chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        auto* dhcp = new tDHCPSet(static_cast<const char*>(nullptr));
        dhcp->chaddr = tMacAddr("02:00:00:00:01:01", 1, 2);
        dhcp->xid = kXid;
        chain->appendLayer(eth);
        chain->appendLayer(new tIPv4Set());
        chain->appendLayer(new tUdpSet());
        chain->appendLayer(dhcp);
        dev.user_count = 2;
        dev.couser_count = 2;
        dev.send_inval = 3600 * 1000;
        chain->computeCalculateFields(dev);
        layer = std::make_unique<DhcpPktLayer>();
        layer->setPortLink(&port);
        layer->setDev(dev, chain);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Packer p;
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> msg(data + 1, data + size);
    const int id = sel & 1;
    auto* u = static_cast<DHCP_User*>(p.layer->idat(id));
    // A fresh user, waiting after its DISCOVER or after its REQUEST.
    p.layer->ReOn(id);
    u->state = PS_SEND;
    if (sel & 2) {
        u->step = DHCP_User::Request;
        u->offered_ip = 0x3200000a;
        u->server_id = (sel & 4) ? 0x0100000a : 0;
    }
    if ((sel & 8) && msg.size() >= 240) {
        msg[0] = 2;
        const uint32_t xid = kXid + uint32_t(id);
        msg[4] = uint8_t(xid >> 24);
        msg[5] = uint8_t(xid >> 16);
        msg[6] = uint8_t(xid >> 8);
        msg[7] = uint8_t(xid);
        msg[2] = 6;
        const uint8_t mac[6] = {2, 0, 0, 0, 1, uint8_t(1 + id)};
        std::memcpy(&msg[28], mac, 6);
        msg[236] = 0x63;
        msg[237] = 0x82;
        msg[238] = 0x53;
        msg[239] = 0x63;
    }
    wire::Packet built;
    built.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:fe"),
                                       wire::MacAddress("ff:ff:ff:ff:ff:ff"), 0x0800);
    built.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address("10.0.0.1"), wire::IPv4Address("255.255.255.255"));
    built.emplaceLayer<wire::UdpLayer>(67, 68);
    built.emplaceLayer<wire::PayloadLayer>(msg.data(), msg.size());
    built.computeCalculateFields();
    wire::Packet frame(built.data(), built.size());
    if (wire::Layer* eth = frame.firstLayer()) p.layer->ParseLayer(u, eth);
    std::unique_ptr<wire::Packet> next(p.layer->UpdatePacket(u));
    if (!next || next->size() < 14) std::abort();
    p.layer->Rlease(id);
    std::unique_ptr<wire::Packet> release(p.layer->UpdatePacket(u));
    if (!release) std::abort();
    p.layer->Stop();
    return 0;
}
