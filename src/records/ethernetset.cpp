#include "records/ethernetset.h"

#include <cstdio>
#include <cstring>

#include "records/adapterlookup.h"
#include "records/image.h"
#include "records/protoset.h"

namespace {
const unsigned char kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const unsigned char kDefaultSource[6] = {0, 0, 0, 0, 0, 0x25};

// Names as the device pages have always shown them, in the pages' order.
const tEthernetSet::TypeName kTypeNames[] = {
    {0x0800, "IPv4"}, {0x0806, "ARP"}, {0x08F0, "WiMax Mac to Mac"}, {0x2001, "CGMP"},
    {0x22F1, "ROHC"}, {0x22F3, "TRILL"}, {0x22F4, "L2ISIS"},
    {0x2452, "Intel Centrino Promiscuous Packets)"}, {0x6558, "Etherent Bridge"},
    {0x8021, "PPP-IPCP"}, {0x8023, "PPP-OSICP"}, {0x8035, "RARP"}, {0x8038, "DEC-BPDU"},
    {0x8057, "PPP-IPCPv6"}, {0x809A, "802.15.4"}, {0x80D5, "SNA-over-Ethernet"},
    {0x8133, "NSRP"}, {0x8137, "IPX"}, {0x814C, "SNMP"}, {0x0818, "BPDU"}, {0x8200, "VBAS"},
    {0x8207, "PPP-CDPCP"}, {0x8281, "PPP-MPLSCP"}, {0x86DD, "IPv6"}, {0x872D, "WLCCP"},
    {0x8808, "MACC"}, {0x8809, "SLOW"}, {0x8847, "MPLS-Unicast"}, {0x8848, "MPLS-Multicast"},
    {0x8863, "PPoE-Discovery"}, {0x8864, "PPPoE-Session"}, {0x886D, "Intel ANS"},
    {0x8870, "Jumbo LLC,802.2 Jumbo Frames"}, {0x887D, "Homplug"}, {0x888E, "EAPOL"},
    {0x889A, "HyperSCSI"}, {0x88A1, "TELKONET"}, {0x88A2, "AOE"}, {0x88A4, "ECATF"},
    {0x88AB, "EPL"}, {0x88B4, "WAI"}, {0x88B7, "IEEE902.A OUI Extended"}, {0x88BB, "LWAPP"},
    {0x88C7, "802.11i Pre-Authenthication"}, {0x88CA, "TIPC"}, {0x88CC, "LLDP,802.lab"},
    {0x88D9, "LLTD"}, {0x88DC, "WSMP,IEEEP1609.3"}, {0x88DE, "VMLAB"},
    {0x88E5, "MACSEC,802.lae"}, {0x88E7, "Mac in Mac,802.lah"},
    {0x88F5, "MACSEC,802.lah"},
    {0x88F6, "MMRP,802.lak"}, {0x88F7, "PTPv2,IEEE1588v2"}, {0x8902, "CFM,802.lag"},
    {0x8906, "FCoE"}, {0x8911, "ENEA LINK IPC Protocol"},
    {0x8914, "FCoE Initialization Protocol"}, {0x9000, "LOOP"}, {0x9021, "RTMAC"},
    {0x9022, "RTCFG"}, {0xBBBB, "LWAPP"}, {0xC021, "PPP-LCP"}, {0xC023, "PPP-PAP"},
    {0xC223, "PPP-CHAP"},
};

std::string hex4(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
    return buf;
}
}  // namespace

tEthernetSet::tEthernetSet()
    : tRecord(PROTO_ETHERNET), dst(kBroadcast, 0, 1), src(kDefaultSource, 0, 1) {}

tEthernetSet::tEthernetSet(char const* adapter) : tEthernetSet() {
    records::AdapterLookup lookup = records::adapterLookup();
    unsigned char mac[32] = {};
    if (adapter && lookup.mac && lookup.mac(adapter, mac) >= 6) {
        src = tMacAddr(mac, 0, 1);
        src.Plusplus(13);
    }
}

void tEthernetSet::setVlan(int count) { vlan_count = count; }

tEthernetSet::TypeName const* tEthernetSet::typeNames(size_t& count) {
    count = sizeof kTypeNames / sizeof kTypeNames[0];
    return kTypeNames;
}

std::string tEthernetSet::protoName(unsigned short type) {
    for (auto const& t : kTypeNames)
        if (t.type == type) return t.name;
    return std::string();
}

std::string tEthernetSet::typeText(unsigned short type) {
    return protoName(type) + "(" + hex4(type) + ")";
}

void tEthernetSet::fillUser(tUserLink& user, int i) const {
    int n = tags();
    for (int k = n - 1; k >= 0; --k) {
        user.vlan_id[k] = static_cast<uint16_t>(vlan[k].id.At(i));
        user.next_type[k] = k == n - 1 ? ether_type : vlan[k + 1].tpid;
    }
    user.vlan_count = static_cast<uint8_t>(n);
    src.At(i, user.own_mac);
    dst.At(i, user.peer_mac);
    user.outer_type = n > 0 ? vlan[0].tpid : ether_type;
}

