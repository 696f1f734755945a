#pragma once
// What the PPPoE client's stage files share; not for use outside them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocols/chap.h"
#include "protocols/pppoesession.h"
#include "utils/log.h"
#include "wire/pppoelayer.h"

namespace pppoe {

constexpr uint16_t kEtherDiscovery = 0x8863;
constexpr uint16_t kEtherSession = 0x8864;
// RFC 2516: no PPP frame larger than this fits a 1500-byte Ethernet payload.
constexpr uint16_t kMaxMru = 1492;
constexpr uint16_t kMinMru = 64;

const utils::Logger& logger();

// Why an attempt failed, as the monitor's row shows it, and the notices of a stop.
namespace msg {
constexpr char kPapRefused[] = "PAP认证失败";
constexpr char kChapRefused[] = "CHAP认证失败";
constexpr char kNoProof[] = "MS-CHAPv2认证失败: 服务器没有证明它知道密码";
constexpr char kIpcpAckWithoutAddress[] = "IPCP确认中没有所请求的地址";
constexpr char kIpcpNoAddress[] = "IPCP没有分配地址";
constexpr char kIpcpRejected[] = "IPCP请求被服务器拒绝";
constexpr char kLcpRefused[] = "LCP选项被服务器拒绝";
constexpr char kNoConvergence[] = "协商无法完成";  // after LCP or IPCP
constexpr char kPapNoAnswer[] = "PAP认证请求没有应答";
constexpr char kStoppedNoAnswer[] = "个请求没有应答, 等待服务器的请求";  // after LCP or IPCP and a count
constexpr char kRestarting[] = "收到服务器的请求, 重新开始协商";     // after LCP or IPCP
constexpr char kPadsWithoutSession[] = "PADS的会话号为0";
constexpr char kPadsError[] = "PADS报告错误";
constexpr char kPadt[] = "服务器发送PADT结束了会话";
constexpr char kProtocolRejected[] = "服务器拒绝了所需的协议";
constexpr char kTerminated[] = "服务器终止了链路";
constexpr char kUser[] = "用户";
constexpr char kClosedByServer[] = "的会话已被服务器关闭";
constexpr char kSessionClosed[] = "会话已被服务器关闭";  // the row of a user whose success stands
constexpr char kIpcpOpened[] = "获得地址, IPCP已打开";
constexpr char kClosed[] = "关闭了";
constexpr char kSessions[] = "个会话";
}  // namespace msg

// A reason followed by the peer's own words, when it sent any.
inline std::string withPeerText(const char* reason, const std::string& peer)
{
    return peer.empty() ? std::string(reason) : std::string(reason) + ": " + peer;
}

// A stored, possibly unterminated, text field.
std::string text(const char* field, size_t size);

// Why a PPPoE header from the peer is malformed, or empty: its length field says
// more (or less) than the frame holds (RFC 2516).
std::string malformedLength(const wire::PppoeLayer& layer);

// The authentication the session asks for, from the template's kind.
void authFromKind(PppoeSession& s);

inline uint8_t preferredAlgorithm(uint8_t kind)
{
    // A stored kind may name the CHAP algorithm it prefers; plain CHAP is MD5.
    if (kind == chap::kMsChapV1 || kind == chap::kMsChapV2) return kind;
    return chap::kMd5;
}

inline bool chapAlgorithmKnown(uint8_t a)
{
    return a == chap::kMd5 || a == chap::kMsChapV1 || a == chap::kMsChapV2;
}

}  // namespace pppoe
