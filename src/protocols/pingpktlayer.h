#pragma once
// The ping emulation: each user first learns its peer's MAC through an ARP
// bridge of its own, then sends an echo request and succeeds on the echo reply
// that carries its identifier and sequence, keeping the round-trip time.

#include <cstdint>

#include "engine/packer.h"
#include "engine/pktuser.h"
#include "protocols/icmpset.h"

class Ping_User : public PktUser, public tIcmpUserData {
public:
    static constexpr size_t kImageSize = 288;

    Ping_User() = default;
    Ping_User(const Ping_User&) = default;

    std::string ProcStr() const override;
    std::string TypeStr() const override { return "PING"; }
    void SetUserLoop() override { state = PS_BRIGE_INIT; }
    void DoneBrigeUser(PktUser* other, bool ok) override;
    void copyOther(const PktUser* from) override;
    uint64_t struct_size() const override { return kImageSize; }

    uint16_t echoIdentifier() const override { return uint16_t(identifier); }
    uint16_t echoSequence() const override { return uint16_t(sequence); }
    int linkMtu() const override { return link_mtu; }

    uint32_t identifier = 0;
    uint32_t sequence = 0;
    int32_t data_len = 0;      // echo data bytes of the request as sent
    uint32_t recv_len = 0;     // echo data bytes of the matching reply
    uint64_t send_time = 0;    // counter value just before the request went out
    float rtt = 0;             // ms, with fractions: a link can answer within 1 ms
    int link_mtu = 1500;       // the port's MTU; not stored

protected:
    void writeOther(std::vector<uint8_t>& image) const override;
    bool readOther(const uint8_t* data, size_t size) override;
};

class PingPktLayer : public tPacker<Ping_User> {
public:
    PingPktLayer();
    ~PingPktLayer() override;

    // Also asks the port registry for the port's MTU unless one was set.
    bool setDesc(const std::string& desc) override;
    // The MTU the echo data is held to (0: ask the port registry).
    void setPortMtu(int mtu) { mtu_ = mtu; }
    int portMtu() const { return mtu_; }
    // Where the users' ARP bridges send; null means the port registry.
    void setBridgeLink(PortLink* link) { bridgeLink_ = link; }

protected:
    bool parseUser(Ping_User& user, wire::Layer* layer) override;
    bool setUser(Ping_User& user, int index, const tDataSet* layer) override;
    void beforeSend(Ping_User& user) override;
    BridgeProject* addBridge(Ping_User& user, const tPortSet& port) override;
    wire::Packet* updatePacket(Ping_User& user) override;

private:
    int mtu_ = 0;
    PortLink* bridgeLink_ = nullptr;
};
