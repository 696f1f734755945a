#include "protocols/dhcpset.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <typeinfo>

#include "protocols/descriptors.h"
#include "protocols/dhcppktlayer.h"
#include "records/adapterlookup.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/image.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "records/textutil.h"
#include "wire/dhcplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"

namespace {
std::string fmt(const char* f, unsigned v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
}  // namespace

tDHCPSet::tDHCPSet() : tRecord(PROTO_DHCPV4), xid(newTransactionId()) {
    chaddr = tMacAddr("00:50:BA:50:73:25", 0, 1);
}

tDHCPSet::tDHCPSet(char const* adapterName) : tDHCPSet() {
    records::AdapterLookup lookup = records::adapterLookup();
    unsigned char mac[32];
    if (adapterName && lookup.mac && lookup.mac(adapterName, mac) == 6) chaddr = tMacAddr(mac, 0, 1);
    chaddr.Plusplus(13);
    unsigned char id[7] = {1};
    std::memcpy(id + 1, chaddr.mac, 6);
    const unsigned char zero[4] = {};
    const unsigned char request[9] = {1, 15, 3, 6, 44, 46, 47, 43, 77};
    addOption(tMagicOpt(61, id, 7));
    addOption(tMagicOpt(50, zero, 4));
    addOption(tMagicOpt(54, zero, 4));
    addOption(tMagicOpt(12, "rbwww", false));
    addOption(tMagicOpt(55, request, 9));
    for (int k = 0; k < opt_count; ++k) options[k].hex = options[k].code == 12 ? 0 : 1;
}

uint32_t tDHCPSet::newTransactionId() {
    // Seeded from the system's entropy and the clock: two runs, or two
    // programs on one segment, do not start from the same ids.
    static std::mutex lock;
    static std::mt19937 gen([] {
        std::random_device rd;
        auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::seed_seq seq{rd(), rd(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32)};
        return std::mt19937(seq);
    }());
    std::lock_guard<std::mutex> g(lock);
    return static_cast<uint32_t>(gen());
}

size_t tDHCPSet::maxMessageLength(int mtu, size_t ipHeaderLen) {
    long n = static_cast<long>(mtu) - static_cast<long>(ipHeaderLen) - 8;
    return n < 0 ? 0 : static_cast<size_t>(n);
}

std::string tDHCPSet::toTypeStr(unsigned char type) { return tMagicOpt::dhcpTypeName(type); }

std::string tDHCPSet::toOptStr(unsigned short code) {
    switch (code) {
        case 0: return "Pad";
        case 1: return "Subnet Mask Value";
        case 2: return "Time Offset";
        case 3: return "Router Option";
        case 4: return "Time Server";
        case 5: return "Name Server";
        case 6: return "Domain Name Server";
        case 8: return "Cookie Server";
        case 9: return "LPR Server";
        case 10: return "Impress Server";
        case 11: return "Resource Location Server";
        case 12: return "Host Name";
        case 15: return "Domain Name";
        case 50: return "Request IP Address";
        case 51: return "IP Address Release Time";
        case 52: return "Option Overload";
        case 53: return "DHCP Message Type";
        case 54: return "Server Identifier";
        case 55: return "Parameter Request List";
        case 56: return "Message";
        case 57: return "Maximum DHCP Message Size";
        case 61: return "Client identifier";
        case 81: return "Client Fully Qualified Domain Name";
        default: return "Reserved";
    }
}

bool tDHCPSet::addOption(tMagicOpt const& option) {
    int n = usedOptions();
    if (n >= kMaxOptions) return false;
    options[n] = option;
    opt_count = n + 1;
    return true;
}

tMagicOpt const* tDHCPSet::findOption(unsigned short code) const {
    for (int k = 0; k < usedOptions(); ++k)
        if (options[k].code == code) return &options[k];
    return nullptr;
}

bool tDHCPSet::checkSet(std::string& error) const {
    if (!records::allAddresses({{"客户端IP地址", &ciaddr}, {"你的IP地址", &yiaddr}, {"下一个服务IP地址", &siaddr},
                                {"中继代理IP地址", &giaddr}},
                               error))
        return false;
    if (opt_count < 0 || opt_count > kMaxOptions) {
        error = "DHCP选项数量超过16";
        return false;
    }
    size_t total = wire::DhcpLayer::kFixedLen + 3 + 1;  // message type option and end
    for (int k = 0; k < usedOptions(); ++k) {
        unsigned short c = options[k].code;
        if (c == 0 || c > 254) {
            error = "DHCP选项代码" + std::to_string(c) + "无效";
            return false;
        }
        // The option's length travels in one byte.
        if (options[k].length < 0 || options[k].length > 255) {
            error = "DHCP选项" + std::to_string(c) + "的值超过255字节";
            return false;
        }
        total += 2 + static_cast<size_t>(options[k].length);
    }
    if (total > maxMessageLength(1500)) {
        error = "DHCP选项总长度超过1500字节的MTU";
        return false;
    }
    return true;
}

void tDHCPSet::computeCalculateFields(tDevSet* device, tDataSet* layer) {
    if (!layer) return;
    const int n = device ? device->user_count : 1;
    if (layer->proto == PROTO_IPV4) {
        auto* ip = tIPv4Set::of(layer);
        if (!ip) return;
        ip->src = tIpAddr("0.0.0.0", 0, 1);
        ip->dst = tIpAddr("255.255.255.255", 0, 1);
        ip->ident.spreadOver(n);
    } else if (layer->proto == PROTO_ETHERNET) {
        auto* eth = tEthernetSet::of(layer);
        if (!eth) return;
        chaddr.spreadOver(n);
        eth->src = chaddr;
        // The client identifier follows the client MAC from user to user.
        for (int k = 0; k < usedOptions(); ++k) {
            tMagicOpt& o = options[k];
            if (o.code != 61) continue;
            if (o.length < 7) {
                o.length = 7;
                o.data[0] = htype;
            }
            std::memcpy(o.data + 1, chaddr.mac, 6);
            o.step = chaddr.step;
            o.count = chaddr.count;
        }
    }
}

bool tDHCPSet::buildPacket(wire::Packet* packet, tUserLink* user, bool) {
    if (!packet || !user) return false;
    const int i = user->index;
    uint8_t type = wire::DhcpDiscover;
    uint32_t client = ciaddr.At(i);
    uint32_t id = xid + static_cast<uint32_t>(i);
    uint32_t requested = 0, server = 0;
    // tUserLink knows no protocol, and the record builds for any user; only this
    // protocol's own user carries the values. The packer's own user is told by
    // its class at once; any other is asked with a cross-cast.
    tDhcpUserData const* d = typeid(*user) == typeid(DHCP_User) ? static_cast<DHCP_User const*>(user)
                                                                : dynamic_cast<tDhcpUserData const*>(user);
    if (d) {
        type = d->dhcpMessageType();
        client = d->dhcpClientIp();
        id = d->dhcpTransactionId();
        requested = d->dhcpRequestedIp();
        server = d->dhcpServerId();
    }
    // The message must fit the port's MTU with the IP header below it.
    size_t ipHeader = 20;
    if (auto* ip = packet->getLayerOfType(wire::ProtocolType::IPv4)) ipHeader = ip->headerLen();
    const size_t limit = maxMessageLength(1500, ipHeader);
    bool seen[256] = {};
    seen[53] = true;  // the message type is already the first option
    // The options are encoded here and the message is made with them at once:
    // added one by one, each would walk the options before it and move the bytes.
    uint8_t block[kMaxOptions * (2 + 255)];
    size_t used = 0;
    // The message without options: BOOTP header, message type and end option.
    const size_t fixed = wire::DhcpLayer::kFixedLen + 4;
    unsigned char value[tMagicOpt::kDataSize + 4];
    for (int k = 0; k < usedOptions(); ++k) {
        tMagicOpt const& o = options[k];
        if (o.code == 0 || o.code > 254 || seen[o.code]) continue;
        // A RELEASE carries nothing but the server and client identifiers and
        // a message (RFC 2131, table 5).
        if (type == wire::DhcpRelease && o.code != 54 && o.code != 61 && o.code != 56) continue;
        const uint8_t* bytes = value;
        size_t len = 0;
        uint32_t addr = 0;
        if (o.code == 50 || o.code == 54) {
            addr = o.code == 50 ? requested : server;
            // No requested address of 0.0.0.0, none in a RELEASE; no server
            // identifier in a DISCOVER or INFORM, nor one of 0.0.0.0.
            if (addr == 0) continue;
            if (o.code == 50 && type == wire::DhcpRelease) continue;
            if (o.code == 54 && (type == wire::DhcpDiscover || type == wire::DhcpInform)) continue;
            bytes = reinterpret_cast<const uint8_t*>(&addr);
            len = 4;
        } else {
            len = o.At(i, value);
        }
        // An option's length is one byte; keep room for the end option.
        if (len > 255 || fixed + used + 2 + len + 1 > limit) continue;
        block[used] = static_cast<uint8_t>(o.code);
        block[used + 1] = static_cast<uint8_t>(len);
        if (len) std::memcpy(block + used + 2, bytes, len);
        used += 2 + len;
        seen[o.code] = true;
    }

    unsigned char mac[6];
    chaddr.At(i, mac);
    auto dhcp = std::make_unique<wire::DhcpLayer>(type, wire::MacAddress(mac), block, used);
    dhcp->setClientIp(wire::IPv4Address::fromNetwork(client));
    dhcp->setGatewayIp(wire::IPv4Address::fromNetwork(giaddr.At(i)));
    dhcp->setYourIp(wire::IPv4Address::fromNetwork(yiaddr.At(i)));
    dhcp->setServerIp(wire::IPv4Address::fromNetwork(siaddr.At(i)));
    // RFC 2131, table 5: a RELEASE's flags are 0, whatever the template asks of the others.
    dhcp->setFlags(type == wire::DhcpRelease ? 0 : flags);
    dhcp->setHops(hops);
    dhcp->setTransactionId(id);
    dhcp->setSecs(secs);
    dhcp->setServerName(reinterpret_cast<const uint8_t*>(sname), records::boundedLength(sname, kSnameSize));
    dhcp->setBootFileName(reinterpret_cast<const uint8_t*>(file), records::boundedLength(file, kFileSize));
    packet->addLayer(std::move(dhcp));
    return true;
}

void tDHCPSet::buildFromPacket() {
    // Must stay checked: src_layer is whatever the parse left here (raw payload when
    // the frame was short), and only its class says it is this protocol's.
    auto const* d = dynamic_cast<wire::DhcpLayer const*>(src_layer);
    if (!d || d->dataLen() < wire::DhcpLayer::kFixedLen) return;
    op = d->op();
    htype = d->hardwareType();
    hlen = d->hardwareLength();
    hops = d->hops();
    xid = d->transactionId();
    secs = d->secs();
    flags = d->flags();
    ciaddr = tIpAddr(d->clientIp().toHost(), 0, 1);
    yiaddr = tIpAddr(d->yourIp().toHost(), 0, 1);
    siaddr = tIpAddr(d->serverIp().toHost(), 0, 1);
    giaddr = tIpAddr(d->gatewayIp().toHost(), 0, 1);
    std::vector<uint8_t> hw = d->clientHardwareAddress();
    chaddr = tMacAddr(hw.data(), 0, 1);
    std::memcpy(chaddr_pad, hw.data() + 6, sizeof chaddr_pad);
    // A name that fills its field without a terminator is cut to keep one.
    std::memset(sname, 0, sizeof sname);
    std::memset(file, 0, sizeof file);
    records::copyText(sname, sizeof sname, d->serverName().c_str());
    records::copyText(file, sizeof file, d->bootFileName().c_str());
    // Options the record has no place for (beyond 16) are not kept.
    opt_count = 0;
    for (auto& o : options) o = tMagicOpt();
    for (wire::TlvRecord const& t : d->options()) {
        if (opt_count >= kMaxOptions) break;
        options[opt_count++] = tMagicOpt(t.type, t.value, static_cast<int>(t.valueLength));
    }
}

tStepValue const* tDHCPSet::addressRow(int row) const {
    switch (row) {
        case 7: return &ciaddr;
        case 8: return &yiaddr;
        case 9: return &siaddr;
        case 10: return &giaddr;
        case 11: return &chaddr;
        default: return nullptr;
    }
}

int tDHCPSet::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return usedOptions() + 16;
    int row = path.index();
    if (tStepValue const* v = addressRow(row)) return v->itemCount(path.treeIndex());
    if (row >= 16 && row < 16 + usedOptions()) return options[row - 16].itemCount(path.treeIndex());
    return 0;
}

