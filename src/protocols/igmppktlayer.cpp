#include "protocols/igmppktlayer.h"

#include <arpa/inet.h>

#include <cstring>

#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "utils/log.h"
#include "wire/igmplayer.h"

namespace {
utils::Logger logger("IgmpPktLayer");

// What the operator reads when a command is refused.
namespace text {
constexpr char kJoin[] = "请求加入";
constexpr char kLeave[] = "请求离开";
constexpr char kQuery[] = "再次查询";
constexpr char kNoUser[] = ": 没有这个用户 ";
constexpr char kStopped[] = ": 仿真器已停止, 未发送用户";
constexpr char kNoGroup[] = ": 没有可加入或离开的组播地址, 用户";
constexpr char kImageRefused[] = "IGMP用户数据无法读取: ";
}  // namespace text

constexpr uint32_t kAllHosts = 0xE0000001u;   // 224.0.0.1
constexpr uint32_t kV3Routers = 0xE0000016u;  // 224.0.0.22

bool isMulticast(uint32_t hostOrder) { return (hostOrder & 0xF0000000u) == 0xE0000000u; }

// Messages nobody answers: the user is done once it is sent. A leave is
// followed by the router's query, not by a report, so it waits for nothing.
bool sentOnly(unsigned type)
{
    return type == tIGMPSet::V1Report || type == tIGMPSet::V2Report || type == tIGMPSet::V3Report ||
           type == tIGMPSet::LeaveGroup;
}

void setPeer(PktUser& user, uint32_t hostOrder)
{
    user.peer_ip = htonl(hostOrder);
    tIGMPSet::multicastMac(hostOrder, user.peer_mac);
}

// A query is answered with current-state records (RFC 3376 section 5.2):
// MODE_IS_EXCLUDE, with or without sources, or MODE_IS_INCLUDE with some.
// MODE_IS_INCLUDE {} says "not a member"; change records answer nothing.
bool answersQuery(unsigned recordType, size_t sources)
{
    return recordType == tIGMPSet::MODE_IS_EXCLUDE || (recordType == tIGMPSet::MODE_IS_INCLUDE && sources > 0);
}

uint32_t groupAt(const uint8_t* igmp) { return uint32_t(igmp[4]) << 24 | uint32_t(igmp[5]) << 16 | uint32_t(igmp[6]) << 8 | igmp[7]; }
}  // namespace

std::string Igmp_User::ProcName(unsigned type)
{
    switch (type) {
    case 3: return "Membership Join";
    case 0x11: return "Membership Query";
    case 0x12: return "Membership ReportV1";
    case 0x13: return "DVMRP";
    case 0x14: return "PIMv1";
    case 0x15: return "Cisco Trace";
    case 0x16: return "Membership ReportV2";
    case 0x17: return "Leave Group";
    case 0x1E: return "Multicast Traceroute Response";
    case 0x1F: return "Multicast Traceroute";
    case 0x22: return "Membership ReportV3";
    case 0x30: return "Multicast Router Advertisement";
    case 0x31: return "Multicast Router Solicitation";
    case 0x32: return "Multicast Router Termination";
    default: return "IGMP";
    }
}

void Igmp_User::copyOther(const PktUser* from)
{
    // copyState may be handed any user: only an IGMP user's message is taken.
    if (auto* u = dynamic_cast<const Igmp_User*>(from)) {
        igmp = u->igmp;
        asked = u->asked;
        answered = u->answered;
    }
}

uint32_t Igmp_User::igmpGroup() const
{
    return step == tIGMPSet::MembershipQuery ? htonl(asked) : igmp.group.group.At(0);
}

uint32_t Igmp_User::memberGroup(bool* member) const
{
    uint32_t group = groupAddress();
    bool in = step != tIGMPSet::LeaveGroup;
    // v3 records say it for themselves: the first of membership, else the first.
    // A query leaves them as the user's last join or leave made them.
    if (!igmp.records.empty() && (step == tIGMPSet::V3Report || step == tIGMPSet::MembershipQuery)) {
        const tGroupRecord* said = &igmp.records.front();
        in = false;
        for (const tGroupRecord& r : igmp.records)
            if (tIGMPSet::reportsMembership(r.type, r.sources.size())) {
                said = &r;
                in = true;
                break;
            }
        // A record left at 0.0.0.0 names the user's own group.
        if (const uint32_t own = ntohl(said->group.At(0))) group = own;
    }
    if (member) *member = in;
    return group;
}

