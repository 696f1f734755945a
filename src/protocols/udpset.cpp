#include "protocols/udpset.h"

#include <cstdio>
#include <cstring>

#include "protocols/descriptors.h"
#include "protocols/udppktlayer.h"
#include "records/devset.h"
#include "records/image.h"
#include "records/protoset.h"
#include "records/textutil.h"
#include "wire/dnslayer.h"
#include "wire/httplayer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"

const char tUdpSet::kHostName[] = "www.example.com";

tUdpSet::tUdpSet() : tRecord(PROTO_UDP) {}

char const* tUdpSet::setPayload(char const* text) {
    std::memset(payload, 0, sizeof payload);
    records::copyText(payload, kPayloadCopied, text ? text : "");
    return payload;
}

int tUdpSet::getPayloadLength() const {
    return static_cast<int>(records::boundedLength(payload, kPayloadSize));
}

void tUdpSet::computeCalculateFields(tDevSet* device, tDataSet* layer) {
    if (layer != this) return;
    if (src_port.At(0) == 0) src_port = tIntGroup(41399);
    if (dst_port.At(0) == 0) dst_port = tIntGroup(13578);
    const int n = device ? device->user_count : 1;
    if (src_port.value > 1023) {
        src_port.spreadOver(n);
        // Past the last port that stays within 1024-65535 the users start
        // over, rather than wrapping to port 0 or into the reserved ports.
        if (src_port.step != 0) {
            const int64_t base = src_port.value;
            const int64_t room = src_port.step > 0 ? 65535 - base : base - 1024;
            const int64_t span = src_port.step > 0 ? int64_t{src_port.step}
                                                   : -int64_t{src_port.step};
            const int64_t fit = room < 0 ? 1 : room / span + 1;
            if (src_port.count > fit) src_port.count = static_cast<int>(fit);
        }
    }
}

bool tUdpSet::buildPacket(wire::Packet* packet, tUserLink* user, bool last) {
    if (!packet || !user) return false;
    const int i = user->index;
    uint16_t sport = static_cast<uint16_t>(src_port.At(i));
    uint16_t dport = static_cast<uint16_t>(dst_port.At(i));
    // A cross-cast that must stay: tUserLink knows no protocol, and the record builds
    // for any user; only this protocol's own user carries the values.
    auto const* d = last ? dynamic_cast<tUdpUserData const*>(user) : nullptr;
    if (d) {
        sport = d->udpSourcePort();
        dport = d->udpDestPort();
    }
    packet->emplaceLayer<wire::UdpLayer>(sport, dport);
    if (!last) return true;
    if (dport == 53) {
        auto dns = std::make_unique<wire::DnsLayer>(static_cast<uint16_t>(i));
        dns->addQuery(kHostName, 1, 255);
        packet->addLayer(std::move(dns));
    } else if (dport == 80) {
        // The absolute form names the host in the request line, which every
        // server must accept; Host and an empty body make it a complete request.
        auto http = std::make_unique<wire::HttpRequestLayer>(
            "POST", std::string("http://") + kHostName + "/", "HTTP/1.1");
        http->addField("Host", kHostName);
        http->addField("Content-Length", "0");
        packet->addLayer(std::move(http));
    } else if (int n = getPayloadLength()) {
        packet->emplaceLayer<wire::PayloadLayer>(reinterpret_cast<const uint8_t*>(payload),
                                                 static_cast<size_t>(n));
    }
    return true;
}

void tUdpSet::buildFromPacket() {
    // Must stay checked: src_layer is whatever the parse left here (raw payload when
    // the frame was short), and only its class says it is this protocol's.
    auto const* udp = dynamic_cast<wire::UdpLayer const*>(src_layer);
    if (!udp) return;
    src_port = tIntGroup(udp->srcPort());
    dst_port = tIntGroup(udp->dstPort());
    length = udp->length();
    checksum = udp->checksum();
    length_auto = 0;
    checksum_auto = 0;
}