std::string tDHCPSet::fieldName(tTreeIndex const& path) const {
    static const char* const names[] = {
        "Message type",        "Hardware type",          "Hardware address length",
        "Hops",                "Transaction ID",         "Seconds elapsed",
        "Bootp flags",         "Client IP address",      "Your(client) IP address",
        "Next server IP address", "Relay agent IP address", "Client MAC address",
        "Client hardware address padding", "Server host name", "Boot file name",
        "Magic cookie"};
    int row = path.index();
    if (path.isNull() || row < 0) return std::string();
    tTreeIndex below = path.treeIndex();
    if (row >= 16) {
        if (row >= 16 + usedOptions()) return std::string();
        return below.isNull() ? "Options" : options[row - 16].fieldName(below);
    }
    if (!below.isNull()) {
        tStepValue const* v = addressRow(row);
        return v ? v->fieldName(below) : std::string();
    }
    return names[row];
}

std::string tDHCPSet::valueString(tTreeIndex const& path) const {
    if (path.isNull()) return hdrString();
    tTreeIndex below = path.treeIndex();
    int row = path.index();
    if (tStepValue const* v = addressRow(row)) return v->valueString(below, 0);
    if (row >= 16) {
        if (row >= 16 + usedOptions()) return std::string();
        tMagicOpt const& o = options[row - 16];
        if (!below.isNull()) return o.valueString(below);
        return "(" + std::to_string(o.code) + ")" + toOptStr(o.code);
    }
    if (!below.isNull()) return std::string();
    switch (row) {
        case 0: return std::string(op == 1 ? "Request" : "Reply") + "(" + fmt("0x%02X", op) + ")";
        case 1: return "Ethernet(" + fmt("0x%02X", htype) + ")";
        case 2: return std::to_string(hlen);
        case 3: return std::to_string(hops);
        case 4: return fmt("0x%08X", xid);
        case 5: return fmt("%u", secs);
        case 6:
            return fmt("0x%04X", flags) + ", Broadcast flag" +
                   ((flags & 0x8000) ? "(Broadcast)" : "(Unicast)");
        case 12: return records::hexText(chaddr_pad, sizeof chaddr_pad);
        case 13: {
            size_t n = records::boundedLength(sname, sizeof sname);
            return n ? std::string(sname, n) : "not given";
        }
        case 14: {
            size_t n = records::boundedLength(file, sizeof file);
            return n ? std::string(file, n) : "not given";
        }
        case 15: return "DHCP";
        default: return std::string();
    }
}

