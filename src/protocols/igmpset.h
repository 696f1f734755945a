#pragma once
// The IGMP layer record: v1/v2 reports and leaves, v2 and v3 queries, and v3
// reports with group records. The top record of an IGMP template (Ethernet,
// IPv4, IGMP). Every frame it builds carries TTL 1 and the Router Alert option
// and goes to the address its message type calls for.

#include <cstdint>
#include <string>
#include <vector>

#include "protocols/protonumbers.h"
#include "records/dataset.h"
#include "records/grouprecord.h"

class tIGMPSet;

// What an IGMP host holds for its next message; the IGMP user implements it.
// A user without it sends the record's own type with the group value for its number.
class tIgmpUserData {
public:
    virtual ~tIgmpUserData() = default;
    virtual uint8_t igmpType() const = 0;
    // The user's copy of the template.
    virtual tIGMPSet const& igmpTemplate() const = 0;
    // The group the message names, network order: by default the copy's base address.
    virtual uint32_t igmpGroup() const;
};

class tIGMPSet : public tRecord<tIGMPSet> {
public:
    static constexpr size_t kImageSize = 264;

    enum MessageType : unsigned char {
        MembershipQuery = 0x11,
        V1Report = 0x12,
        V2Report = 0x16,
        LeaveGroup = 0x17,
        V3Report = 0x22,
    };
    // IGMPv3 group record types.
    enum RecordType : unsigned char {
        MODE_IS_INCLUDE = 1,
        MODE_IS_EXCLUDE = 2,
        CHANGE_TO_INCLUDE_MODE = 3,
        CHANGE_TO_EXCLUDE_MODE = 4,
        ALLOW_NEW_SOURCES = 5,
        BLOCK_OLD_SOURCES = 6,
    };

    tIGMPSet();

    static std::string typeStr(unsigned short code);
    // Whether a v3 group record says the host receives the group: EXCLUDE
    // records always do (with no sources that is plain membership), INCLUDE
    // and ALLOW records only with sources; CHANGE_TO_INCLUDE with none is a
    // leave, BLOCK never joins.
    static bool reportsMembership(unsigned char recordType, size_t sourceCount);
    // Where a message goes (host order; 0 when the type has no fixed
    // destination): the group for reports and group-specific queries,
    // 224.0.0.1 for general queries, 224.0.0.2 for leaves, 224.0.0.22 for v3 reports.
    static uint32_t destinationOf(unsigned char type, uint32_t hostOrderGroup);
    // 01:00:5e and the low 23 bits of a multicast address (host order).
    static void multicastMac(uint32_t hostOrderGroup, unsigned char out[6]);

    // The largest IPv4 packet a message may fill (its header with Router Alert included).
    static constexpr size_t kMaxPacketLen = 1500;

    size_t struct_size() const override { return kImageSize; }
    // Version 1-3, QRV 0-7, S 0-1, group addresses a host may use for the
    // type, and a message that fits one packet of kMaxPacketLen.
    bool checkSet(std::string& error) const override;
    // The IPv4 packet length of the message the record sends.
    size_t packetLength() const;
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override;
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tIGMPSet const& o) const;

    // The query's sources and the report's group records.
    std::vector<uint8_t> storeLists() const override;
    bool loadLists(uint8_t const* data, size_t size, std::string* error = nullptr) override;

    unsigned char type = MembershipQuery;
    unsigned char max_resp = 10;   // tenths of a second
    unsigned short checksum = 0xFFFF;  // 0xFFFF: computed
    unsigned char reserved = 0;
    tGroupAddr group{2, 0};
    std::vector<tGroupRecord> records;

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    bool isV3Report() const { return type == V3Report; }
};
