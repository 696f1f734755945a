#include "protocols/icmpset.h"

#include <cstdio>
#include <ctime>

#include "protocols/descriptors.h"
#include "protocols/pingpktlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/image.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "wire/icmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"

const char tICMPSet::kEchoText[] =
    "1234567890abcdefghijklmnopqrstuvwxyz0987654321qwertyuiopasdfghjklzxcvbnm";

tICMPSet::tICMPSet() : tRecord(PROTO_ICMP) {}

std::string tICMPSet::typeStr(unsigned char t) {
    switch (t) {
        case 0: return "Echo (ping) Reply";
        case 8: return "Echo (ping) Request";
        default: return std::string();
    }
}

int tICMPSet::maxDataLength(int mtu, int ipHeaderLen) {
    int n = mtu - ipHeaderLen - kEchoOverhead;
    return n < 0 ? 0 : n;
}

std::string tICMPSet::echoData(int length) {
    std::string out;
    if (length <= 0) return out;
    const size_t text = sizeof kEchoText - 1;
    out.reserve(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k) out.push_back(kEchoText[static_cast<size_t>(k) % text]);
    return out;
}

bool tICMPSet::checkSet(std::string& error) const {
    if (data_len < 0) {
        error = "数据长度不能为负数";
        return false;
    }
    if (max_data_len < 68 || max_data_len > kMaxIpPacket) {
        error = "MTU必须在68到65535之间";
        return false;
    }
    int limit = maxDataLength(max_data_len);
    if (data_len > limit) {
        error = "数据长度超过MTU允许的" + std::to_string(limit) + "字节";
        return false;
    }
    return true;
}

void tICMPSet::computeCalculateFields(tDevSet* device, tDataSet* layer) {
    if (!layer) return;
    const int n = device ? device->user_count : 1;
    if (layer->proto == PROTO_ETHERNET) {
        if (auto* eth = tEthernetSet::of(layer)) eth->ether_type = 0x0800;
    } else if (layer->proto == PROTO_IPV4) {
        if (auto* ip = tIPv4Set::of(layer)) {
            ip->protocol = 1;
            ip->dst.spreadOver(n);
            ip->ident.spreadOver(n);
        }
    } else if (layer == this) {
        identifier.spreadOver(n);
        sequence.spreadOver(n);
    }
}

bool tICMPSet::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    const int i = user->index;
    uint16_t id = static_cast<uint16_t>(identifier.At(i));
    uint16_t seq = static_cast<uint16_t>(sequence.At(i));
    int mtu = max_data_len;
    // A cross-cast that must stay: tUserLink knows no protocol, and the record builds
    // for any user; only this protocol's own user carries the values.
    if (auto const* d = dynamic_cast<tIcmpUserData const*>(user)) {
        id = d->echoIdentifier();
        seq = d->echoSequence();
        if (d->linkMtu() > 0 && d->linkMtu() < mtu) mtu = d->linkMtu();
    }
    if (mtu > kMaxIpPacket) mtu = kMaxIpPacket;
    // The IP header below (with its options) decides how much data still fits.
    int ipHeader = 20;
    if (auto* ip = packet->getLayer<wire::IPv4Layer>()) ipHeader = static_cast<int>(ip->headerLen());
    int n = data_len;
    const int limit = maxDataLength(mtu, ipHeader);
    if (n > limit) n = limit;
    std::string data = echoData(n);
    packet->emplaceLayer<wire::IcmpLayer>(
        static_cast<uint8_t>(type == 0 ? wire::IcmpLayer::EchoReply : wire::IcmpLayer::EchoRequest), id,
        seq, static_cast<uint64_t>(std::time(nullptr)), std::vector<uint8_t>(data.begin(), data.end()));
    return true;
}