bool tUdpSet::showsPayload() const { return src_layer != nullptr || payload[0] != 0; }

int tUdpSet::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return showsPayload() ? 5 : 4;
    switch (path.index()) {
        case 0: return src_port.itemCount(path.treeIndex());
        case 1: return dst_port.itemCount(path.treeIndex());
        default: return 0;
    }
}

std::string tUdpSet::fieldName(tTreeIndex const& path) const {
    static const char* const names[] = {"Source Port", "Destination Port", "Length", "Checksum",
                                        "UDP Payload"};
    int row = path.index();
    if (path.isNull() || row < 0 || row > 4) return std::string();
    tTreeIndex below = path.treeIndex();
    if (!below.isNull()) {
        if (row == 0) return src_port.fieldName(below);
        if (row == 1) return dst_port.fieldName(below);
        return std::string();
    }
    return names[row];
}

std::string tUdpSet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    tTreeIndex below = path.treeIndex();
    int row = path.index();
    if (row == 0) return src_port.valueString(below, 0);
    if (row == 1) return dst_port.valueString(below, 0);
    if (!below.isNull()) return std::string();
    char buf[16];
    switch (row) {
        case 2: return length_auto ? "自动计算" : std::to_string(length);
        case 3:
            if (checksum_auto) return "自动计算";
            std::snprintf(buf, sizeof buf, "0x%04X", checksum);
            return buf;
        case 4:
            if (src_layer) return std::to_string(src_layer->dataLen() - src_layer->headerLen());
            return std::to_string(getPayloadLength());
        default: return std::string();
    }
}

std::string tUdpSet::hdrString() const {
    return "UDP,Src Port:" + std::to_string(src_port.At(0)) + ",Dst Port:" +
           std::to_string(dst_port.At(0));
}

bool tUdpSet::fieldCheck(tTreeIndex const& path) const {
    switch (path.index()) {
        case 0: return src_port.At(0) != 0;
        case 1: return dst_port.At(0) > 1023 || src_port.At(0) != 0;
        default: return true;
    }
}

bool tUdpSet::operator==(tUdpSet const& o) const {
    return proto == o.proto && src_port == o.src_port && dst_port == o.dst_port &&
           length == o.length && length_auto == o.length_auto && checksum == o.checksum &&
           checksum_auto == o.checksum_auto &&
           std::memcmp(payload, o.payload, kPayloadCopied) == 0;
}

void tUdpSet::writeFields(records::ImageWriter& w) const {
    src_port.store(w, 32);
    dst_port.store(w, 56);
    w.u32(80, length);
    w.u8(84, length_auto);
    w.u32(88, checksum);
    w.u8(92, checksum_auto);
    w.raw(93, payload, kPayloadCopied);
}

bool tUdpSet::readFields(records::ImageReader& r) {
    if (!src_port.load(r, 32) || !dst_port.load(r, 56)) return false;
    length = r.u32(80);
    length_auto = r.u8(84);
    checksum = r.u32(88);
    checksum_auto = r.u8(92);
    char buf[kPayloadSize];
    if (!r.raw(93, buf, kPayloadSize)) return false;
    // Only the first 256 bytes are ever written: the text ends within them.
    if (records::boundedLength(buf, kPayloadCopied) == kPayloadCopied)
        return r.fail("负载文本没有结尾");
    std::memset(payload, 0, sizeof payload);
    std::memcpy(payload, buf, kPayloadCopied);
    return r.ok();
}

tProtoDesc protocols::udpDescriptor()
{
    return describe(PROTO_UDP, "UDP", overIPv4(), {PROTO_UDP}, {wire::ProtocolType::Udp},
                    &makeRecord<tUdpSet>, &makePacker<UdpPktLayer>);
}

namespace {
const tProtoRegistration kRegistration(protocols::udpDescriptor());
}  // namespace
