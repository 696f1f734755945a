#include "protocols/dhcppktlayer.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "utils/log.h"
#include "wire/dhcplayer.h"
#include "wire/ethlayer.h"
#include "wire/packet.h"
#include "wire/tlv.h"
#include "wire/udplayer.h"

namespace {
utils::Logger logger("DhcpPktLayer");

// What the operator reads when a command is refused.
namespace text {
constexpr char kRelease[] = "立即下线";
constexpr char kRenew[] = "立即上线";
constexpr char kStopped[] = ": 仿真器已停止";
constexpr char kNoUser[] = ": 没有这个用户 ";
constexpr char kUser[] = "用户";
constexpr char kNoLease[] = "没有可释放的租约 (尚未获得租约或已释放)";
}  // namespace text

// A 4-byte option value in network order; 0 when absent or shorter.
uint32_t optionAddress(const wire::TlvRecord& r, bool* present = nullptr)
{
    if (present) *present = r.value != nullptr && r.valueLength >= 4;
    if (!r.value || r.valueLength < 4) return 0;
    uint32_t v;
    std::memcpy(&v, r.value, 4);
    return v;
}

// What a reply is read for, found in one walk of its options.
struct ReplyOptions {
    enum { kType, kServer, kMask, kRouter, kDns, kLease, kCount };
    wire::TlvRecord at[kCount];
    explicit ReplyOptions(const wire::DhcpLayer& d)
    {
        static const uint8_t codes[kCount] = {53, 54, 1, 3, 6, 51};
        d.getOptions(codes, kCount, at);
    }
    uint8_t type() const { return at[kType].valueLength >= 1 ? at[kType].value[0] : 0; }
    uint32_t address(int which, bool* present = nullptr) const { return optionAddress(at[which], present); }
};

// The template's DHCP record, told by its protocol number before its class: the
// class comparison of another record's type costs a string comparison, and
// every send and reply asks.
const tDHCPSet* dhcpOf(const tDataSet* record)
{
    return record && record->proto == PROTO_DHCPV4 ? tDHCPSet::of(record) : nullptr;
}

uint32_t field(const wire::DhcpLayer& d, size_t at)
{
    uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

// Why a reply is malformed, or empty: an option that runs past the message, or
// one the client reads whose length is not its own (RFC 2132). A client drops
// such a message (RFC 2131 section 4.1) rather than take zeros from it. One
// walk over the options.
std::string malformedReply(const wire::DhcpLayer& d)
{
    const uint8_t* options = d.data() + wire::DhcpLayer::kFixedLen;
    const wire::TlvReader reader(options, d.dataLen() - wire::DhcpLayer::kFixedLen,
                                 wire::TlvFormat::dhcpOptions());
    size_t at = 0;
    wire::TlvRecord r;
    bool end = false, bad = false;
    while (reader.next(at, r, &end, &bad)) {
        size_t unit = 0;
        bool list = false;
        switch (r.type) {
        case 53: unit = 1; break;                                // message type
        case 1: case 51: case 54: case 58: case 59: unit = 4; break;  // mask, times, server
        case 3: case 6: unit = 4; list = true; break;            // routers, DNS servers
        default: continue;
        }
        if (list ? r.valueLength == 0 || r.valueLength % unit != 0 : r.valueLength != unit)
            return "option " + std::to_string(r.type) + " of " + std::to_string(r.valueLength) + " bytes";
    }
    if (bad) return "option " + std::to_string(options[at]) + " runs past the end of the message";
    return std::string();
}

// A reply from the server port to the client port cut short of the 240 bytes
// of its BOOTP header and cookie: the frame parser leaves it as payload behind
// UDP. Null unless the layer is one that still holds its xid.
const wire::Layer* cutShortReply(const wire::Layer* layer)
{
    if (layer->protocol() != wire::ProtocolType::Payload) return nullptr;
    const wire::Layer* udp = layer->prevLayer();
    if (!udp || udp->protocol() != wire::ProtocolType::Udp) return nullptr;
    auto* u = static_cast<const wire::UdpLayer*>(udp);
    if (u->srcPort() != 67 || u->dstPort() != 68) return nullptr;
    const size_t n = layer->dataLen();
    if (n < 8 || n >= wire::DhcpLayer::kFixedLen || layer->data()[0] != 2) return nullptr;
    return layer;
}

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    std::memcpy(&image[at], &v, 4);
}

uint32_t get32(const uint8_t* data, size_t at)
{
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}
}  // namespace

