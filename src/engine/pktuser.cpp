#include "engine/pktuser.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/packetlayer.h"
#include "platform/clock.h"
#include "utils/lebytes.h"
#include "utils/log.h"
#include "wire/pcapfile.h"

namespace {
utils::Logger logger("PktUser");
std::atomic<const platform::Clock*> g_clock{nullptr};

const platform::Clock& engineClock()
{
    const platform::Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : platform::Clock::steady();
}

using utils::getLe;
using utils::putLe;

// Offsets of the stored image.
enum : size_t {
    kId = 176, kState = 180, kWaitReply = 182, kTotalWait = 184, kStep = 188, kStart = 190,
    kTimeout = 198, kSendInval = 202, kMaxTime = 206, kAttempt = 210, kSucc = 214, kFail = 218,
    kLoop = 222, kOuterType = 223, kOwnMac = 225, kPeerMac = 231, kVlanCount = 237,
    kNextType = 238, kVlanId = 242, kOwnIp = 246, kPeerIp = 250,
};
}  // namespace

PktUser::PktUser() = default;

PktUser::PktUser(const PktUser& other)
    : tUserLink(other),
      id(other.id),
      state(other.state),
      wait_reply(other.wait_reply),
      total_wait(other.total_wait),
      step(other.step),
      start_time(other.start_time),
      timeout(other.timeout),
      send_inval(other.send_inval),
      max_time(other.max_time),
      attempt(other.attempt),
      succ_count(other.succ_count),
      fail_count(other.fail_count),
      loop(other.loop),
      bridge_(other.bridge_),
      attrs_(other.attrs_),
      owner_(other.owner_)
{
}

PktUser::~PktUser()
{
    StopBridge();
}

std::string PktUser::StateName(uint16_t s)
{
    switch (s) {
    case PS_INIT: return "PS_INIT";
    case PS_SEND: return "PS_SEND";
    case PS_PROCESS: return "PS_PROCESS";
    case PS_SUCCESS: return "PS_SUCCESS";
    case PS_TIMEOUT: return "PS_TIMEOUT";
    case PS_FAILED: return "PS_FAILED";
    case PS_BRIGE_INIT: return "PS_BRIGE_INIT";
    case PS_BRIGE_PROCESS: return "PS_BRIGE_PROCESS";
    case PS_BRIGE_FINISH: return "PS_BRIGE_FINISH";
    default: return std::string();
    }
}

std::string PktUser::StateStr() const
{
    return StateName(state);
}

void PktUser::initData()
{
    bridge_.reset();
    fail_reason = 0;
    state = PS_INIT;
    wait_reply = 1;
    total_wait = 0;
    send_inval = 200;
    max_time = 3;
    attempt = 0;
    succ_count = 0;
    fail_count = 0;
    loop = 0;
    next_type[0] = next_type[1] = 0;
    vlan_id[0] = vlan_id[1] = 0;
}

void PktUser::copy(const PktUser* from)
{
    if (!from || from == this) return;
    static_cast<tUserLink&>(*this) = static_cast<const tUserLink&>(*from);
    id = from->id;
    state = from->state;
    wait_reply = from->wait_reply;
    total_wait = from->total_wait;
    step = from->step;
    start_time = from->start_time;
    timeout = from->timeout;
    send_inval = from->send_inval;
    max_time = from->max_time;
    attempt = from->attempt;
    succ_count = from->succ_count;
    fail_count = from->fail_count;
    loop = from->loop;
    copyOther(from);
}

void PktUser::copyState(const PktUser* from)
{
    if (!from || from == this) return;
    copy(from);
    attrs_ = from->attrs_;
    bridge_ = from->bridge_;
}

uint64_t PktUser::GetCurTime()
{
    return uint64_t(engineClock().now().count());
}

uint64_t PktUser::DiffTime(uint64_t start)
{
    return DiffTime(start, GetCurTime());
}

uint64_t PktUser::DiffTime(uint64_t start, uint64_t now)
{
    // The counter counts nanoseconds.
    return now > start ? (now - start) / 1000000u : 0;
}

void PktUser::setClock(const platform::Clock* c)
{
    g_clock.store(c, std::memory_order_release);
}

bool PktUser::IsOver() const
{
    switch (loop) {
    case LOOP_FIRST_SUCCESS: return state == PS_SUCCESS || IsUsedUp();
    case LOOP_FIRST_FAILURE: return state == PS_TIMEOUT || state == PS_FAILED || IsUsedUp();
    case LOOP_ENDLESS: return state == PS_SUCCESS || state == PS_TIMEOUT || state == PS_FAILED;
    default: return IsUsedUp();
    }
}