uint32_t Igmp_User::groupAddress() const
{
    return ntohl(igmp.group.group.At(0));
}

void Igmp_User::setGroupAddress(uint32_t hostOrder)
{
    igmp.group.group = tIpAddr(hostOrder, 0, 1);
}

void Igmp_User::writeOther(std::vector<uint8_t>& image) const
{
    if (image.size() < kImageSize) image.resize(kImageSize, 0);
    std::vector<uint8_t> tpl = igmp.storeImage();
    std::memcpy(&image[kTemplateAt], tpl.data(), std::min(tpl.size(), kImageSize - kTemplateAt));
}

bool Igmp_User::readOther(const uint8_t* data, size_t size)
{
    if (size < kImageSize) return false;
    tIGMPSet read;
    std::string error;
    if (!read.loadImage(data + kTemplateAt, tIGMPSet::kImageSize, &error)) {
        LOG_ERROR(logger) << text::kImageRefused << error;
        return false;
    }
    igmp = read;
    asked = groupAddress();
    return true;
}

IgmpPktLayer::IgmpPktLayer() : tPacker(PROTO_IGMP) {}

IgmpPktLayer::~IgmpPktLayer()
{
    Stop();
}

bool IgmpPktLayer::setUser(Igmp_User& user, int index, const tDataSet* layer)
{
    if (tPacker::setUser(user, index, layer)) return true;
    auto* tpl = tIGMPSet::of(layer);
    if (!tpl) return false;
    Igmp_User* u = &user;
    // A user that has run keeps its own message, group and records.
    if (u->state != PS_INIT) return true;
    u->step = tpl->type;
    if (sentOnly(tpl->type)) u->wait_reply = 0;
    u->igmp = *tpl;
    u->igmp.next = nullptr;
    u->igmp.src_layer = nullptr;
    u->setGroupAddress(ntohl(tpl->group.group.At(index)));
    u->asked = u->groupAddress();
    u->answered = 0;
    // Each group record steps with the users like the group address does.
    for (tGroupRecord& rec : u->igmp.records) rec.group = tIpAddr(ntohl(rec.group.At(index)), 0, 1);
    // A v3 report says what it says in its records: without one it would join
    // nothing. The user joins its group, as 请求加入 does.
    if (u->step == tIGMPSet::V3Report && u->igmp.records.empty() && isMulticast(u->groupAddress()))
        u->igmp.records.emplace_back(tIGMPSet::CHANGE_TO_EXCLUDE_MODE, tIpAddr(u->groupAddress(), 0, 1));
    u->addAttr(PROTO_ETHERNET, false, true);
    return true;
}