uint32_t DHCP_User::dhcpTransactionId() const { return ntohl(xid); }

void DHCP_User::clearDhcp()
{
    xid = client_ip = offered_ip = server_id = 0;
    subnet_mask = router = dns = lease_time = 0;
}

void DHCP_User::copyOther(const PktUser* from)
{
    // copyState may be handed any user: only a DHCP user's lease is taken. Most
    // are this very class, told without a cast.
    auto* d = from && typeid(*from) == typeid(DHCP_User) ? static_cast<const DHCP_User*>(from)
                                                          : dynamic_cast<const DHCP_User*>(from);
    if (!d) return;
    xid = d->xid;
    client_ip = d->client_ip;
    offered_ip = d->offered_ip;
    server_id = d->server_id;
    subnet_mask = d->subnet_mask;
    router = d->router;
    dns = d->dns;
    lease_time = d->lease_time;
}

void DHCP_User::writeOther(std::vector<uint8_t>& image) const
{
    if (image.size() < kImageSize) image.resize(kImageSize, 0);
    put32(image, kXidAt, xid);
    put32(image, kClientIpAt, client_ip);
    put32(image, kOfferedIpAt, offered_ip);
    put32(image, kServerIdAt, server_id);
    put32(image, kMaskAt, subnet_mask);
    put32(image, kRouterAt, router);
    put32(image, kDnsAt, dns);
    put32(image, kLeaseAt, lease_time);
}

bool DHCP_User::readOther(const uint8_t* data, size_t size)
{
    if (size < kImageSize) return false;
    xid = get32(data, kXidAt);
    client_ip = get32(data, kClientIpAt);
    offered_ip = get32(data, kOfferedIpAt);
    server_id = get32(data, kServerIdAt);
    subnet_mask = get32(data, kMaskAt);
    router = get32(data, kRouterAt);
    dns = get32(data, kDnsAt);
    lease_time = get32(data, kLeaseAt);
    return true;
}

DhcpPktLayer::DhcpPktLayer() : tPacker(PROTO_DHCPV4) {}

DhcpPktLayer::~DhcpPktLayer()
{
    Stop();
}

const tDHCPSet* DhcpPktLayer::dhcpRecord() const
{
    if (const std::shared_ptr<DataSetLayer>& chain = getLayer())
        for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer())
            if (auto* d = dhcpOf(l)) return d;
    return nullptr;
}

void DhcpPktLayer::clientMac(const DHCP_User* user, uint8_t mac[6]) const
{
    if (const tDHCPSet* d = dhcpRecord())
        d->chaddr.At(int(user->id), mac);
    else
        std::memcpy(mac, user->own_mac, 6);
}

bool DhcpPktLayer::setUser(DHCP_User& user, int index, const tDataSet* layer)
{
    if (tPacker::setUser(user, index, layer)) return true;
    auto* d = dhcpOf(layer);
    if (!d) return false;
    DHCP_User* u = &user;
    if (u->state == PS_INIT) {
        u->clearDhcp();
        u->client_ip = d->ciaddr.At(index);
        u->step = DHCP_User::Discover;
    }
    u->xid = htonl(d->xid + uint32_t(index));
    return true;
}

void DhcpPktLayer::restartExchange(DHCP_User* u)
{
    const int i = int(u->id);
    u->clearDhcp();
    u->step = DHCP_User::Discover;
    u->wait_reply = 1;
    // The addresses the lease changed go back to the template's: a DISCOVER
    // is broadcast from 0.0.0.0.
    u->own_ip = 0;
    u->peer_ip = 0xFFFFFFFFu;
    if (const std::shared_ptr<DataSetLayer>& chain = getLayer())
        for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer()) {
            if (auto* d = dhcpOf(l)) {
                u->client_ip = d->ciaddr.At(i);
                u->xid = htonl(d->xid + uint32_t(i));
            } else {
                PacketLayer::SetPktUser(u, i, l);
            }
        }
}

