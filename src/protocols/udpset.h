#pragma once
// The UDP layer record: stepping source and destination ports, and the
// payload of a UDP project's datagrams. The top record of a UDP template, and
// the transport under DHCPv4.

#include <cstdint>
#include <string>

#include "protocols/protonumbers.h"
#include "records/dataset.h"
#include "records/stepvalue.h"

// What a UDP user holds for its datagrams; the UDP user implements it.
// A user without it sends the record's port values for its number.
class tUdpUserData {
public:
    virtual ~tUdpUserData() = default;
    virtual uint16_t udpSourcePort() const = 0;
    virtual uint16_t udpDestPort() const = 0;
};

class tUdpSet : public tRecord<tUdpSet> {
public:
    static constexpr size_t kImageSize = 352;
    static constexpr size_t kPayloadSize = 259;
    // A copy carries this much of the payload area: at most 255 characters.
    static constexpr size_t kPayloadCopied = 256;
    // The host the DNS query asks for and the HTTP request is addressed to.
    static const char kHostName[];

    tUdpSet();

    // Texts longer than 255 bytes are cut (on a character boundary).
    char const* setPayload(char const* text);
    char const* getPayload() const { return payload; }
    int getPayloadLength() const;

    size_t struct_size() const override { return kImageSize; }
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;
    bool fieldCheck(tTreeIndex const& path) const override;

    bool operator==(tUdpSet const& o) const;

    tIntGroup src_port{68};
    tIntGroup dst_port{67};
    unsigned int length = 0;
    unsigned char length_auto = 1;
    unsigned int checksum = 0;
    unsigned char checksum_auto = 1;
    char payload[kPayloadSize] = {};

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    bool showsPayload() const;
};
