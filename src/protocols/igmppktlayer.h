#pragma once
// The IGMP emulation: each user is a host that sends the message of its own
// copy of the template (a report, a leave or a query). Reports and leaves are
// done once sent; a query waits for a membership report. The monitor makes a
// user join, leave or query again.

#include <cstdint>
#include <string>

#include "engine/packer.h"
#include "engine/pktuser.h"
#include "protocols/igmpset.h"

class Igmp_User : public PktUser, public tIgmpUserData {
public:
    // The base image, two bytes of padding, then the template copy's image.
    static constexpr size_t kImageSize = 520;
    static constexpr size_t kTemplateAt = 256;

    Igmp_User() = default;
    Igmp_User(const Igmp_User&) = default;

    // The name of an IGMP message type as the monitor shows it.
    static std::string ProcName(unsigned type);
    std::string ProcStr() const override { return ProcName(step); }
    std::string TypeStr() const override { return "IGMP"; }
    void copyOther(const PktUser* from) override;
    uint64_t struct_size() const override { return kImageSize; }

    uint8_t igmpType() const override { return uint8_t(step); }
    tIGMPSet const& igmpTemplate() const override { return igmp; }
    // A query names the group it asks about; every other message the user's own.
    uint32_t igmpGroup() const override;

    // The user's own group, the one it reports, joins and leaves; a query or
    // its answer never changes it. Host order.
    uint32_t groupAddress() const;
    void setGroupAddress(uint32_t hostOrder);
    // The group the user's own reports concern (host order, 0: none), and
    // whether they say the host receives it: a v1/v2 report or a v3 record of
    // membership does, a leave or a v3 report of only leaving records does not.
    uint32_t memberGroup(bool* member) const;

    tIGMPSet igmp;
    // The group a query asks about (host order; 0: all).
    uint32_t asked = 0;
    // The group of the report that answered the last query (host order; 0: none).
    uint32_t answered = 0;

protected:
    void writeOther(std::vector<uint8_t>& image) const override;
    bool readOther(const uint8_t* data, size_t size) override;
};

class IgmpPktLayer : public tPacker<Igmp_User> {
public:
    IgmpPktLayer();
    ~IgmpPktLayer() override;

    // Monitor operations on the user at a position of the user list: join
    // (an IGMPv3 CHANGE_TO_EXCLUDE report with no sources), leave (an IGMPv3
    // CHANGE_TO_INCLUDE report with no sources) and a general query that
    // waits for a report. The user starts over with fresh counts. False when
    // there is no such user or the packer was stopped (nothing is sent then).
    bool RequestGroup(int position);
    bool LeaveGroup(int position);
    bool QueryGroup(int position);

protected:
    bool parseUser(Igmp_User& user, wire::Layer* layer) override;
    bool setUser(Igmp_User& user, int index, const tDataSet* layer) override;
    wire::Packet* updatePacket(Igmp_User& user) override;

private:
    enum class Op { Join, Leave, Query };
    bool operate(int position, Op op);
};