wire::Packet* DhcpPktLayer::updatePacket(DHCP_User& user)
{
    // PS_PROCESS is the next message of an exchange under way; anything else is
    // a new attempt, and an attempt starts from DISCOVER: after an ACK, a NAK
    // or a time-out a client never sends a REQUEST for a stale offer.
    if (user.state != PS_PROCESS && user.step != DHCP_User::Discover) restartExchange(&user);
    return tPacker::updatePacket(user);
}

uint64_t DhcpPktLayer::receiveKeyOf(const PktUser* user) const
{
    // Every user of this packer is a DHCP user (tPacker makes them all).
    auto* u = static_cast<const DHCP_User*>(user);
    return u ? uint64_t(u->xid) : ActiveQueue::kAnyKey;
}

uint64_t DhcpPktLayer::frameKeyOf(wire::Layer* eth) const
{
    // ParseUser refuses a DHCP layer, or a reply cut short, of another xid; any
    // other frame is offered as before.
    for (wire::Layer* l = eth; l; l = l->nextLayer()) {
        if (const wire::Layer* cut = cutShortReply(l)) return uint64_t(get32(cut->data(), 4));
        if (l->protocol() != wire::ProtocolType::Dhcp) continue;
        auto* d = static_cast<wire::DhcpLayer*>(l);
        if (d->dataLen() < wire::DhcpLayer::kFixedLen) return ActiveQueue::kAnyKey;
        return uint64_t(htonl(d->transactionId()));
    }
    return ActiveQueue::kAnyKey;
}

bool DhcpPktLayer::parseUser(DHCP_User& user, wire::Layer* layer)
{
    if (tPacker::parseUser(user, layer)) return true;
    DHCP_User* u = &user;
    uint8_t mac[6];
    if (const wire::Layer* cut = cutShortReply(layer)) {
        // Ours by its xid and, when it reaches that far, its hardware address.
        if (get32(cut->data(), 4) != u->xid) return false;
        clientMac(u, mac);
        if (cut->dataLen() >= 34 && (cut->data()[2] != 6 || std::memcmp(cut->data() + 28, mac, 6) != 0))
            return false;
        char xid[16];
        std::snprintf(xid, sizeof xid, "0x%08x", ntohl(u->xid));
        return dropMalformed(u, std::string("DHCP reply, xid ") + xid + ": BOOTP header of " +
                                    std::to_string(cut->dataLen()) + " bytes, " +
                                    std::to_string(wire::DhcpLayer::kFixedLen) + " expected");
    }
    if (layer->protocol() != wire::ProtocolType::Dhcp) return false;
    auto* d = static_cast<wire::DhcpLayer*>(layer);
    if (d->dataLen() < wire::DhcpLayer::kFixedLen) return false;
    if (d->op() != 2 || htonl(d->transactionId()) != u->xid) return false;
    // Another client may have drawn the same xid: the reply must also name our
    // hardware address.
    clientMac(u, mac);
    if (d->hardwareLength() != 6 || std::memcmp(d->data() + 28, mac, 6) != 0) return false;
    const std::string malformed = malformedReply(*d);
    if (!malformed.empty()) return dropMalformed(u, d->toString() + ": " + malformed);

    const uint32_t yiaddr = field(*d, 16);
    const ReplyOptions opts(*d);
    bool hasServer = false;
    const uint32_t server = opts.address(ReplyOptions::kServer, &hasServer);
    switch (opts.type()) {
    case wire::DhcpOffer:
        // Only an outstanding DISCOVER is answered by an OFFER; a late second
        // offer must not replace the one already requested.
        if (u->step != DHCP_User::Discover || yiaddr == 0) return false;
        u->client_ip = field(*d, 12);
        u->offered_ip = yiaddr;
        if (hasServer) u->server_id = server;
        u->step = DHCP_User::Request;
        u->state = PS_PROCESS;
        return true;
    case wire::DhcpAck: {
        if (u->step != DHCP_User::Request) return false;
        // The ACK of our REQUEST: the address asked for, from the server asked.
        if (u->offered_ip != 0 && yiaddr != u->offered_ip) return false;
        if (hasServer && u->server_id != 0 && server != u->server_id) return false;
        u->step = DHCP_User::AckReceived;
        u->offered_ip = yiaddr;
        // ciaddr of a later RELEASE is the leased address.
        u->client_ip = yiaddr;
        if (hasServer) u->server_id = server;
        u->subnet_mask = opts.address(ReplyOptions::kMask);
        u->router = opts.address(ReplyOptions::kRouter);
        u->dns = opts.address(ReplyOptions::kDns);
        u->lease_time = ntohl(opts.address(ReplyOptions::kLease));
        // The leased client talks to its server directly (its RELEASE is
        // unicast): the server's address, and the frame's sender as next hop.
        u->own_ip = yiaddr;
        for (wire::Layer* l = layer->prevLayer(); l; l = l->prevLayer()) {
            if (l->protocol() == wire::ProtocolType::IPv4 && l->dataLen() >= 20 && u->server_id == 0)
                std::memcpy(&u->peer_ip, l->data() + 12, 4);
            if (l->protocol() == wire::ProtocolType::Ethernet && l->dataLen() >= 14) {
                std::memcpy(u->peer_mac, l->data() + 6, 6);
                break;
            }
        }
        if (u->server_id != 0) u->peer_ip = u->server_id;
        UpdateSuccedUser(u, true);
        return true;
    }
    case wire::DhcpNak: {
        if (u->step != DHCP_User::Request) return false;
        if (hasServer && u->server_id != 0 && server != u->server_id) return false;
        const uint32_t id = u->xid;
        u->clearDhcp();
        u->xid = id;
        u->server_id = server;  // who refused
        u->state = PS_FAILED;
        u->step = DHCP_User::NakReceived;
        UpdateSuccedUser(u, false);
        return true;
    }
    default:
        return false;
    }
}

