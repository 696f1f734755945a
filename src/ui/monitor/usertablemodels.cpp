#include "ui/monitor/usertablemodels.h"

#include <algorithm>
#include <cstring>

#include "engine/pktuser.h"
#include "engine/protoabstract.h"
#include "protocols/arppktlayer.h"
#include "protocols/dhcppktlayer.h"
#include "protocols/igmppktlayer.h"
#include "protocols/pingpktlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/udppktlayer.h"

namespace {

const QString kNone = QStringLiteral("--");

QString header(const char* const* texts, int count, int section)
{
    return section >= 0 && section < count ? QObject::tr(texts[section]) : QString();
}

bool sending(const PktUser& u) { return u.state == PS_SEND || u.state == PS_PROCESS; }
bool bridging(const PktUser& u)
{
    return u.state == PS_BRIGE_INIT || u.state == PS_BRIGE_PROCESS || u.state == PS_BRIGE_FINISH;
}

}  // namespace

// ---- ARP

int ArpTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QString ArpTableModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户\n编号", "IP地址", "状态", "重发次数\n(成功/失败)", "对端IP",
                                           "对端MAC地址"};
    return header(kHeaders, 6, section);
}

QVariant ArpTableModel::cell(const PktUser& user, int column, int role) const
{
    if (role != Qt::DisplayRole)
        return ProtoOutputModel::cell(user, column, role);
    switch (column) {
    case 2: {
        QString own;
        if (sending(user))
            own = QStringLiteral("SEND ARP");
        else if (user.state == PS_SUCCESS)
            own = QStringLiteral("SUCCESS");
        return stateCell(user, own);
    }
    case 4: return addrText(user.peer_ip);
    case 5: {
        const auto* arp = dynamic_cast<const ARP_User*>(&user);
        if (user.state != PS_SUCCESS || !arp)
            return kNone;
        return macText(arp->replied_mac);
    }
    default: return ProtoOutputModel::cell(user, column, role);
    }
}

// ---- Ping

int PingTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 8;
}

QString PingTableModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户\n编号", "IP地址",  "状态",     "重发次数\n(成功/失败)",
                                           "目的IP",   "发送字节", "接收字节", "时间(毫秒)"};
    return header(kHeaders, 8, section);
}

QVariant PingTableModel::cell(const PktUser& user, int column, int role) const
{
    if (role != Qt::DisplayRole)
        return ProtoOutputModel::cell(user, column, role);
    const auto* ping = dynamic_cast<const Ping_User*>(&user);
    switch (column) {
    case 2: {
        QString own;
        if (sending(user))
            own = QStringLiteral("PING");
        else if (bridging(user))
            own = QStringLiteral("SEND ARP");
        else if (user.state == PS_SUCCESS)
            own = ping && uint32_t(ping->data_len) == ping->recv_len ? QStringLiteral("SUCCESS")
                                                                     : QStringLiteral("LOSE DATA");
        return stateCell(user, own);
    }
    case 4: return addrText(user.peer_ip);
    case 5: return ping ? QVariant(ping->data_len) : QVariant();
    case 6:
        if (!ping || user.succ_count == 0)
            return kNone;
        return ping->recv_len;
    case 7:
        if (!ping || user.succ_count == 0)
            return kNone;
        return QStringLiteral("%1").arg(double(ping->rtt), 0, 'g', 3);
    default: return ProtoOutputModel::cell(user, column, role);
    }
}

// ---- UDP

int UdpTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QString UdpTableModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户\n编号", "IP地址", "源端口", "状态", "重发次数\n(成功/失败)",
                                           "目的IP",   "目的端口"};
    return header(kHeaders, 7, section);
}

QVariant UdpTableModel::cell(const PktUser& user, int column, int role) const
{
    if (role != Qt::DisplayRole)
        return ProtoOutputModel::cell(user, column, role);
    const auto* udp = dynamic_cast<const Udp_User*>(&user);
    switch (column) {
    case 2: return udp ? QVariant(udp->src_port) : QVariant();
    case 3: {
        QString own;
        if (sending(user))
            own = QStringLiteral("UDP");
        else if (bridging(user))
            own = QStringLiteral("SEND ARP");
        else if (user.state == PS_SUCCESS)
            own = QStringLiteral("SUCCESS");
        return stateCell(user, own);
    }
    case 4: return countsText(user);
    case 5: return addrText(user.peer_ip);
    case 6: return udp ? QVariant(udp->dst_port) : QVariant();
    default: return ProtoOutputModel::cell(user, column, role);
    }
}

// ---- IGMP

int IgmpTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QString IgmpTableModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户\n编号", "IP地址", "状态", "重发次数\n(成功/失败)", "多播地址",
                                           "最大回应时间"};
    return header(kHeaders, 6, section);
}

