#pragma once
// The ICMP echo layer record: echo request or reply, identifier and sequence
// stepping per user, and the echo data length. The top record of a ping
// template (Ethernet, IPv4, ICMP).

#include <cstdint>
#include <string>

#include "protocols/protonumbers.h"
#include "records/dataset.h"
#include "records/stepvalue.h"

// What a ping user holds for its next echo; the ping user implements it.
// A user without it sends the record's own values for its number.
class tIcmpUserData {
public:
    virtual ~tIcmpUserData() = default;
    virtual uint16_t echoIdentifier() const = 0;
    virtual uint16_t echoSequence() const = 0;
    // The port's MTU; the echo data is cut so that the IP packet fits it.
    virtual int linkMtu() const { return 1500; }
};

class tICMPSet : public tRecord<tICMPSet> {
public:
    static constexpr size_t kImageSize = 104;
    // Echo header and the time stamp that precedes the data.
    static constexpr int kEchoOverhead = 16;
    // No IPv4 packet is longer, whatever MTU a record or port names.
    static constexpr int kMaxIpPacket = 65535;
    static const char kEchoText[];

    tICMPSet();

    static std::string typeStr(unsigned char type);
    // The largest data length whose IP packet (with an IP header of that
    // length) fits an MTU; 0 when nothing fits.
    static int maxDataLength(int mtu, int ipHeaderLen = 20);
    // The echo data of a given length: the echo text, repeated as needed.
    static std::string echoData(int length);

    size_t struct_size() const override { return kImageSize; }
    // The data length must fit the MTU field (and so the port's packets).
    bool checkSet(std::string& error) const override;
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tICMPSet const& o) const;

    unsigned char type = 8;       // 8 echo request, 0 echo reply
    unsigned char code = 0;       // display only
    unsigned short checksum = 0xFFFF;  // 0xFFFF: computed
    tShortGroup identifier{1};
    tShortGroup sequence{1};
    int data_len = 64;
    int max_data_len = 1500;      // the MTU the data length is held to
    uint64_t timestamp = 0;       // display only

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    tShortGroup const* groupRow(int row) const;
};
