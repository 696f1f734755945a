#include "records/ipv4set.h"

#include <cstdio>

#include "records/adapterlookup.h"
#include "records/image.h"
#include "records/protoset.h"
#include "records/textutil.h"

namespace {
std::string hexByte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}
const char* const kAuto = "自动计算";
}  // namespace

tIPv4Set::tIPv4Set() : tRecord(PROTO_IPV4) {}

tIPv4Set::tIPv4Set(char const* adapter) : tIPv4Set() {
    records::AdapterLookup lookup = records::adapterLookup();
    if (!adapter || !lookup.ip) return;
    std::string ip = lookup.ip(adapter);
    if (ip.empty()) return;
    src = tIpAddr(ip.c_str(), 0, 1);
    src.Plusplus(13);
    dst = tIpAddr(ip.c_str(), 0, 1);
}

void tIPv4Set::fillUser(tUserLink& user, int i) const {
    user.own_ip = src.At(i);
    user.peer_ip = dst.At(i);
}

uint16_t tIPv4Set::flagsAndOffset(int i) const {
    return static_cast<uint16_t>((static_cast<unsigned>(flags) << 13) + frag.At(i) % 8192u);
}

std::string tIPv4Set::hdrString() const {
    return "IPv4,Src:" + src.addr(0) + ",Dst:" + dst.addr(0);
}

int tIPv4Set::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return 12;
    tTreeIndex below = path.treeIndex();
    switch (path.index()) {
        case 4: return ident.itemCount(below);
        case 10: return src.itemCount(below);
        case 11: return dst.itemCount(below);
        default: return 0;
    }
}

std::string tIPv4Set::fieldName(tTreeIndex const& path) const {
    static const char* const names[] = {
        "Version", "Header Length", "Differentiated Services Field", "Total Length",
        "Identification", "Flags", "Fragment Offset", "Time to Live", "Protocol",
        "Header Checksum", "Source Address", "Destination Address"};
    if (path.isNull()) return std::string();
    int row = path.index();
    if (row < 0 || row > 11) return std::string();
    tTreeIndex below = path.treeIndex();
    if (!below.isNull()) {
        if (row == 4) return ident.fieldName(below);
        if (row == 10) return src.fieldName(below);
        if (row == 11) return dst.fieldName(below);
        return std::string();
    }
    return names[row];
}

std::string tIPv4Set::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    tTreeIndex below = path.treeIndex();
    bool deeper = !below.isNull();
    switch (path.index()) {
        case 0: return deeper ? "" : std::to_string(version);
        case 1:
            return deeper ? "" : std::to_string(hdr_len) + " bytes(" + std::to_string(hdr_len / 4) + ")";
        case 2: return deeper ? "" : hexByte(tos);
        case 3: return deeper ? "" : (total_len_auto ? kAuto : std::to_string(total_len));
        case 4: return ident.valueString(below, 2);
        case 5: return deeper ? "" : hexByte(flags);
        case 6: return deeper ? "" : frag.valueString(below, 2);
        case 7: return deeper ? "" : ttl.valueString(below, 0);
        case 8: return deeper ? "" : std::to_string(protocol);
        case 9: return deeper ? "" : (checksum_auto ? kAuto : formatString(checksum, 2));
        case 10: return src.valueString(below, 0);
        case 11: return dst.valueString(below, 0);
        default: return std::string();
    }
}

bool tIPv4Set::operator==(tIPv4Set const& o) const {
    return proto == o.proto && version == o.version && hdr_len == o.hdr_len &&
           hdr_len_auto == o.hdr_len_auto && total_len == o.total_len &&
           total_len_auto == o.total_len_auto && tos_mode == o.tos_mode && tos == o.tos &&
           flags == o.flags && ident == o.ident && frag == o.frag && ttl == o.ttl &&
           src == o.src && dst == o.dst && auto_mac == o.auto_mac && auto_ttl == o.auto_ttl &&
           protocol == o.protocol && checksum == o.checksum &&
           checksum_auto == o.checksum_auto && options == o.options;
}

void tIPv4Set::writeFields(records::ImageWriter& w) const {
    w.u8(32, version);
    w.u8(33, hdr_len);
    w.u8(34, hdr_len_auto);
    w.u32(36, total_len);
    w.u8(40, total_len_auto);
    w.u8(41, tos_mode);
    w.u8(42, tos);
    w.u8(43, flags);
    ident.store(w, 48);
    frag.store(w, 72);
    ttl.store(w, 96);
    src.store(w, 120);
    dst.store(w, 272);
    w.u8(424, auto_mac);
    w.u8(425, auto_ttl);
    w.u8(426, protocol);
    w.u16(428, checksum);
    w.u8(430, checksum_auto);
}

