#pragma once
// The ARP layer record: one request (or reply) per user, with the four
// addresses stepping from user to user. The top record of an ARP template
// (Ethernet, ARP).

#include "protocols/protonumbers.h"
#include "records/dataset.h"
#include "records/ipaddr.h"
#include "records/macaddr.h"

class tARPSet : public tRecord<tARPSet> {
public:
    static constexpr size_t kImageSize = 464;

    // Without an adapter: target 192.168.1.43, sender that plus 13, sender MAC
    // 60:99:25:33:25:9a plus 13. With one: the adapter's address and MAC.
    explicit tARPSet(char const* adapterName = nullptr);

    static std::string protoStr(unsigned short type);

    size_t struct_size() const override { return kImageSize; }
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override;
    bool checkSet(std::string& error) const override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tARPSet const& o) const;

    unsigned char hw_type = 1;        // display only: the wire always carries 1
    unsigned short proto_type = 0x0800;
    int hw_size = 6;
    int proto_size = 4;
    unsigned short opcode = 1;        // 1 request, 2 reply
    tIpAddr sender_ip;
    tIpAddr target_ip;
    tMacAddr sender_mac;
    tMacAddr target_mac;

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    // The step value behind address row 5..8, or null.
    tStepValue const* addressRow(int row) const;
};