bool PktUser::IsFinished() const
{
    return loop == LOOP_ENDLESS ? false : IsOver();
}

void PktUser::ResetNext()
{
    if ((state == PS_TIMEOUT || state == PS_FAILED) && bridge_) state = PS_BRIGE_INIT;
}

void PktUser::addAttr(int attrId, bool check, bool dstSet)
{
    attrs_.emplace(attrId, UsrAttr{check, dstSet});
}

bool PktUser::isCheck(int attrId) const
{
    auto it = attrs_.find(attrId);
    return it != attrs_.end() && it->second.isCheck;
}

bool PktUser::isDstSet(int attrId) const
{
    auto it = attrs_.find(attrId);
    return it != attrs_.end() && it->second.isDstSet;
}

namespace {
// Given-up records kept for their buffers: the most one addRecord makes.
constexpr size_t kSpareRecords = 2;
}  // namespace

void PktUser::trimRecords(std::vector<PktRecord>& records, size_t coming)
{
    if (records.size() + coming <= kHistoryLimit) return;
    const size_t count = std::min(records.size(), records.size() + coming - kHistoryLimit);
    for (size_t i = 0; i < count && spare_.size() < kSpareRecords; ++i) {
        if (spare_.capacity() < kSpareRecords) spare_.reserve(kSpareRecords);
        spare_.push_back(std::move(records[i]));
    }
    records.erase(records.begin(), records.begin() + std::ptrdiff_t(count));
    dropped_ += count;
}

PktRecord PktUser::makeRecord(unsigned char direction, const wire::Packet* packet)
{
    if (spare_.empty()) return PktRecord(attempt, direction, uint8_t(state), packet);
    PktRecord record = std::move(spare_.back());
    spare_.pop_back();
    record.assign(attempt, direction, uint8_t(state), packet);
    return record;
}

void PktUser::appendHistory(PktRecord record)
{
    trimRecords(history_, 1);
    history_.push_back(std::move(record));
}

void PktUser::addRecord(unsigned char direction, const wire::Packet* packet)
{
    // The oldest records go before the new ones come, so that a full list neither
    // grows past its limit nor allocates.
    if (direction == PktRecord::kSent) {
        // Sends that no reply or time-out ever closes must not pile up either.
        trimRecords(pending_, 1);
        pending_.push_back(makeRecord(PktRecord::kSent, packet));
        return;
    }
    if (pending_.empty()) return;
    PktRecord sent = std::move(pending_.back());
    pending_.pop_back();
    sent.setStatus(uint8_t(state));
    trimRecords(history_, packet ? 2 : 1);
    history_.push_back(std::move(sent));
    if (packet) history_.push_back(makeRecord(PktRecord::kReceived, packet));
}

std::string PktUser::packetFile(const std::string& folder) const
{
    return folder + "/" + std::to_string(id) + ".pcap";
}

bool PktUser::exportRecords(const std::string& file, const std::vector<PktRecord>& records)
{
    wire::PcapFileWriter writer;
    if (!writer.open(file, wire::PcapFileWriter::Mode::Truncate)) {
        LOG_ERROR(logger) << "Pcap 读写无法打开";
        return false;
    }
    bool ok = true;
    for (const PktRecord& r : records) ok = writer.write(r.getRawPacket()) && ok;
    ok = writer.close() && ok;
    if (!ok) LOG_ERROR(logger) << "Pcap 读写无法打开" << " " << writer.error();
    return ok;
}

bool PktUser::exportUser(const std::string& folder) const
{
    return exportRecords(packetFile(folder), history_);
}

bool PktUser::importUser(const std::string& folder)
{
    wire::PcapFileReader reader;
    if (!reader.open(packetFile(folder))) {
        LOG_ERROR(logger) << "Pcap 读写无法打开";
        return false;
    }
    wire::RawPacket raw;
    // A long file is cut to its newest packets in batches, not one by one.
    while (reader.next(raw)) {
        history_.emplace_back(attempt, PktRecord::kImported, uint8_t(state), wire::Packet(raw));
        if (history_.size() >= 2 * kHistoryLimit) trimRecords(history_);
    }
    trimRecords(history_);
    // Packets before damage are kept; the damage is reported.
    if (!reader.error().empty()) {
        LOG_ERROR(logger) << packetFile(folder) << ": " << reader.error();
        return false;
    }
    return true;
}

