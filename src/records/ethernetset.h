#pragma once
// The Ethernet II layer record with up to two VLAN tags. Every template's
// lowest record.

#include "records/dataset.h"
#include "records/macaddr.h"
#include "records/stepvalue.h"

struct tVlanTag {
    unsigned short tpid = 0x8100;
    unsigned char priority = 0;
    unsigned char dei = 0;
    tIntGroup id{0};
    bool operator==(tVlanTag const& o) const {
        return tpid == o.tpid && priority == o.priority && dei == o.dei && id == o.id;
    }
};

class tEthernetSet : public tRecord<tEthernetSet> {
public:
    static constexpr size_t kImageSize = 232;

    tEthernetSet();
    // Source MAC: the adapter's MAC plus 13.
    explicit tEthernetSet(char const* adapter);

    void setVlan(int count);

    struct TypeName {
        unsigned short type;
        const char* name;
    };
    // The named EtherTypes, in the order the Ethernet page lists them.
    static TypeName const* typeNames(size_t& count);
    // The name of a listed EtherType, else empty.
    static std::string protoName(unsigned short type);
    // "IPv4(0x0800)"
    static std::string typeText(unsigned short type);

    // The user's link values for user i.
    void fillUser(tUserLink& user, int i) const;

    size_t struct_size() const override { return kImageSize; }
    void buildFromPacket() override;
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool last) override;
    std::string fieldName(tTreeIndex const& path) const override;
    std::string valueString(tTreeIndex const& path) const override;
    std::string hdrString() const override;
    int itemCount(tTreeIndex const& path) const override;

    bool operator==(tEthernetSet const& o) const;

    tMacAddr dst;
    tMacAddr src;
    int vlan_count = 0;
    tVlanTag vlan[2];
    int vlan_extra = 0;  // "extra VLAN value" of the page; not put on the wire
    unsigned short ether_type = 0x0800;
    unsigned char fcs = 0;  // "FCS flag" of the page; not put on the wire

protected:
    void writeFields(records::ImageWriter& w) const override;
    bool readFields(records::ImageReader& r) override;

private:
    int tags() const { return vlan_count < 0 ? 0 : (vlan_count > 2 ? 2 : vlan_count); }
};
