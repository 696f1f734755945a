#include "protocols/igmpset.h"

#include <cstdio>
#include <cstring>

#include "protocols/descriptors.h"
#include "protocols/igmppktlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/image.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "wire/ethlayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"

namespace {
constexpr uint32_t kAllHosts = 0xE0000001u;     // 224.0.0.1
constexpr uint32_t kAllRouters = 0xE0000002u;   // 224.0.0.2
constexpr uint32_t kV3Routers = 0xE0000016u;    // 224.0.0.22
constexpr uint8_t kRouterAlert = 148;

bool isMulticast(uint32_t hostOrder) { return (hostOrder & 0xF0000000u) == 0xE0000000u; }

uint32_t toHost(uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}
}  // namespace

tIGMPSet::tIGMPSet() : tRecord(PROTO_IGMP) { group.qqic = 125; }

std::string tIGMPSet::typeStr(unsigned short code) {
    switch (code) {
        case 1: return "Create Group Request";
        case 2: return "Create Group Reply";
        case 3: return "Join Group Request";
        case 4: return "Join Group Reply";
        case 5: return "Leave Group Request";
        case 6: return "Leave Group Reply";
        case 7: return "Confirm Group Request";
        case 8: return "Confirm Group Reply";
        case 0x11: return "IGMP Membership Query";
        case 0x12: return "IGMPv1 Report";
        case 0x16: return "IGMPv2 Report";
        case 0x17: return "IGMP Leave Group";
        case 0x22: return "IGMPv3 Report";
        default: return std::string();
    }
}

bool tIGMPSet::reportsMembership(unsigned char recordType, size_t sourceCount) {
    switch (recordType) {
        case MODE_IS_EXCLUDE:
        case CHANGE_TO_EXCLUDE_MODE: return true;
        case MODE_IS_INCLUDE:
        case CHANGE_TO_INCLUDE_MODE:
        case ALLOW_NEW_SOURCES: return sourceCount > 0;
        default: return false;
    }
}

uint32_t tIGMPSet::destinationOf(unsigned char t, uint32_t g) {
    switch (t) {
        case V1Report:
        case V2Report: return g;
        case LeaveGroup: return kAllRouters;
        case V3Report: return kV3Routers;
        case MembershipQuery: return g == 0 ? kAllHosts : g;
        default: return 0;
    }
}

void tIGMPSet::multicastMac(uint32_t g, unsigned char out[6]) {
    out[0] = 0x01;
    out[1] = 0x00;
    out[2] = 0x5e;
    out[3] = static_cast<unsigned char>((g >> 16) & 0x7F);
    out[4] = static_cast<unsigned char>(g >> 8);
    out[5] = static_cast<unsigned char>(g);
}

size_t tIGMPSet::packetLength() const {
    size_t len = 24;  // IPv4 header with the Router Alert option
    if (type == V3Report) {
        len += wire::IgmpV3ReportLayer::kFixedLen;
        for (tGroupRecord const& rec : records)
            len += 8 + 4 * rec.sources.size() + (rec.aux.size() + 3) / 4 * 4;
    } else if (type == MembershipQuery && group.version == 3) {
        len += wire::IgmpV3QueryLayer::kFixedLen + 4 * group.sources.size();
    } else {
        len += 8;
    }
    return len;
}

namespace {
// Host-order addresses of the first and last user, false when the text is no address.
bool groupEnds(tIpAddr const& a, uint32_t& first, uint32_t& last) {
    if (!a.isAddress()) return false;
    first = toHost(a.At(0));
    last = toHost(a.At(a.count > 1 ? a.count - 1 : 0));
    return true;
}
}  // namespace