std::string tDHCPSet::toString(tTreeIndex const& path) const {
    if (path.index() == 13 || path.index() == 14) {
        if (path.treeIndex().isNull()) return fieldName(path) + " " + valueString(path);
    }
    return tDataSet::toString(path);
}

std::string tDHCPSet::hdrString() const {
    return std::string("DHCPv4,") + (op == 1 ? "Request" : "Reply") + "(" + fmt("0x%02X", op) + ")";
}

bool tDHCPSet::operator==(tDHCPSet const& o) const {
    if (!(proto == o.proto && op == o.op && htype == o.htype && hlen == o.hlen && hops == o.hops &&
          xid == o.xid && secs == o.secs && flags == o.flags && ciaddr == o.ciaddr &&
          yiaddr == o.yiaddr && siaddr == o.siaddr && giaddr == o.giaddr && chaddr == o.chaddr &&
          std::memcmp(chaddr_pad, o.chaddr_pad, sizeof chaddr_pad) == 0 &&
          std::memcmp(sname, o.sname, sizeof sname) == 0 &&
          std::memcmp(file, o.file, sizeof file) == 0 && opt_count == o.opt_count))
        return false;
    for (int k = 0; k < kMaxOptions; ++k)
        if (options[k] != o.options[k]) return false;
    return true;
}

