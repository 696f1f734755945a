#include "protocols/arpset.h"

#include <cstdio>

#include "protocols/arppktlayer.h"
#include "protocols/descriptors.h"
#include "records/adapterlookup.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/image.h"
#include "records/protoset.h"
#include "wire/arplayer.h"
#include "wire/packet.h"

namespace {
const char* const kOpcodeName[2] = {"Request", "Reqply"};

std::string opcodeName(unsigned short op) { return kOpcodeName[op == 1 ? 0 : 1]; }
}  // namespace

tARPSet::tARPSet(char const* adapterName) : tRecord(PROTO_ARP) {
    std::string ip = "192.168.1.43";
    unsigned char mac[6] = {0x60, 0x99, 0x25, 0x33, 0x25, 0x9a};
    records::AdapterLookup lookup = records::adapterLookup();
    if (adapterName) {
        if (lookup.ip) {
            std::string a = lookup.ip(adapterName);
            if (!a.empty()) ip = a;
        }
        unsigned char buf[32];
        if (lookup.mac && lookup.mac(adapterName, buf) == 6)
            for (int k = 0; k < 6; ++k) mac[k] = buf[k];
    }
    target_ip = tIpAddr(ip.c_str(), 0, 1);
    sender_ip = tIpAddr(ip.c_str(), 0, 1);
    sender_ip.Plusplus(13);
    sender_mac = tMacAddr(mac, 0, 1);
    sender_mac.Plusplus(13);
    target_mac = tMacAddr("00:00:00:00:00:00", 0, 1);
}

std::string tARPSet::protoStr(unsigned short type) { return type == 0x0800 ? "IPv4" : ""; }

bool tARPSet::checkSet(std::string& error) const {
    return records::allAddresses({{"源IP", &sender_ip}, {"目的IP", &target_ip}}, error);
}

void tARPSet::computeCalculateFields(tDevSet* device, tDataSet* layer) {
    if (!layer) return;
    if (layer->proto == PROTO_ETHERNET) {
        auto* eth = tEthernetSet::of(layer);
        if (!eth) return;
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        eth->src = sender_mac;
        eth->ether_type = 0x0806;
    } else if (layer == this) {
        int n = device ? device->user_count : 1;
        if (n < 2) {
            target_ip.step = 0;
            target_ip.count = 1;
        } else {
            target_ip.count = n;
            if (target_ip.step == 0) target_ip.step = 1;
        }
    }
}

bool tARPSet::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    const int i = user->index;
    unsigned char smac[6], tmac[6];
    sender_mac.At(i, smac);
    target_mac.At(i, tmac);
    packet->emplaceLayer<wire::ArpLayer>(opcode, wire::MacAddress(smac), wire::MacAddress(tmac),
                                         wire::IPv4Address::fromNetwork(sender_ip.At(i)),
                                         wire::IPv4Address::fromNetwork(target_ip.At(i)));
    return true;
}

void tARPSet::buildFromPacket() {
    if (!src_layer || src_layer->protocol() != wire::ProtocolType::Arp ||
        src_layer->dataLen() < wire::ArpLayer::kHeaderLen)
        return;
    const uint8_t* b = src_layer->data();
    hw_type = static_cast<unsigned char>(b[0] << 8 | b[1]);
    proto_type = static_cast<unsigned short>(b[2] << 8 | b[3]);
    hw_size = b[4];
    proto_size = b[5];
    opcode = static_cast<unsigned short>(b[6] << 8 | b[7]);
    auto host = [](const uint8_t* p) {
        return static_cast<unsigned>(p[0]) << 24 | static_cast<unsigned>(p[1]) << 16 |
               static_cast<unsigned>(p[2]) << 8 | p[3];
    };
    sender_mac = tMacAddr(b + 8, 0, 1);
    sender_ip = tIpAddr(host(b + 14), 0, 1);
    target_mac = tMacAddr(b + 18, 0, 1);
    target_ip = tIpAddr(host(b + 24), 0, 1);
}

tStepValue const* tARPSet::addressRow(int row) const {
    switch (row) {
        case 5: return &sender_mac;
        case 6: return &sender_ip;
        case 7: return &target_mac;
        case 8: return &target_ip;
        default: return nullptr;
    }
}

int tARPSet::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return 9;
    tStepValue const* v = addressRow(path.index());
    return v ? v->itemCount(path.treeIndex()) : 0;
}

std::string tARPSet::fieldName(tTreeIndex const& path) const {
    static const char* const names[] = {
        "Hardware type", "Protocol type", "Hardware size", "Protocol size", "Opcode",
        "Sender MAC address", "Sender IP address", "Target MAC address", "Target IP address"};
    int row = path.index();
    if (path.isNull() || row < 0 || row > 8) return std::string();
    tTreeIndex below = path.treeIndex();
    if (!below.isNull()) {
        tStepValue const* v = addressRow(row);
        return v ? v->fieldName(below) : std::string();
    }
    return names[row];
}

std::string tARPSet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    tTreeIndex below = path.treeIndex();
    if (tStepValue const* v = addressRow(path.index())) return v->valueString(below, 0);
    if (!below.isNull()) return std::string();
    char buf[16];
    switch (path.index()) {
        case 0: return "Ethernet(" + std::to_string(hw_type) + ")";
        case 1:
            std::snprintf(buf, sizeof buf, "0x%04X", proto_type);
            return protoStr(proto_type) + " (" + buf + ")";
        case 2: return std::to_string(hw_size);
        case 3: return std::to_string(proto_size);
        case 4:
            std::snprintf(buf, sizeof buf, "0x%02X", opcode);
            return opcodeName(opcode) + " (" + buf + ")";
        default: return std::string();
    }
}

std::string tARPSet::hdrString() const { return "ARP(" + opcodeName(opcode) + ")"; }

bool tARPSet::operator==(tARPSet const& o) const {
    return proto == o.proto && hw_type == o.hw_type && proto_type == o.proto_type &&
           hw_size == o.hw_size && proto_size == o.proto_size && opcode == o.opcode &&
           sender_ip == o.sender_ip && target_ip == o.target_ip && sender_mac == o.sender_mac &&
           target_mac == o.target_mac;
}

void tARPSet::writeFields(records::ImageWriter& w) const {
    w.u8(32, hw_type);
    w.u16(34, proto_type);
    w.i32(36, hw_size);
    w.i32(40, proto_size);
    w.u16(44, opcode);
    sender_ip.store(w, 48);
    target_ip.store(w, 200);
    sender_mac.store(w, 352);
    target_mac.store(w, 408);
}

bool tARPSet::readFields(records::ImageReader& r) {
    hw_type = r.u8(32);
    proto_type = r.u16(34);
    hw_size = r.i32(36);
    proto_size = r.i32(40);
    opcode = r.u16(44);
    if (!sender_ip.load(r, 48) || !target_ip.load(r, 200)) return false;
    if (!sender_mac.load(r, 352) || !target_mac.load(r, 408)) return false;
    return r.ok();
}

tProtoDesc protocols::arpDescriptor()
{
    return describe(PROTO_ARP, "ARP", overEthernet(), {PROTO_ARP}, {wire::ProtocolType::Arp},
                    &makeRecordOnAdapter<tARPSet>, &makePacker<ArpPktLayer>);
}

namespace {
const tProtoRegistration kRegistration(protocols::arpDescriptor());
}  // namespace