bool tIGMPSet::checkSet(std::string& error) const {
    if (group.version < 1 || group.version > 3) {
        error = "IGMP版本必须是1到3";
        return false;
    }
    if (group.qrv > 7) {
        error = "QRV必须是0到7";
        return false;
    }
    if (group.s_flag > 1) {
        error = "S标志必须是0或1";
        return false;
    }
    uint32_t first = 0, last = 0;
    const bool known = groupEnds(group.group, first, last);
    const bool multicast = known && isMulticast(first) && isMulticast(last);
    // A general query asks about no group; a v3 report may name its groups in its records.
    const bool none = known && first == 0 && last == 0;
    if (!multicast && !(none && (type == MembershipQuery || type == V3Report))) {
        error = "组播地址" + group.group.text() + "不是组播地址";
        return false;
    }
    if (type == V3Report) {
        for (size_t k = 0; k < records.size(); ++k) {
            tGroupRecord const& rec = records[k];
            if (rec.type < MODE_IS_INCLUDE || rec.type > BLOCK_OLD_SOURCES) {
                error = "组记录" + std::to_string(k) + "的类型无效";
                return false;
            }
            uint32_t a = 0, b = 0;
            const bool ok = groupEnds(rec.group, a, b);
            // A record left at 0.0.0.0 reports the user's group.
            const bool own = ok && a == 0 && b == 0 && multicast;
            if (!own && !(ok && isMulticast(a) && isMulticast(b))) {
                error = "组记录" + std::to_string(k) + "的组播地址" + rec.group.text() + "无效";
                return false;
            }
            for (tIpAddr const& s : rec.sources) {
                if (!s.isAddress()) {
                    error = "组记录" + std::to_string(k) + "的源地址" + s.text() + "无效";
                    return false;
                }
            }
        }
    }
    for (tIpAddr const& s : group.sources) {
        if (!s.isAddress()) {
            error = "源地址" + s.text() + "无效";
            return false;
        }
    }
    if (packetLength() > kMaxPacketLen) {
        error = "IGMP报文超过" + std::to_string(kMaxPacketLen) + "字节";
        return false;
    }
    return true;
}

void tIGMPSet::computeCalculateFields(tDevSet* device, tDataSet* layer) {
    if (!layer) return;
    const int n = device ? device->user_count : 1;
    const uint32_t dst = destinationOf(type, toHost(group.group.At(0)));
    if (layer->proto == PROTO_ETHERNET) {
        auto* eth = tEthernetSet::of(layer);
        if (!eth) return;
        eth->src.spreadOver(n);
        if (isMulticast(dst)) {
            unsigned char mac[6];
            multicastMac(dst, mac);
            eth->dst = tMacAddr(mac, 0, 1);
        }
        eth->ether_type = 0x0800;
    } else if (layer->proto == PROTO_IPV4) {
        auto* ip = tIPv4Set::of(layer);
        if (!ip) return;
        ip->src.spreadOver(n);
        if (isMulticast(dst)) ip->dst = tIpAddr(dst, 0, 1);
        ip->ttl = tIntGroup(1);
        ip->tos = 0xC0;
        ip->ident = tIntGroup(0);
        ip->protocol = 2;
        bool alert = false;
        for (auto const& o : ip->options)
            if (o.code == kRouterAlert) alert = true;
        if (!alert) {
            const unsigned char zero[2] = {0, 0};
            ip->options.emplace_back(kRouterAlert, zero, 2);
        }
    }
}

uint32_t tIgmpUserData::igmpGroup() const { return igmpTemplate().group.group.At(0); }