void tDHCPSet::writeFields(records::ImageWriter& w) const {
    w.u8(32, op);
    w.u8(33, htype);
    w.u8(34, hlen);
    w.u8(35, hops);
    w.u32(36, xid);
    w.u16(40, secs);
    w.u16(44, flags);
    ciaddr.store(w, 48);
    yiaddr.store(w, 200);
    siaddr.store(w, 352);
    giaddr.store(w, 504);
    chaddr.store(w, 656);
    w.raw(712, chaddr_pad, sizeof chaddr_pad);
    w.raw(722, sname, sizeof sname);
    w.raw(786, file, sizeof file);
    w.i32(916, opt_count);
    for (int k = 0; k < kMaxOptions; ++k) options[k].store(w, 920 + 288 * static_cast<size_t>(k));
}

bool tDHCPSet::readFields(records::ImageReader& r) {
    op = r.u8(32);
    htype = r.u8(33);
    hlen = r.u8(34);
    hops = r.u8(35);
    xid = r.u32(36);
    secs = r.u16(40);
    flags = r.u16(44);
    if (!ciaddr.load(r, 48) || !yiaddr.load(r, 200) || !siaddr.load(r, 352) || !giaddr.load(r, 504))
        return false;
    if (!chaddr.load(r, 656)) return false;
    if (!r.raw(712, chaddr_pad, sizeof chaddr_pad)) return false;
    if (!r.raw(722, sname, sizeof sname) || !r.raw(786, file, sizeof file)) return false;
    if (records::boundedLength(sname, sizeof sname) == sizeof sname)
        return r.fail("服务器主机名没有结尾");
    if (records::boundedLength(file, sizeof file) == sizeof file)
        return r.fail("启动文件名没有结尾");
    opt_count = r.i32(916);
    if (opt_count < 0 || opt_count > kMaxOptions) return r.fail("选项数超出范围");
    for (int k = 0; k < kMaxOptions; ++k)
        if (!options[k].load(r, 920 + 288 * static_cast<size_t>(k))) return false;
    return r.ok();
}

tProtoDesc protocols::dhcpDescriptor()
{
    return describe(PROTO_DHCPV4, "DHCPv4", overIPv4(), {PROTO_UDP, PROTO_DHCPV4}, {wire::ProtocolType::Dhcp},
                    &makeRecordOnAdapter<tDHCPSet>, &makePacker<DhcpPktLayer>);
}

namespace {
const tProtoRegistration kRegistration(protocols::dhcpDescriptor());
}  // namespace