std::string tEthernetSet::hdrString() const {
    return "Etherent II, Src:" + src.addr(0) + ",Dst:" + dst.addr(0);
}

int tEthernetSet::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return tags() + 3;
    tTreeIndex below = path.treeIndex();
    int row = path.index();
    if (row == 0) return dst.itemCount(below);
    if (row == 1) return src.itemCount(below);
    if ((row == 3 && tags() >= 1) || (row == 4 && tags() == 2)) return below.isNull() ? 4 : 0;
    return 0;
}

std::string tEthernetSet::fieldName(tTreeIndex const& path) const {
    if (path.isNull()) return std::string();
    tTreeIndex below = path.treeIndex();
    switch (path.index()) {
        case 0: return below.isNull() ? "Destination" : dst.fieldName(below);
        case 1: return below.isNull() ? "Source" : src.fieldName(below);
        case 2: return "Type";
        case 3:
        case 4: {
            int k = path.index() - 3;
            if (k >= tags()) return std::string();
            if (below.isNull()) return "802.1Q Virtual LAN";
            static const char* const names[] = {"PRI", "DEI", "ID", "Type"};
            int r = below.index();
            return r >= 0 && r < 4 ? names[r] : std::string();
        }
        default: return std::string();
    }
}

std::string tEthernetSet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    tTreeIndex below = path.treeIndex();
    int n = tags();
    switch (path.index()) {
        case 0: return dst.valueString(below, 0);
        case 1: return src.valueString(below, 0);
        case 2: return n > 0 ? hex4(vlan[0].tpid) : typeText(ether_type);
        case 3:
        case 4: {
            int k = path.index() - 3;
            if (k >= n) return std::string();
            std::string after = k + 1 < n ? hex4(vlan[k + 1].tpid) : typeText(ether_type);
            if (below.isNull()) return after;
            switch (below.index()) {
                case 0: return std::to_string(vlan[k].priority);
                case 1: return std::to_string(vlan[k].dei);
                case 2: return hex4(vlan[k].id.At(0));
                case 3: return after;
                default: return std::string();
            }
        }
        default: return std::string();
    }
}

bool tEthernetSet::operator==(tEthernetSet const& o) const {
    return proto == o.proto && dst == o.dst && src == o.src && vlan_count == o.vlan_count &&
           vlan[0] == o.vlan[0] && vlan[1] == o.vlan[1] && vlan_extra == o.vlan_extra &&
           ether_type == o.ether_type && fcs == o.fcs;
}

void tEthernetSet::writeFields(records::ImageWriter& w) const {
    dst.store(w, 32);
    src.store(w, 88);
    w.i32(144, vlan_count);
    for (int k = 0; k < 2; ++k) {
        size_t off = k == 0 ? 152 : 184;
        w.u16(off, vlan[k].tpid);
        w.u8(off + 2, vlan[k].priority);
        w.u8(off + 3, vlan[k].dei);
        vlan[k].id.store(w, off + 8);
    }
    w.i32(216, vlan_extra);
    w.u16(224, ether_type);
    w.u8(226, fcs);
}

bool tEthernetSet::readFields(records::ImageReader& r) {
    if (!dst.load(r, 32) || !src.load(r, 88)) return false;
    vlan_count = r.i32(144);
    if (vlan_count < 0 || vlan_count > 2) return r.fail("VLAN数超出范围");
    for (int k = 0; k < 2; ++k) {
        size_t off = k == 0 ? 152 : 184;
        vlan[k].tpid = r.u16(off);
        vlan[k].priority = r.u8(off + 2);
        vlan[k].dei = r.u8(off + 3);
        if (!vlan[k].id.load(r, off + 8)) return false;
    }
    vlan_extra = r.i32(216);
    ether_type = r.u16(224);
    fcs = r.u8(226);
    return r.ok();
}

#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/vlanlayer.h"

bool tEthernetSet::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    packet->emplaceLayer<wire::EthLayer>(wire::MacAddress(user->own_mac),
                                         wire::MacAddress(user->peer_mac), user->outer_type);
    int n = user->vlan_count > 2 ? 2 : user->vlan_count;
    for (int k = 0; k < n; ++k)
        packet->emplaceLayer<wire::VlanLayer>(user->vlan_id[k], vlan[k].dei != 0,
                                              vlan[k].priority, user->next_type[k]);
    return true;
}

void tEthernetSet::buildFromPacket() {
    if (!src_layer || src_layer->protocol() != wire::ProtocolType::Ethernet ||
        src_layer->dataLen() < 14)
        return;
    const uint8_t* b = src_layer->data();
    ether_type = static_cast<unsigned short>(b[12] << 8 | b[13]);
    dst = tMacAddr(b, 0, 1);
    src = tMacAddr(b + 6, 0, 1);
}