namespace {

QString igmpTypeName(unsigned type)
{
    switch (type) {
    case 0x03: return QStringLiteral("Membership Join");
    case 0x11: return QStringLiteral("Membership Query");
    case 0x12: return QStringLiteral("Membership ReportV1");
    case 0x13: return QStringLiteral("DVMRP");
    case 0x14: return QStringLiteral("PIMv1");
    case 0x15: return QStringLiteral("Cisco Trace");
    case 0x16: return QStringLiteral("Membership ReportV2");
    case 0x17: return QStringLiteral("Leave Group");
    case 0x1E: return QStringLiteral("Multicast Traceroute Response");
    case 0x1F: return QStringLiteral("Multicast Traceroute");
    case 0x22: return QStringLiteral("Membership ReportV3");
    case 0x30: return QStringLiteral("Multicast Router Advertisement");
    case 0x31: return QStringLiteral("Multicast Router Solicitation");
    case 0x32: return QStringLiteral("Multicast Router Termination");
    default: return QStringLiteral("Unknown");
    }
}

}  // namespace

QVariant IgmpTableModel::cell(const PktUser& user, int column, int role) const
{
    if (role != Qt::DisplayRole)
        return ProtoOutputModel::cell(user, column, role);
    const auto* igmp = dynamic_cast<const Igmp_User*>(&user);
    // What the user's own reports said, never the group another host answered with.
    bool member = true;
    const uint32_t g = igmp ? igmp->memberGroup(&member) : 0;
    const bool query = user.step == tIGMPSet::MembershipQuery;
    switch (column) {
    case 2: {
        QString own;
        if (user.state == PS_SUCCESS)
            own = member || query ? QStringLiteral("SUCCESS") : QStringLiteral("LeaveGroup");
        else if (sending(user))
            own = igmpTypeName(user.step);
        return stateCell(user, own);
    }
    case 4: {
        // A querier shows the group it is a member of, if any; a leave the group it left.
        if (user.state != PS_SUCCESS || !igmp || (g >> 28) != 0xE || (query && !member))
            return kNone;
        return QStringLiteral("%1.%2.%3.%4").arg(g >> 24).arg((g >> 16) & 0xff).arg((g >> 8) & 0xff).arg(g & 0xff);
    }
    case 5:
        if (!igmp)
            return QVariant();
        return QStringLiteral("%1s").arg(igmp->igmp.max_resp / 10.0, 0, 'g', 1);
    default: return ProtoOutputModel::cell(user, column, role);
    }
}

// ---- DHCP

int DhcpTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 10;
}

QString DhcpTableModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户\n编号", "MAC地址",  "状态",     "重发次数\n(成功/失败)",
                                           "分配地址", "续租(天)", "DHCP服务", "子网掩码",
                                           "路由地址", "DNS"};
    return header(kHeaders, 10, section);
}

QString DhcpTableModel::timespan(unsigned int s)
{
    const unsigned days = s / 86400;
    const unsigned hours = s / 3600 - 24 * days;
    const unsigned minutes = (s / 60) % 60;
    QString text;
    if (days)
        text += QStringLiteral("%1天").arg(days);
    if (hours)
        text += QStringLiteral("%1时").arg(hours);
    if (minutes)
        text += QStringLiteral("%1分").arg(minutes);
    return text;
}

uint32_t DhcpTableModel::leasedAddress(const PktUser& user)
{
    const auto* dhcp = dynamic_cast<const DHCP_User*>(&user);
    // A sent RELEASE also succeeds; its user keeps only the old server and address.
    if (!dhcp || user.state != PS_SUCCESS || user.step == DHCP_User::Release)
        return 0;
    return dhcp->offered_ip;
}

QVariant DhcpTableModel::cell(const PktUser& user, int column, int role) const
{
    if (role != Qt::DisplayRole)
        return ProtoOutputModel::cell(user, column, role);
    const auto* dhcp = dynamic_cast<const DHCP_User*>(&user);
    if (column >= 4 && column <= 9 && !leasedAddress(user))
        return kNone;
    switch (column) {
    case 1: return macText(user.own_mac);
    case 2: {
        QString own;
        if (user.state == PS_SUCCESS) {
            own = user.step == DHCP_User::Release ? QStringLiteral("RELEASE") : QStringLiteral("SUCCESS");
        } else if (sending(user)) {
            switch (user.step) {
            case 1: own = QStringLiteral("DISCOVER"); break;
            case 3: own = QStringLiteral("REQUEST"); break;
            case 7: own = QStringLiteral("RELEASE"); break;
            case 12: own = QStringLiteral("PING"); break;
            default: own = QStringLiteral("SUCCESS"); break;
            }
        }
        return stateCell(user, own);
    }
    case 4: return addrText(dhcp->offered_ip);
    case 5: return timespan(dhcp->lease_time);
    case 6: return addrText(dhcp->server_id);
    case 7: return addrText(dhcp->subnet_mask);
    case 8: return addrText(dhcp->router);
    case 9: return addrText(dhcp->dns);
    default: return ProtoOutputModel::cell(user, column, role);
    }
}

bool DhcpTableModel::userLeave(int position)
{
    auto dhcp = std::dynamic_pointer_cast<DhcpPktLayer>(kLayer());
    if (!dhcp || position < 0 || position >= dhcp->getUserCount())
        return false;
    return dhcp->Rlease(position);
}