bool IgmpPktLayer::parseUser(Igmp_User& user, wire::Layer* layer)
{
    // The engine takes a frame whose every layer passes: one without IGMP
    // (an Ethernet frame of another type) must not pass as an answer.
    if (layer->protocol() == wire::ProtocolType::Ethernet) {
        bool igmp = false;
        for (const wire::Layer* l = layer; l && !igmp; l = l->nextLayer()) igmp = wire::isIgmp(l->protocol());
        if (!igmp) return false;
    }
    if (tPacker::parseUser(user, layer)) return true;
    if (!wire::isIgmp(layer->protocol()) || layer->dataLen() < 8) return false;
    Igmp_User* u = &user;
    // Only a user whose message awaits an answer takes one: a report user
    // caught between its send and its success must not count twice.
    if (u->wait_reply == 0) return false;
    auto* igmp = static_cast<wire::IgmpLayer*>(layer);
    if (igmp->checksum() != igmp->calculateChecksum()) return false;

    // A general query takes any group; a group-specific one only its own.
    const uint32_t asked = u->asked;
    auto answers = [asked](uint32_t group) { return isMulticast(group) && (asked == 0 || group == asked); };
    uint32_t reported = 0;
    switch (igmp->type()) {
    case wire::IgmpV1Report:
    case wire::IgmpV2Report:
        reported = groupAt(layer->data());
        if (!answers(reported)) return false;
        break;
    case wire::IgmpV3Report: {
        // Version 3 queries and reports share one layer kind: only the class
        // tells that the group records are there to read.
        auto* report = dynamic_cast<wire::IgmpV3ReportLayer*>(layer);
        if (!report) return false;
        bool found = false;
        for (const wire::IgmpGroupRecord& rec : report->groupRecords()) {
            const uint32_t g = rec.group.toHost();
            if (answersQuery(rec.recordType, rec.sources.size()) && answers(g)) {
                reported = g;
                found = true;
                break;
            }
        }
        if (!found) return false;
        break;
    }
    default:
        return false;
    }
    // Another host's group: the user's own stays what it joined.
    u->answered = reported;
    UpdateSuccedUser(u, true);
    return true;
}

wire::Packet* IgmpPktLayer::updatePacket(Igmp_User& user)
{
    if (user.step == tIGMPSet::MembershipQuery) user.answered = 0;
    return tPacker::updatePacket(user);
}

bool IgmpPktLayer::RequestGroup(int position)
{
    return operate(position, Op::Join);
}

bool IgmpPktLayer::LeaveGroup(int position)
{
    return operate(position, Op::Leave);
}

bool IgmpPktLayer::QueryGroup(int position)
{
    return operate(position, Op::Query);
}

bool IgmpPktLayer::operate(int position, Op op)
{
    {
        // The engine's order: queue lock, then user-list lock.
        AutoLock queue(queueLock());
        AutoLock users(userLock());
        const char* what = op == Op::Join ? text::kJoin : op == Op::Leave ? text::kLeave : text::kQuery;
        auto* u = static_cast<Igmp_User*>(getUser(position));
        if (!u) {
            LOG_ERROR(logger) << what << text::kNoUser << position;
            return false;
        }
        // Refused before anything of the user changes.
        if (forceStopped()) {
            LOG_WARN(logger) << what << text::kStopped << u->id;
            return false;
        }
        // The template first: a user that never ran takes it now, so that
        // what is set below is what goes out.
        UpdatePktUser(u);
        // The group its own reports name; a general querier of a template
        // without a group joins or leaves the one the template gives it.
        uint32_t group = u->memberGroup(nullptr);
        if (op != Op::Query && !isMulticast(group)) {
            const tDataSet* top = getLayer() ? getLayer()->getLayer(PROTO_IGMP) : nullptr;
            if (auto* tpl = tIGMPSet::of(top)) group = ntohl(tpl->group.group.At(u->index));
            if (!isMulticast(group)) {
                LOG_ERROR(logger) << what << text::kNoGroup << u->id;
                return false;
            }
            u->setGroupAddress(group);
        }
        switch (op) {
        case Op::Join:
        case Op::Leave:
            u->step = tIGMPSet::V3Report;
            setPeer(*u, kV3Routers);
            u->igmp.records.clear();
            u->igmp.records.emplace_back(op == Op::Join ? tIGMPSet::CHANGE_TO_EXCLUDE_MODE
                                                        : tIGMPSet::CHANGE_TO_INCLUDE_MODE,
                                         tIpAddr(group, 0, 1));
            u->wait_reply = 0;
            break;
        case Op::Query:
            u->step = tIGMPSet::MembershipQuery;
            setPeer(*u, kAllHosts);
            u->asked = 0;
            u->wait_reply = 1;
            break;
        }
        if (op != Op::Leave) u->addAttr(PROTO_ETHERNET, false, true);
        u->attempt = 0;
        u->succ_count = 0;
        u->fail_count = 0;
        u->state = PS_PROCESS;
        Notify(2, int(u->id), nullptr);
        AddOnline(int(u->id));
    }
    // Starting the timer may join its old thread, which takes these locks.
    return ReStart();
}