bool tIGMPSet::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    tIGMPSet const* tpl = this;
    unsigned char t = type;
    uint32_t g;  // network order
    int at = user->index;  // which step of the records' groups applies
    // A cross-cast that must stay: tUserLink knows no protocol, and the record builds
    // for any user; only this protocol's own user carries the values.
    if (auto const* d = dynamic_cast<tIgmpUserData const*>(user)) {
        tpl = &d->igmpTemplate();
        t = d->igmpType();
        g = d->igmpGroup();
        at = 0;
    } else {
        g = group.group.At(user->index);
    }
    // An IGMPv1 query is always a general one (RFC 2236 section 4).
    if (t == MembershipQuery && tpl->group.version == 1) g = 0;
    const wire::IPv4Address groupAddr = wire::IPv4Address::fromNetwork(g);
    std::unique_ptr<wire::Layer> layer;
    if (t == V1Report) {
        layer = std::make_unique<wire::IgmpV1Layer>(t, groupAddr);
    } else if (t == V3Report) {
        auto report = std::make_unique<wire::IgmpV3ReportLayer>();
        for (tGroupRecord const& rec : tpl->records) {
            std::vector<wire::IPv4Address> sources;
            for (tIpAddr const& s : rec.sources) sources.push_back(wire::IPv4Address::fromNetwork(s.At(0)));
            // Each record names its own group; one left at 0.0.0.0 is the user's.
            const uint32_t own = rec.group.At(at);
            report->addGroupRecord(rec.type, own ? wire::IPv4Address::fromNetwork(own) : groupAddr, sources);
        }
        layer = std::move(report);
    } else if (t == MembershipQuery && tpl->group.version == 3) {
        // QRV has three bits; the S flag is bit 3.
        uint8_t sqrv = static_cast<uint8_t>((tpl->group.qrv & 0x07) | (tpl->group.s_flag ? 0x08 : 0));
        auto query = std::make_unique<wire::IgmpV3QueryLayer>(groupAddr, tpl->max_resp, sqrv);
        query->setQqic(tpl->group.qqic);
        for (tIpAddr const& s : tpl->group.sources) query->addSource(wire::IPv4Address::fromNetwork(s.At(0)));
        layer = std::move(query);
    } else if (t == MembershipQuery) {
        // Version 1 queries carry no response time: hosts read a non-zero one as version 2.
        layer = std::make_unique<wire::IgmpV2Layer>(t, groupAddr, tpl->group.version == 1 ? 0 : tpl->max_resp);
    } else {
        layer = std::make_unique<wire::IgmpV2Layer>(t, groupAddr, 0);
    }

    // Hosts send IGMP to the group (or the routers' address), never beyond
    // the link, with Router Alert so that switches and routers look at it.
    if (auto* ip = packet->getLayer<wire::IPv4Layer>()) {
        uint32_t dst = destinationOf(t, groupAddr.toHost());
        if (isMulticast(dst)) {
            ip->setDstIp(wire::IPv4Address::fromHost(dst));
            if (auto* eth = packet->getLayer<wire::EthLayer>()) {
                unsigned char mac[6];
                multicastMac(dst, mac);
                eth->setDstMac(wire::MacAddress(mac));
            }
        }
        ip->setTtl(1);
        if (ip->getOption(kRouterAlert).totalLength == 0) {
            const uint8_t zero[2] = {0, 0};
            ip->addOption(kRouterAlert, zero, 2);
        }
    }
    packet->addLayer(std::move(layer));
    return true;
}

void tIGMPSet::buildFromPacket() {
    if (!src_layer || !wire::isIgmp(src_layer->protocol()) || src_layer->dataLen() < 8) return;
    const uint8_t* b = src_layer->data();
    type = b[0];
    max_resp = b[1];
    checksum = static_cast<unsigned short>(b[2] << 8 | b[3]);
    const uint32_t header = static_cast<uint32_t>(b[4]) << 24 | static_cast<uint32_t>(b[5]) << 16 |
                            static_cast<uint32_t>(b[6]) << 8 | b[7];
    // Must stay: the IGMP versions share one layer kind, and only the class tells
    // whether version 3's sources or group records are there to read.
    if (auto const* q = dynamic_cast<wire::IgmpV3QueryLayer const*>(src_layer)) {
        group.version = 3;
        group.group = tIpAddr(header, 0, 1);
        group.s_flag = q->suppressFlag() ? 1 : 0;
        group.qrv = q->qrv();
        group.qqic = q->qqic();
        group.sources.clear();
        for (auto const& s : q->sources()) group.sources.emplace_back(s.toHost(), 0, 1);
    } else if (auto const* r = dynamic_cast<wire::IgmpV3ReportLayer const*>(src_layer)) {
        // Bytes 4..7 of a report are a count, not a group.
        group.version = 3;
        records.clear();
        for (auto const& rec : r->groupRecords()) {
            tGroupRecord gr(rec.recordType, tIpAddr(rec.group.toHost(), 0, 1));
            for (auto const& s : rec.sources) gr.AddSource(s.toHost());
            gr.aux.assign(rec.auxData.begin(), rec.auxData.end());
            records.push_back(std::move(gr));
        }
    } else {
        group.version = type == V1Report ? 1 : 2;
        group.group = tIpAddr(header, 0, 1);
    }
}

