#pragma once
// The IPv4 layer record: header fields, with identification, fragment
// offset, TTL and both addresses as per-user step values, and options.

#include <vector>

#include "records/dataset.h"
#include "records/ipaddr.h"
#include "records/magicopt.h"
#include "records/stepvalue.h"

class tIPv4Set : public tRecord<tIPv4Set> {
public:
    static constexpr size_t kImageSize = 456;

    tIPv4Set();
    // Source: the adapter's address plus 13; destination: the adapter's address.
    explicit tIPv4Set(char const* adapter);

    // The user's own and peer addresses for user i.
    void fillUser(tUserLink& user, int i) const;
    // flags * 8192 + fragment offset of user i (mod 8192).
    uint16_t flagsAndOffset(int i) const;

    size_t struct_size() const override { return kImageSize; }
    // Options must fit the 40 bytes of an IPv4 header.
    bool checkSet(std::string& error) const override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tIPv4Set const& o) const;

    unsigned char version = 4;
    unsigned char hdr_len = 20;
    unsigned char hdr_len_auto = 1;
    unsigned int total_len = 0;
    unsigned char total_len_auto = 1;
    unsigned char tos_mode = 0;  // the page's "service mode": 0 TOS, else DSCP
    unsigned char tos = 0;       // DS field
    unsigned char flags = 0;     // 2 don't fragment, 1 more fragments
    tIntGroup ident{0};
    tIntGroup frag{0};
    tIntGroup ttl{64};
    tIpAddr src{"192.168.1.5", 0, 1};
    tIpAddr dst{"192.168.1.1", 0, 1};
    unsigned char auto_mac = 1;  // the page's automatic multicast/broadcast flags;
    unsigned char auto_ttl = 1;  // kept for it, they do not change packets
    unsigned char protocol = 17;
    unsigned short checksum = 0;
    unsigned char checksum_auto = 1;
    std::vector<tMagicOpt> options;  // code = option type, data = option value

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;
};