void tICMPSet::buildFromPacket() {
    // Must stay checked: src_layer is whatever the parse left here (raw payload when
    // the frame was short), and only its class says it is this protocol's.
    auto const* icmp = dynamic_cast<wire::IcmpLayer const*>(src_layer);
    if (!icmp || icmp->dataLen() < 4) return;
    type = icmp->type();
    code = icmp->code();
    checksum = icmp->checksum();
    if ((type == 0 || type == 8) && icmp->dataLen() >= wire::IcmpLayer::kHeaderLen) {
        identifier = tShortGroup(icmp->echoId());
        sequence = tShortGroup(icmp->echoSequence());
        data_len = static_cast<int>(icmp->echoData().size());
        uint32_t low = static_cast<uint32_t>(icmp->echoTimestamp());
        timestamp = (low >> 24) | ((low >> 8) & 0xFF00u) | ((low << 8) & 0xFF0000u) | (low << 24);
    }
}

tShortGroup const* tICMPSet::groupRow(int row) const {
    switch (row) {
        case 3: case 4: return &identifier;
        case 5: case 6: return &sequence;
        default: return nullptr;
    }
}

int tICMPSet::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return 8;
    tShortGroup const* g = groupRow(path.index());
    return g ? g->itemCount(path.treeIndex()) : 0;
}

std::string tICMPSet::fieldName(tTreeIndex const& path) const {
    static const char* const names[] = {"Type",           "Code",
                                        "Checksum",       "Identifier(BE)",
                                        "Identifier(LE)", "Sequence Number(BE)",
                                        "Sequence Number(LE)", "Data Length"};
    int row = path.index();
    if (path.isNull() || row < 0 || row > 7) return std::string();
    tTreeIndex below = path.treeIndex();
    if (!below.isNull()) {
        tShortGroup const* g = groupRow(row);
        return g ? g->fieldName(below) : std::string();
    }
    return names[row];
}

std::string tICMPSet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    tTreeIndex below = path.treeIndex();
    int row = path.index();
    if (tShortGroup const* g = groupRow(row)) return g->valueString(below, row % 2 == 1 ? 0x12 : 2);
    if (!below.isNull()) return std::string();
    char buf[16];
    switch (row) {
        case 0: return std::to_string(type) + " (" + typeStr(type) + ")";
        case 1: return std::to_string(code);
        case 2:
            if (checksum == 0xFFFF) return "自动计算";
            std::snprintf(buf, sizeof buf, "0x%04X", checksum);
            return buf;
        case 7: return std::to_string(data_len) + "bytes";
        default: return std::string();
    }
}

std::string tICMPSet::hdrString() const { return "ICMP," + typeStr(type); }

bool tICMPSet::operator==(tICMPSet const& o) const {
    return proto == o.proto && type == o.type && code == o.code && checksum == o.checksum &&
           identifier == o.identifier && sequence == o.sequence && data_len == o.data_len &&
           max_data_len == o.max_data_len && timestamp == o.timestamp;
}

void tICMPSet::writeFields(records::ImageWriter& w) const {
    w.u8(32, type);
    w.u8(33, code);
    w.u16(34, checksum);
    identifier.store(w, 40);
    sequence.store(w, 64);
    w.i32(88, data_len);
    w.i32(92, max_data_len);
    w.u32(96, static_cast<uint32_t>(timestamp));
    w.u32(100, static_cast<uint32_t>(timestamp >> 32));
}

bool tICMPSet::readFields(records::ImageReader& r) {
    type = r.u8(32);
    code = r.u8(33);
    checksum = r.u16(34);
    if (!identifier.load(r, 40) || !sequence.load(r, 64)) return false;
    data_len = r.i32(88);
    max_data_len = r.i32(92);
    timestamp = r.u32(96) | static_cast<uint64_t>(r.u32(100)) << 32;
    if (data_len < 0 || data_len > kMaxIpPacket || max_data_len < 0 || max_data_len > kMaxIpPacket)
        return r.fail("数据长度超出范围");
    return r.ok();
}

tProtoDesc protocols::icmpDescriptor()
{
    return describe(PROTO_ICMP, "ICMP", overIPv4(), {PROTO_ICMP}, {wire::ProtocolType::Icmp},
                    &makeRecord<tICMPSet>, &makePacker<PingPktLayer>);
}

namespace {
const tProtoRegistration kRegistration(protocols::icmpDescriptor());
}  // namespace