bool tIPv4Set::readFields(records::ImageReader& r) {
    version = r.u8(32);
    hdr_len = r.u8(33);
    hdr_len_auto = r.u8(34);
    total_len = r.u32(36);
    total_len_auto = r.u8(40);
    tos_mode = r.u8(41);
    tos = r.u8(42);
    flags = r.u8(43);
    if (!ident.load(r, 48) || !frag.load(r, 72) || !ttl.load(r, 96)) return false;
    if (!src.load(r, 120) || !dst.load(r, 272)) return false;
    auto_mac = r.u8(424);
    auto_ttl = r.u8(425);
    protocol = r.u8(426);
    checksum = r.u16(428);
    checksum_auto = r.u8(430);
    options.clear();  // stored images carry no options
    return r.ok();
}

#include "wire/ipv4layer.h"
#include "wire/packet.h"

bool tIPv4Set::checkSet(std::string& error) const {
    if (!records::allAddresses({{"源地址", &src}, {"目的地址", &dst}}, error)) return false;
    size_t total = 0;
    for (auto const& o : options) total += o.code == 0 || o.code == 1 ? 1 : 2 + o.length;
    if (total > wire::IPv4Layer::kMaxOptionsLen) {
        error = "IPv4选项总长度超过40字节";
        return false;
    }
    return true;
}

bool tIPv4Set::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    const int i = user->index;
    auto layer = std::make_unique<wire::IPv4Layer>(wire::IPv4Address::fromNetwork(user->own_ip),
                                                   wire::IPv4Address::fromNetwork(user->peer_ip));
    layer->setTtl(static_cast<uint8_t>(ttl.At(i)));
    layer->setIdentification(static_cast<uint16_t>(ident.At(i)));
    layer->setFlagsAndFragment(flagsAndOffset(i));
    layer->setTos(tos);
    unsigned char value[tMagicOpt::kDataSize];
    for (auto const& o : options) {
        int n = static_cast<int>(o.At(i, value));
        // An option that no longer fits the header is left out: the header stays valid.
        layer->addOption(static_cast<uint8_t>(o.code), value, static_cast<size_t>(n));
    }
    packet->addLayer(std::move(layer));
    return true;
}

void tIPv4Set::buildFromPacket() {
    if (!src_layer || src_layer->protocol() != wire::ProtocolType::IPv4 ||
        src_layer->dataLen() < 20)
        return;
    const uint8_t* b = src_layer->data();
    version = b[0] >> 4;
    hdr_len = static_cast<unsigned char>((b[0] & 0x0F) * 4);
    tos = b[1];
    total_len = static_cast<unsigned>(b[2] << 8 | b[3]);
    ident = tIntGroup(static_cast<unsigned>(b[4] << 8 | b[5]));
    unsigned ff = static_cast<unsigned>(b[6] << 8 | b[7]);
    flags = static_cast<unsigned char>(ff >> 13);
    frag = tIntGroup(ff & 0x1FFF);
    ttl = tIntGroup(b[8]);
    protocol = b[9];
    checksum = static_cast<unsigned short>(b[10] << 8 | b[11]);
    src = tIpAddr(static_cast<unsigned>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15], 0, 1);
    dst = tIpAddr(static_cast<unsigned>(b[16]) << 24 | b[17] << 16 | b[18] << 8 | b[19], 0, 1);
    hdr_len_auto = total_len_auto = checksum_auto = 0;

    // Options: never trust a length; stop at one below 2 or past the header.
    options.clear();
    size_t end = static_cast<size_t>(hdr_len);
    if (end > src_layer->dataLen()) end = src_layer->dataLen();
    size_t pos = 20;
    while (pos < end) {
        uint8_t type = b[pos];
        if (type == 0) break;
        if (type == 1) {
            options.emplace_back(type, nullptr, 0);
            ++pos;
            continue;
        }
        if (pos + 1 >= end) break;
        size_t len = b[pos + 1];
        if (len < 2 || pos + len > end) break;
        options.emplace_back(type, b + pos + 2, static_cast<int>(len - 2));
        pos += len;
    }
}