std::vector<uint8_t> PktUser::storeImage() const
{
    std::vector<uint8_t> img(size_t(struct_size()), 0);
    if (img.size() < kImageSize) img.resize(kImageSize, 0);
    putLe(img, kId, id);
    putLe(img, kState, state);
    putLe(img, kWaitReply, wait_reply);
    putLe(img, kTotalWait, total_wait);
    putLe(img, kStep, step);
    putLe(img, kStart, start_time);
    putLe(img, kTimeout, timeout);
    putLe(img, kSendInval, send_inval);
    putLe(img, kMaxTime, max_time);
    putLe(img, kAttempt, attempt);
    putLe(img, kSucc, succ_count);
    putLe(img, kFail, fail_count);
    putLe(img, kLoop, loop);
    putLe(img, kOuterType, outer_type);
    std::memcpy(&img[kOwnMac], own_mac, 6);
    std::memcpy(&img[kPeerMac], peer_mac, 6);
    putLe(img, kVlanCount, vlan_count);
    for (int k = 0; k < 2; ++k) {
        putLe(img, kNextType + 2 * size_t(k), next_type[k]);
        putLe(img, kVlanId + 2 * size_t(k), vlan_id[k]);
    }
    // Addresses stay in network order, byte for byte.
    std::memcpy(&img[kOwnIp], &own_ip, 4);
    std::memcpy(&img[kPeerIp], &peer_ip, 4);
    writeOther(img);
    return img;
}

bool PktUser::loadImage(const uint8_t* data, size_t size, std::string* error)
{
    if (!data || size < struct_size() || size < kImageSize) {
        if (error)
            *error = "用户数据" + std::to_string(size) + "字节, 需要" + std::to_string(struct_size()) + "字节";
        return false;
    }
    if (data[kVlanCount] > 2) {
        if (error) *error = "用户数据有" + std::to_string(data[kVlanCount]) + "个VLAN标签";
        return false;
    }
    const uint16_t storedState = getLe<uint16_t>(data, kState);
    if (storedState != PS_INIT && (storedState < PS_SEND || storedState > PS_BRIGE_FINISH)) {
        if (error) *error = "用户数据的状态" + std::to_string(storedState) + "未知";
        return false;
    }
    if (data[kLoop] > LOOP_ENDLESS) {
        if (error) *error = "用户数据的停止方式" + std::to_string(data[kLoop]) + "未知";
        return false;
    }
    // readOther changes nothing when it refuses its part.
    if (!readOther(data, size)) {
        if (error) *error = "用户数据的协议字段格式错误";
        return false;
    }
    id = getLe<uint32_t>(data, kId);
    state = getLe<uint16_t>(data, kState);
    wait_reply = getLe<uint16_t>(data, kWaitReply);
    total_wait = getLe<uint32_t>(data, kTotalWait);
    step = getLe<uint16_t>(data, kStep);
    start_time = getLe<uint64_t>(data, kStart);
    timeout = getLe<uint32_t>(data, kTimeout);
    send_inval = getLe<uint32_t>(data, kSendInval);
    max_time = getLe<uint32_t>(data, kMaxTime);
    attempt = getLe<uint32_t>(data, kAttempt);
    succ_count = getLe<uint32_t>(data, kSucc);
    fail_count = getLe<uint32_t>(data, kFail);
    loop = data[kLoop];
    outer_type = getLe<uint16_t>(data, kOuterType);
    std::memcpy(own_mac, data + kOwnMac, 6);
    std::memcpy(peer_mac, data + kPeerMac, 6);
    vlan_count = data[kVlanCount];
    for (int k = 0; k < 2; ++k) {
        next_type[k] = getLe<uint16_t>(data, kNextType + 2 * size_t(k));
        vlan_id[k] = getLe<uint16_t>(data, kVlanId + 2 * size_t(k));
    }
    std::memcpy(&own_ip, data + kOwnIp, 4);
    std::memcpy(&peer_ip, data + kPeerIp, 4);
    index = int(id);
    return true;
}

bool PktUser::StartBridge()
{
    state = PS_BRIGE_PROCESS;
    if (!bridge_) return false;
    std::shared_ptr<ProtoAbstract> packer = bridge_->bridgePacker();
    if (!packer) return false;
    return packer->StartBrige(this, bridge_->bridgeLayer());
}

void PktUser::StopBridge()
{
    if (!bridge_) return;
    if (std::shared_ptr<ProtoAbstract> packer = bridge_->bridgePacker()) packer->Stop();
}

std::string PktUser::failReason() const
{
    return owner_ ? owner_->failReasonText(fail_reason) : std::string();
}

std::string PktUser::LogStr() const
{
    return "[usr:" + std::to_string(int(id)) + ";send:" + std::to_string(int(attempt)) +
           ";type:" + TypeStr() + ";state:" + StateStr() + "]";
}