bool DhcpTableModel::userReon(int position)
{
    auto dhcp = std::dynamic_pointer_cast<DhcpPktLayer>(kLayer());
    if (!dhcp || position < 0 || position >= dhcp->getUserCount())
        return false;
    return dhcp->ReOn(position);
}

// ---- PPPoE

int PppoeTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 9;
}

QString PppoeTableModel::headerText(int section) const
{
    static const char* const kHeaders[] = {"用户\n编号", "MAC地址", "状态",          "重发次数\n(成功/失败)",
                                           "分配的IP", "AC-Name", "服务端MAC地址", "加密协议",
                                           "MRU"};
    return header(kHeaders, 9, section);
}

QString PppoeTableModel::strCode(unsigned char code)
{
    static const char* const kNames[] = {"Configure_Request", "Configure_Ack",   "Configure_Nak",
                                         "Configure_Reject",  "Terminate_Request", "Terminate_Ack",
                                         "Code_Reject",       "Protocol_Reject", "Echo_Request",
                                         "Echo_Reply"};
    return code >= 1 && code <= 10 ? QString::fromLatin1(kNames[code - 1]) : QStringLiteral("UNKNOWN");
}

QString PppoeTableModel::strPAPCode(unsigned char code)
{
    static const char* const kNames[] = {"REQUEST", "RESPONSE", "SUCCESS", "FAILURE"};
    return code >= 1 && code <= 4 ? QString::fromLatin1(kNames[code - 1]) : QStringLiteral("UNKNOWN");
}

namespace {

QString pppStage(const PppoE_User& u)
{
    switch (u.ppp_protocol) {
    case 0xC021: return QStringLiteral("LCP_") + PppoeTableModel::strCode(u.ppp_code);
    case 0xC023: return QStringLiteral("PAP_") + PppoeTableModel::strCode(u.ppp_code);
    case 0xC223: return QStringLiteral("CHAP_") + PppoeTableModel::strPAPCode(u.ppp_code);
    case 0x8021: return QStringLiteral("IPCP_") + PppoeTableModel::strCode(u.ppp_code);
    case 0x8057: return QStringLiteral("IPV6CP_") + PppoeTableModel::strCode(u.ppp_code);
    case 0x8281: return QStringLiteral("MPLSCP_") + PppoeTableModel::strCode(u.ppp_code);
    default: return kNone;
    }
}

QString authName(const PppoE_User& u)
{
    if (u.auth_protocol == 0xC023)
        return QStringLiteral("PAP");
    if (u.auth_protocol == 0xC223) {
        switch (u.chap_algorithm) {
        case 0x80: return QStringLiteral("MS-CHAP");
        case 0x81: return QStringLiteral("MS-CHAP-2");
        case 5: return QStringLiteral("CHAP with MD5");
        default: return QStringLiteral("CHAP");
        }
    }
    // Nothing agreed (yet): no authentication.
    return kNone;
}

}  // namespace

QVariant PppoeTableModel::cell(const PktUser& user, int column, int role) const
{
    // A reason longer than the column shows whole under the pointer.
    if (role == Qt::ToolTipRole && column == 2)
        return cell(user, column, Qt::DisplayRole);
    if (role != Qt::DisplayRole)
        return ProtoOutputModel::cell(user, column, role);
    const auto* p = dynamic_cast<const PppoE_User*>(&user);
    if (!p && column >= 4)
        return QVariant();
    switch (column) {
    case 1: return macText(user.own_mac);
    case 2: {
        QString own;
        if (user.state == PS_SUCCESS) {
            own = QStringLiteral("SUCCESS");
            // The address was granted, but the server has closed the session since.
            if (p && !p->session_end.empty()) own += QStringLiteral(": ") + QString::fromStdString(p->session_end);
        } else if (user.state == PS_FAILED && p && !p->last_error.empty()) {
            // What the server said, or why the session could not go on.
            own = QStringLiteral("FAILED: ") + QString::fromStdString(p->last_error);
        } else if (sending(user) && p) {
            switch (uint8_t(user.step)) {
            case 0x09: own = QStringLiteral("DISCOVER_PADI"); break;
            case 0x19: own = QStringLiteral("DISCOVER_PADR"); break;
            case 0xA7: own = QStringLiteral("DISCOVER_PADT"); break;
            case 0x00: own = pppStage(*p); break;
            default: own = QStringLiteral("SUCCESS"); break;
            }
        }
        return stateCell(user, own);
    }
    case 4: return user.state == PS_SUCCESS ? QVariant(addrText(p->ipv4)) : QVariant(kNone);
    case 5: {
        if (user.state != PS_SUCCESS)
            return kNone;
        // The name may fill all 64 bytes without a terminating NUL.
        const char* end = static_cast<const char*>(std::memchr(p->ac_name, 0, sizeof p->ac_name));
        const int len = end ? int(end - p->ac_name) : int(sizeof p->ac_name);
        return QString::fromUtf8(p->ac_name, len);
    }
    case 6: return macText(p->server_mac);
    case 7: return authName(*p);
    case 8: return p->mru;
    default: return ProtoOutputModel::cell(user, column, role);
    }
}
