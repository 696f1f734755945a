#pragma once
// The UDP emulation: each user sends datagrams from its own source port to its
// destination port (a DNS query to 53, an HTTP request to 80, else the payload
// text) and counts as a success once the datagram is sent.

#include <cstdint>

#include "engine/packer.h"
#include "engine/pktuser.h"
#include "protocols/udpset.h"

class Udp_User : public PktUser, public tUdpUserData {
public:
    static constexpr size_t kImageSize = 258;

    Udp_User() = default;
    Udp_User(const Udp_User&) = default;

    std::string TypeStr() const override { return "UDP"; }
    void DoneBrigeUser(PktUser* other, bool ok) override;
    void copyOther(const PktUser* from) override;
    uint64_t struct_size() const override { return kImageSize; }

    uint16_t udpSourcePort() const override { return src_port; }
    uint16_t udpDestPort() const override { return dst_port; }

    uint16_t src_port = 0;
    uint16_t dst_port = 0;

protected:
    void writeOther(std::vector<uint8_t>& image) const override;
    bool readOther(const uint8_t* data, size_t size) override;
};

class UdpPktLayer : public tPacker<Udp_User> {
public:
    UdpPktLayer();
    ~UdpPktLayer() override;

    // Where the users' ARP bridges send; null means the port registry.
    void setBridgeLink(PortLink* link) { bridgeLink_ = link; }

protected:
    bool setUser(Udp_User& user, int index, const tDataSet* layer) override;
    BridgeProject* addBridge(Udp_User& user, const tPortSet& port) override;

private:
    PortLink* bridgeLink_ = nullptr;
};
