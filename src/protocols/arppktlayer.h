#pragma once
// The ARP emulation: each user asks for its target IP and succeeds on the
// target's reply, keeping the replier's IP and MAC. Also the packer of the
// one-user bridge that finds a peer's MAC for a ping (or UDP) user.

#include <cstdint>

#include "engine/packer.h"
#include "engine/pktuser.h"

class ARP_User : public PktUser {
public:
    static constexpr size_t kImageSize = 268;
    static constexpr size_t kRepliedIpAt = 256;
    static constexpr size_t kRepliedMacAt = 260;

    ARP_User() = default;
    ARP_User(const ARP_User&) = default;

    std::string ProcStr() const override { return "ArpRequest"; }
    std::string TypeStr() const override { return "ARP"; }
    void copyOther(const PktUser* from) override;
    uint64_t struct_size() const override { return kImageSize; }

    uint32_t replied_ip = 0;  // network order
    uint8_t replied_mac[6] = {};

protected:
    void writeOther(std::vector<uint8_t>& image) const override;
    bool readOther(const uint8_t* data, size_t size) override;
};

class ArpPktLayer : public tPacker<ARP_User> {
public:
    ArpPktLayer();
    ~ArpPktLayer() override;

protected:
    bool parseUser(ARP_User& user, wire::Layer* layer) override;
    bool setUser(ARP_User& user, int index, const tDataSet* layer) override;
};
