#pragma once
// The DHCPv4 layer record: the BOOTP header, stepping addresses and client
// MAC, server name and boot file, and up to 16 options. The top record of a
// DHCP template (Ethernet, IPv4, UDP, DHCPv4).

#include <cstdint>
#include <string>

#include "protocols/protonumbers.h"
#include "records/dataset.h"
#include "records/ipaddr.h"
#include "records/macaddr.h"
#include "records/magicopt.h"

// What a DHCP client holds for its next message; the DHCP user implements it.
// A user without it sends a DISCOVER with the record's values for its number.
class tDhcpUserData {
public:
    virtual ~tDhcpUserData() = default;
    virtual uint8_t dhcpMessageType() const = 0;
    virtual uint32_t dhcpClientIp() const = 0;       // ciaddr, network order
    virtual uint32_t dhcpTransactionId() const = 0;  // host order
    // Option 50 and option 54 values, network order; 0 leaves the option out.
    virtual uint32_t dhcpRequestedIp() const = 0;
    virtual uint32_t dhcpServerId() const = 0;
};

class tDHCPSet : public tRecord<tDHCPSet> {
public:
    static constexpr size_t kImageSize = 5528;
    static constexpr int kMaxOptions = 16;
    static constexpr size_t kSnameSize = 64;
    static constexpr size_t kFileSize = 128;

    tDHCPSet();
    // The adapter's MAC plus 13 as client MAC, and the client identifier,
    // requested address, server identifier, host name and request list options.
    explicit tDHCPSet(char const* adapterName);

    static std::string toTypeStr(unsigned char type);
    static std::string toOptStr(unsigned short code);
    // A transaction id base from a generator seeded per process.
    static uint32_t newTransactionId();
    // The largest DHCP message an MTU carries over IPv4 (header of that length) and UDP.
    static size_t maxMessageLength(int mtu, size_t ipHeaderLen = 20);

    // Appends an option; false when all 16 places are taken.
    bool addOption(tMagicOpt const& option);
    tMagicOpt const* findOption(unsigned short code) const;

    size_t struct_size() const override { return kImageSize; }
    bool checkSet(std::string& error) const override;
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    std::string toString(tTreeIndex const& path) const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tDHCPSet const& o) const;

    unsigned char op = 1;
    unsigned char htype = 1;
    unsigned char hlen = 6;
    unsigned char hops = 0;
    uint32_t xid;                 // user i uses xid + i
    unsigned short secs = 0;
    unsigned short flags = 0x8000;
    tIpAddr ciaddr;
    tIpAddr yiaddr;
    tIpAddr siaddr;
    tIpAddr giaddr;
    tMacAddr chaddr;
    unsigned char chaddr_pad[10] = {};
    char sname[kSnameSize] = {};  // always terminated
    char file[kFileSize] = {};    // always terminated
    int opt_count = 0;            // options in use, first
    tMagicOpt options[kMaxOptions];

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    tStepValue const* addressRow(int row) const;
    int usedOptions() const { return opt_count < 0 ? 0 : (opt_count > kMaxOptions ? kMaxOptions : opt_count); }
};