// A stopped packer takes no command: restarting its timer under the stop flag
// would only log a forced exit every tick.
bool DhcpPktLayer::refuseStopped(const char* what) const
{
    if (!forceStopped()) return false;
    LOG_WARN(logger) << what << text::kStopped;
    return true;
}

bool DhcpPktLayer::Rlease(int index)
{
    AutoLock q(queueLock());
    AutoLock users(userLock());
    if (refuseStopped(text::kRelease)) return false;
    auto* u = static_cast<DHCP_User*>(getUser(index));
    if (!u) {
        LOG_WARN(logger) << text::kRelease << text::kNoUser << index;
        return false;
    }
    // A RELEASE without the leased address and its server is ignored by every
    // server, and so is a second one: nothing to release, nothing to count.
    if (!u->hasLease()) {
        LOG_WARN(logger) << text::kUser << u->id << text::kNoLease;
        return false;
    }
    u->step = DHCP_User::Release;
    UpdatePktUser(u);
    u->attempt = u->succ_count = u->fail_count = 0;
    // The RELEASE carries ciaddr and the server identifier; the rest goes.
    u->offered_ip = u->subnet_mask = u->router = u->dns = u->lease_time = 0;
    u->state = PS_PROCESS;
    u->wait_reply = 0;
    AddOnline(int(u->id));
    Notify(2, int(u->id), nullptr);
    ReStart();
    return true;
}

bool DhcpPktLayer::ReOn(int index)
{
    AutoLock q(queueLock());
    AutoLock users(userLock());
    if (refuseStopped(text::kRenew)) return false;
    auto* u = static_cast<DHCP_User*>(getUser(index));
    if (!u) {
        LOG_WARN(logger) << text::kRenew << text::kNoUser << index;
        return false;
    }
    restartExchange(u);
    UpdatePktUser(u);
    u->attempt = u->succ_count = u->fail_count = 0;
    u->state = PS_PROCESS;
    u->wait_reply = 1;
    AddOnline(int(u->id));
    Notify(2, int(u->id), nullptr);
    ReStart();
    return true;
}