int tIGMPSet::itemCount(tTreeIndex const& path) const {
    if (isV3Report()) {
        if (path.isNull()) return 4 + static_cast<int>(records.size());
        int k = path.index() - 4;
        if (k < 0 || static_cast<size_t>(k) >= records.size()) return 0;
        return records[static_cast<size_t>(k)].itemCount(path.treeIndex());
    }
    if (path.isNull()) return 3 + group.itemCount(tTreeIndex(), 3);
    if (path.index() < 3 || path.index() >= itemCount(tTreeIndex())) return 0;
    return group.itemCount(path, 3);
}

std::string tIGMPSet::fieldName(tTreeIndex const& path) const {
    int row = path.index();
    if (path.isNull() || row < 0) return std::string();
    tTreeIndex below = path.treeIndex();
    if (row < 3) {
        if (!below.isNull()) return std::string();
        if (row == 0) return "Type";
        if (row == 2) return "Checksum";
        return isV3Report() ? "Reserved" : "Max Response Time";
    }
    if (!isV3Report()) return row < itemCount(tTreeIndex()) ? group.fieldName(path, 3) : std::string();
    if (row == 3) return below.isNull() ? "Num Group Records" : std::string();
    size_t k = static_cast<size_t>(row - 4);
    if (k >= records.size()) return std::string();
    return below.isNull() ? "Group Records" : records[k].fieldName(below);
}

std::string tIGMPSet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    int row = path.index();
    if (row < 0) return std::string();
    tTreeIndex below = path.treeIndex();
    if (row < 3) {
        if (!below.isNull()) return std::string();
        char buf[32];
        switch (row) {
            case 0: return typeStr(type) + "(" + hex2(type) + ")";
            case 1:
                if (isV3Report()) return hex2(max_resp);
                std::snprintf(buf, sizeof buf, "%f", max_resp / 10.0);
                return std::string(buf) + "sec";
            default:
                if (checksum == 0xFFFF) return "自动计算";
                std::snprintf(buf, sizeof buf, "0x%04X", checksum);
                return buf;
        }
    }
    if (!isV3Report()) return row < itemCount(tTreeIndex()) ? group.valueString(path, 3) : std::string();
    if (row == 3) return below.isNull() ? std::to_string(records.size()) : std::string();
    size_t k = static_cast<size_t>(row - 4);
    if (k >= records.size()) return std::string();
    return records[k].valueString(below);
}

std::string tIGMPSet::hdrString() const {
    return tProtoSet::name(PROTO_IGMP) + (type == V3Report || group.version == 3 ? "v3" : "v2");
}

bool tIGMPSet::operator==(tIGMPSet const& o) const {
    return proto == o.proto && type == o.type && max_resp == o.max_resp && checksum == o.checksum &&
           reserved == o.reserved && group == o.group && records == o.records;
}

namespace {

constexpr size_t kAddr = tIpAddr::kImageSize;

size_t addressesSize(std::vector<tIpAddr> const& list) { return 4 + list.size() * kAddr; }

void storeAddresses(records::ImageWriter& w, size_t& off, std::vector<tIpAddr> const& list) {
    w.u32(off, static_cast<uint32_t>(list.size()));
    off += 4;
    for (tIpAddr const& a : list) {
        a.store(w, off);
        off += kAddr;
    }
}

// A count no larger than what the bytes left can hold at `least` bytes an entry.
bool readCount(records::ImageReader& r, size_t& off, size_t least, uint32_t& n) {
    n = r.u32(off);
    off += 4;
    if (!r.ok()) return false;
    const size_t left = r.size() > off ? r.size() - off : 0;
    if (n > left / least) return r.fail("列表长于数据");
    return true;
}

bool loadAddresses(records::ImageReader& r, size_t& off, std::vector<tIpAddr>& list) {
    uint32_t n = 0;
    if (!readCount(r, off, kAddr, n)) return false;
    list.assign(n, tIpAddr());
    for (tIpAddr& a : list) {
        if (!a.load(r, off)) return false;
        off += kAddr;
    }
    return true;
}

}  // namespace

// Layout: the query's sources (count, then address images), then the group
// records (count, then per record: type and three spare bytes, the group, its
// sources as above, the auxiliary data's length and bytes).
std::vector<uint8_t> tIGMPSet::storeLists() const {
    if (group.sources.empty() && records.empty()) return {};
    size_t size = addressesSize(group.sources) + 4;
    for (tGroupRecord const& g : records) size += 4 + kAddr + addressesSize(g.sources) + 4 + g.aux.size();
    records::ImageWriter w(size);
    size_t off = 0;
    storeAddresses(w, off, group.sources);
    w.u32(off, static_cast<uint32_t>(records.size()));
    off += 4;
    for (tGroupRecord const& g : records) {
        w.u8(off, g.type);
        g.group.store(w, off + 4);
        off += 4 + kAddr;
        storeAddresses(w, off, g.sources);
        w.u32(off, static_cast<uint32_t>(g.aux.size()));
        w.raw(off + 4, g.aux.data(), g.aux.size());
        off += 4 + g.aux.size();
    }
    return w.take();
}

bool tIGMPSet::loadLists(uint8_t const* data, size_t size, std::string* error) {
    records::ImageReader r(data, size);
    size_t off = 0;
    std::vector<tIpAddr> sources;
    std::vector<tGroupRecord> read;
    uint32_t n = 0;
    if (loadAddresses(r, off, sources) && readCount(r, off, 4 + kAddr + 4 + 4, n)) {
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            tGroupRecord g(r.u8(off), tIpAddr());
            if (!g.group.load(r, off + 4)) break;
            off += 4 + kAddr;
            if (!loadAddresses(r, off, g.sources)) break;
            const uint32_t aux = r.u32(off);
            off += 4;
            if (aux > (size > off ? size - off : 0)) {
                r.fail("辅助数据长于数据");
                break;
            }
            g.aux.resize(aux);
            if (aux && !r.raw(off, &g.aux[0], aux)) break;
            off += aux;
            read.push_back(std::move(g));
        }
    }
    if (r.ok() && off != size) r.fail("列表之后还有多余字节");
    if (!r.ok()) {
        if (error) *error = r.error();
        return false;
    }
    group.sources = std::move(sources);
    records = std::move(read);
    return true;
}

void tIGMPSet::writeFields(records::ImageWriter& w) const {
    w.u8(32, type);
    w.u8(33, max_resp);
    w.u16(34, checksum);
    w.u8(36, reserved);
    w.i32(48, group.version);
    group.group.store(w, 56);
    w.u8(208, group.s_flag);
    w.u8(209, group.qrv);
    w.u8(210, group.qqic);
}

bool tIGMPSet::readFields(records::ImageReader& r) {
    type = r.u8(32);
    max_resp = r.u8(33);
    checksum = r.u16(34);
    reserved = r.u8(36);
    group.version = r.i32(48);
    if (group.version < 1 || group.version > 3) return r.fail("IGMP版本超出范围");
    if (!group.group.load(r, 56)) return false;
    group.s_flag = r.u8(208);
    group.qrv = r.u8(209);
    group.qqic = r.u8(210);
    if (group.s_flag > 1) return r.fail("S标志既不是0也不是1");
    if (group.qrv > 7) return r.fail("QRV超出三位");
    // Images carry neither the query's sources nor the group records.
    group.sources.clear();
    records.clear();
    return r.ok();
}

tProtoDesc protocols::igmpDescriptor()
{
    return describe(PROTO_IGMP, "IGMP", overIPv4(), {PROTO_IGMP},
                    {wire::ProtocolType::IgmpV1, wire::ProtocolType::IgmpV2, wire::ProtocolType::IgmpV3},
                    &makeRecord<tIGMPSet>, &makePacker<IgmpPktLayer>);
}

namespace {
const tProtoRegistration kRegistration(protocols::igmpDescriptor());
}  // namespace
