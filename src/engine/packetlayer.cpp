#include "engine/packetlayer.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>

#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "records/protoset.h"
#include "utils/log.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"

namespace {
utils::Logger logger("PacketLayer");

// The queue lock, then the user-list lock: the one order for every writer of users.
class EngineLock {
public:
    EngineLock(Lock& queue, Lock& users) : queue_(queue), users_(users) { acquire(); }
    ~EngineLock()
    {
        if (held_) release();
    }
    void acquire()
    {
        queue_.Acquire();
        users_.Acquire();
        held_ = true;
    }
    void release()
    {
        users_.Release();
        queue_.Release();
        held_ = false;
    }

private:
    Lock& queue_;
    Lock& users_;
    bool held_ = false;
};

// Looks at a visited user's receive key again when its visit ends (with the
// queue lock held), unless the queue changed under it.
struct RefreshOnLeave {
    ActiveQueue& queue;
    size_t pos;
    PktUser* user;
    ~RefreshOnLeave()
    {
        if (pos < queue.size() && queue[pos] == user) queue.refresh(pos);
    }
};

// The packer whose tick or parse runs on this thread, with its locks held.
thread_local const PacketLayer* insideHere = nullptr;

struct Inside {
    const PacketLayer* outer;
    explicit Inside(const PacketLayer* layer) : outer(insideHere) { insideHere = layer; }
    ~Inside() { insideHere = outer; }
};

// How long a bridge packer waits for its owner's locks before it drops what it
// wanted to hand over, and how often meanwhile it looks whether it is stopped.
constexpr uint32_t kOwnerLockWaitMs = 2000;
constexpr uint32_t kStopCheckMs = 10;

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
// The longest a tick is put off while users wait: bounds what a change that no
// wake reports (a clock driven by hand) can be late by.
constexpr uint32_t kMaxIdleWaitMs = 100;
}  // namespace

PacketLayer::PacketLayer(int proto) : ProtoAbstract(proto), timer_("PacketLayer", this)
{
    queue_.setProtocolKey(
        [](const void* self, const PktUser* u) { return static_cast<const PacketLayer*>(self)->receiveKeyOf(u); },
        this);
}

PacketLayer::~PacketLayer()
{
    Stop();
    if (!getDesc().empty())
        if (PortLink* l = link()) l->StopPort(getDesc(), this);
    timer_.Stop();
    clearUsers();
}

PortLink* PacketLayer::link()
{
    return link_ ? link_ : PortLink::system();
}

bool PacketLayer::dropMalformed(const PktUser* user, const std::string& why)
{
    malformedDropped_.fetch_add(1);
    LOG_INFO(logger) << "用户" << user->LogStr() << " dropped a malformed reply: " << why;
    return false;
}

std::string PacketLayer::LogStr()
{
    return tProtoSet::name(static_cast<unsigned short>(getID()));
}

bool PacketLayer::setDesc(const std::string& desc)
{
    ProtoAbstract::setDesc(desc);
    PortLink* l = link();
    return l ? l->StartPort(desc, this) : false;
}

std::string PacketLayer::portError()
{
    PortLink* l = link();
    return l ? l->StartError(getDesc()) : std::string("没有端口");
}

bool PacketLayer::IsStart()
{
    return timer_.is_running();
}

bool PacketLayer::isOver()
{
    // Users that only hold their link open have ended their attempts.
    EngineLock lock(queueLock_, userLock());
    takeStartUsers();
    for (size_t i = 0; i < queue_.size(); ++i)
        if (!queue_[i]->IsOver() || !HoldsLink(queue_[i])) return false;
    return true;
}

bool PacketLayer::SendNow(wire::Packet* packet)
{
    PortLink* l = link();
    return packet && l && l->SendPacket(getDesc(), packet);
}

std::vector<uint32_t> PacketLayer::onlineIds()
{
    EngineLock lock(queueLock_, userLock());
    takeStartUsers();
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < queue_.size(); ++i) ids.push_back(queue_[i]->id);
    return ids;
}

void PacketLayer::AddPktUser(const tDevSet* dev)
{
    AutoLock users(userLock());
    if (!dev || dev->user_count < 1) return;
    const std::shared_ptr<DataSetLayer>& chain = getLayer();
    for (int i = 0; i < dev->user_count; ++i) {
        PktUser* u = GetInitUser(nullptr);
        if (!u) {
            LOG_ERROR(logger) << LogStr() << " 无法建立用户" << i;
            return;
        }
        u->start_time = PktUser::GetCurTime();
        u->timeout = uint32_t(dev->timeout);
        u->send_inval = uint32_t(dev->send_inval);
        u->max_time = uint32_t(dev->max_time);
        u->id = uint32_t(i);
        u->index = i;
        u->loop = uint8_t(dev->usloop & 0xFF);
        u->setOwner(this);
        if (chain)
            for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer()) SetPktUser(u, i, l);
        if (u->state == PS_BRIGE_INIT) makeBridge(u);
        users_.push_back(u);
        Notify(1, i, nullptr);
    }
}

void PacketLayer::makeBridge(PktUser* user)
{
    tPortSet port(tHostSet(), 0, getPort().c_str(), getDesc().c_str());
    BridgeProject* project = AddBridge(user, port);
    if (!project) {
        // No bridge to run: the user sends its own packet straight away.
        LOG_WARN(logger) << "用户" << user->LogStr() << " has no bridge project";
        user->state = PS_INIT;
        return;
    }
    user->setBridge(std::shared_ptr<BridgeProject>(project));
    project->prepareBridge();
}

bool PacketLayer::SetPktUser(PktUser* user, int index, const tDataSet* layer)
{
    if (!user || !layer) return false;
    // By protocol number first: comparing classes that differ costs a string comparison.
    if (auto* eth = layer->proto == PROTO_ETHERNET ? tEthernetSet::of(layer) : nullptr) {
        eth->fillUser(*user, index);
        return true;
    }
    if (auto* ip = layer->proto == PROTO_IPV4 ? tIPv4Set::of(layer) : nullptr) {
        ip->fillUser(*user, index);
        return true;
    }
    return false;
}

wire::Packet* PacketLayer::UpdatePacket(PktUser* user)
{
    auto* packet = new wire::Packet();
    if (const std::shared_ptr<DataSetLayer>& chain = getLayer()) {
        for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer())
            l->buildPacket(packet, user, l->NextLayer() == nullptr);
    }
    packet->computeCalculateFields();
    return packet;
}

bool PacketLayer::Start()
{
    // A timer left running by a stop still has the force-stop flag: start afresh.
    if (timer_.is_running() && !forceStop_) return true;
    {
        // The first users are taken into the queue by the engine's first use of it
        // (the first tick), not here: Start runs on the GUI thread, and taking
        // 100,000 users in costs that thread a visible freeze.
        EngineLock lock(queueLock_, userLock());
        online_ = getDev()->couser_count;
        takeOnFirstUse_ = true;
        forceStop_ = false;
    }
    LOG_INFO(logger) << "启动仿真器" << LogStr();
    if (ticksByHand_) return true;
    const int period = getDev()->send_inval;
    timer_.Start(uint32_t(period < 1 ? 1 : period), kPeriodic);
    return true;
}

void PacketLayer::takeStartUsers()
{
    if (!takeOnFirstUse_) return;
    takeOnFirstUse_ = false;
    std::vector<PktUser*> taken;
    for (PktUser* u : users_) {
        if (int(queue_.size() + taken.size()) >= online_) break;
        if (!queue_.contains(u)) taken.push_back(u);
    }
    queue_.append(taken);
}

bool PacketLayer::ReStart()
{
    // After a Stop the queue is empty and the flag set: only a full Start serves again.
    if (forceStop_) return Start();
    if (ticksByHand_) return true;
    if (!timer_.is_running()) {
        const int period = getDev()->send_inval;
        timer_.Start(uint32_t(period < 1 ? 1 : period), kPeriodic);
    } else {
        timer_.wake();
    }
    return true;
}

void PacketLayer::Stop()
{
    // A packer already stopped (a destructor stops it again) has nothing to report.
    const bool wasStarted = !forceStop_.exchange(true);
    timer_.Stop();
    {
        EngineLock lock(queueLock_, userLock());
        queue_.clear();
        takeOnFirstUse_ = false;
        bridgeUser_ = nullptr;
    }
    // A frame the capture thread began before the flag was set may still call the
    // hooks: wait for it, unless this thread holds our locks (a hook stops us),
    // which that parse would wait for.
    if (insideHere != this)
        while (parsing_.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    setUser(nullptr);
    {
        AutoLock users(userLock());
        for (PktUser* u : users_) u->StopBridge();
    }
    if (wasStarted) LOG_INFO(logger) << "停止仿真器" << LogStr();
}

bool PacketLayer::StartBrige(PktUser* user, const std::shared_ptr<DataSetLayer>& chain)
{
    // A bridge runs one attempt at a time: end whatever ran before.
    forceStop_ = true;
    timer_.Stop();
    {
        EngineLock lock(queueLock_, userLock());
        queue_.clear();
        takeOnFirstUse_ = false;
        bridgeUser_ = user;
    }
    tDevSet dev;
    dev.max_time = int(user ? user->max_time : 3);
    dev.timeout = int(user ? user->timeout : 3000);
    dev.user_count = 1;
    dev.usloop = 0;
    setDev(dev, chain);
    return Start();
}

template <class Fn>
bool PacketLayer::withBridgeUser(Fn&& fn)
{
    PktUser* user = bridgeUser_;
    if (!user) return false;
    PacketLayer* owner = user->owner();
    if (!owner || owner == this) {
        fn(user);
        return true;
    }
    // The owner takes its locks before it stops this packer (and joins its
    // timer): wait for them in short blocking slices, and give up once this
    // packer is being stopped or the whole wait is over.
    const timespec deadline = ConditionalVariable::Deadline(ConditionalVariable::Now(), kOwnerLockWaitMs);
    for (;;) {
        if (forceStop_ || !before(ConditionalVariable::Now(), deadline)) {
            LOG_WARN(logger) << LogStr() << " 桥接用户忙, 未转交";
            return false;
        }
        timespec slice = ConditionalVariable::Deadline(ConditionalVariable::Now(), kStopCheckMs);
        if (!before(slice, deadline)) slice = deadline;
        if (owner->queueLock_.AcquireUntil(slice)) {
            if (owner->userLock().AcquireUntil(slice)) break;
            owner->queueLock_.Release();
        }
        // A refusal before the slice's end is no wait at all: retrying would spin.
        if (before(ConditionalVariable::Now(), slice)) {
            LOG_WARN(logger) << LogStr() << " 未得到桥接所有者的锁, 未转交";
            return false;
        }
    }
    fn(user);
    owner->userLock().Release();
    owner->queueLock_.Release();
    return true;
}

void PacketLayer::recordFor(PktUser* user, unsigned char direction, const wire::Packet* packet)
{
    if (bridgeUser_)
        withBridgeUser([&](PktUser* b) { b->addRecord(direction, packet); });
    else
        user->addRecord(direction, packet);
}

uint16_t PacketLayer::failReasonId(const std::string& text)
{
    if (text.empty()) return 0;
    // Every user of a port that is down fails of one text: it is the last one, mostly.
    if (lastFailReason_ && failReasons_[lastFailReason_ - 1u] == text) return lastFailReason_;
    size_t i = 0;
    while (i < failReasons_.size() && failReasons_[i] != text) ++i;
    if (i == failReasons_.size()) {
        if (i >= kMaxFailReasons) return 0;
        failReasons_.push_back(text);
    }
    lastFailReason_ = static_cast<uint16_t>(i + 1);
    return lastFailReason_;
}

std::string PacketLayer::failReasonText(uint16_t id) const
{
    return id >= 1 && id <= failReasons_.size() ? failReasons_[id - 1u] : std::string();
}

void PacketLayer::AddUserRecord(PktUser* user, unsigned char direction, const wire::Packet* packet)
{
    EngineLock lock(queueLock_, userLock());
    recordFor(user, direction, packet);
}

void PacketLayer::UpdateOnline()
{
    EngineLock lock(queueLock_, userLock());
    takeStartUsers();
    LOG_TRACE(logger) << LogStr() << "更新用户:";
    const long last = queue_.empty() ? -1 : long(queue_[queue_.size() - 1]->id);
    int held = 0;
    // One pass that keeps the queue's order: erasing users one by one would move
    // the rest of the queue for each.
    queue_.eraseIf([&](PktUser* u) {
        if (u->IsOver()) {
            if (!HoldsLink(u) || !u->IsFinished()) return true;
            ++held;
            return false;
        }
        LOG_TRACE(logger) << u->LogStr();
        u->ResetNext();
        return false;
    });

    const long count = long(users_.size());
    // A user that only holds its link takes no slot from the users still to run.
    if (count == 0 || int(queue_.size()) - held >= online_) return;
    const bool endless = (getDev()->usloop & 0xFF) == LOOP_ENDLESS;
    // At most one pass over the ids from the one after `last`; a user already in
    // the queue is never taken twice.
    long candidate = last;
    for (long tries = 0; tries < count && int(queue_.size()) - held < online_; ++tries) {
        ++candidate;
        if (endless)
            candidate = ((candidate % count) + count) % count;
        else if (candidate >= count)
            break;
        PktUser* u = idat(int(candidate));
        if (!u || queue_.contains(u)) continue;
        u->ResetNext();
        LOG_TRACE(logger) << u->LogStr();
        if (u->IsFinished()) continue;
        queue_.push_back(u);
    }
}

void PacketLayer::AddOnline(int id)
{
    EngineLock lock(queueLock_, userLock());
    takeStartUsers();
    if (id < 0 || size_t(id) >= users_.size()) return;
    timer_.wake();
    PktUser* u = idat(id);
    if (u && !queue_.contains(u)) queue_.push_back(u);
}

void PacketLayer::UpdatePktUser(PktUser* user)
{
    if (!user) return;
    EngineLock lock(queueLock_, userLock());
    user->clearAttrs();
    tDataSet* last = nullptr;
    if (const std::shared_ptr<DataSetLayer>& chain = getLayer())
        for (tDataSet* l = chain->getFirstLayer(); l; l = l->NextLayer()) last = l;
    SetPktUser(user, int(user->id), last);
    if (user->state == PS_BRIGE_INIT) makeBridge(user);
    queue_.refreshUser(user);
}

void PacketLayer::refreshReceiveIndex()
{
    AutoLock q(queueLock_);
    queue_.invalidate();
}

void PacketLayer::UpdateSuccedUser(PktUser* user, bool ok)
{
    EngineLock lock(queueLock_, userLock());
    user->total_wait += uint32_t(user->WaitMSecs());
    user->StopBridge();
    if (ok) {
        user->state = PS_SUCCESS;
        ++user->succ_count;
        LOG_TRACE(logger) << "用户" << user->LogStr() << "成功完成" << user->succ_count << "次";
        if (bridgeUser_) {
            LOG_TRACE(logger) << "用户" << user->LogStr() << "通知桥用户";
            withBridgeUser([&](PktUser* b) { b->DoneBrigeUser(user, true); });
        }
    } else {
        recordFor(user, PktRecord::kReceived, nullptr);
        ++user->fail_count;
        LOG_TRACE(logger) << "用户" << user->LogStr() << "失败" << user->fail_count << "次";
    }
}

void PacketLayer::RunTimer()
{
    Inside inside(this);
    UpdateOnline();
    EngineLock lock(queueLock_, userLock());
    LOG_TRACE(logger) << LogStr() << "执行用户:";
    if (!queue_.empty() && forceStop_) {
        LOG_INFO(logger) << LogStr() << "强制退出";
    } else {
        // One clock reading serves the waiting users of a tick until the lock is
        // let go (0: read it again).
        uint64_t now = 0;
        // Why the port is down, asked at the tick's first time-out: a user that
        // waited on a port that is down timed out because of it.
        bool downAsked = false;
        std::string downAtTimeOut;
        for (size_t p = 0; p < queue_.size(); ++p) {
            PktUser* u = queue_[p];
            // Whatever a hook changed in the user, the receive path sees it.
            RefreshOnLeave refresh{queue_, p, u};
            LOG_TRACE(logger) << "执行用户" << u->LogStr();
            if (u->IsFinished()) {
                LOG_TRACE(logger) << "用户" << u->LogStr() << "完成";
                if (!HoldsLink(u)) continue;
                std::unique_ptr<wire::Packet> answer(HeldPacket(u));
                if (!answer) continue;
                lock.release();
                SendNow(answer.get());
                lock.acquire();
                now = 0;
                if (p >= queue_.size() || queue_[p] != u || forceStop_) break;
                continue;
            }
            if (u->state == PS_SEND || u->state == PS_BRIGE_PROCESS) {
                LOG_TRACE(logger) << "用户" << u->LogStr() << "正在等待接收";
                if (!now) now = PktUser::GetCurTime();
                const uint64_t waited = u->WaitMSecs(now);
                if (!TimeOut(u, waited) && u->IsTimeOut(now)) {
                    if (!downAsked) {
                        downAsked = true;
                        PortLink* l = link();
                        downAtTimeOut = l ? l->PortDownReason(getDesc()) : std::string();
                    }
                    u->fail_reason = failReasonId(downAtTimeOut);
                    u->state = PS_TIMEOUT;
                    UpdateSuccedUser(u, false);
                    Notify(2, int(u->id), nullptr);
                    LOG_TRACE(logger) << "用户" << u->LogStr() << "超时";
                }
                continue;
            }
            if (forceStop_) {
                LOG_INFO(logger) << LogStr() << "强制退出";
                break;
            }
            u->fail_reason = 0;  // a new attempt, or its next step
            if (u->state == PS_BRIGE_INIT) {
                u->attempt = u->succ_count + u->fail_count + 1;
                u->start_time = PktUser::GetCurTime();
                LOG_TRACE(logger) << "用户" << u->LogStr() << "执行桥用户";
                u->StartBridge();
                continue;
            }
            if (u->state != PS_BRIGE_FINISH) {
                u->attempt = u->succ_count + u->fail_count + 1;
                u->start_time = PktUser::GetCurTime();
            }
            std::unique_ptr<wire::Packet> packet(UpdatePacket(u));
            u->state = PS_SEND;
            Notify(2, int(u->id), nullptr);
            LOG_TRACE(logger) << "用户" << u->LogStr() << "开始发送";
            SetUserBeforeSend(u);
            recordFor(u, PktRecord::kSent, packet.get());
            // The reply may come while the port sends.
            queue_.refresh(p);

            // Replies may arrive while the port sends: the capture thread needs the lock.
            lock.release();
            PortLink* l = link();
            const bool sent = packet && l && l->SendPacket(getDesc(), packet.get());
            lock.acquire();
            now = 0;
            if (p >= queue_.size() || queue_[p] != u) break;  // the queue was emptied meanwhile

            if (!sent) {
                // A port that is down said why once; its users fail quietly, each
                // row with the reason.
                const std::string down = l ? l->PortDownReason(getDesc()) : std::string();
                if (!down.empty()) {
                    LOG_TRACE(logger) << "用户" << u->LogStr() << "发送失败! " << down;
                    u->fail_reason = failReasonId(down);
                } else {
                    const std::string why = l ? l->PortSendError(getDesc()) : std::string("没有端口");
                    LOG_ERROR(logger) << "用户" << u->LogStr() << "发送失败! " << why;
                    u->fail_reason = failReasonId(why);
                }
                u->state = PS_FAILED;
                UpdateSuccedUser(u, false);
                Notify(2, int(u->id), nullptr);
            } else if (u->wait_reply == 0) {
                recordFor(u, PktRecord::kReceived, nullptr);
                UpdateSuccedUser(u, true);
                // The window may have read the user while the port sent, as PS_SEND.
                Notify(2, int(u->id), nullptr);
            }
            packet.reset();
            SetUserAfterSend(u);

            lock.release();
            lock.acquire();
            now = 0;
            if (forceStop_) {
                LOG_INFO(logger) << LogStr() << "强制退出";
                break;
            }
        }
    }
    if (queue_.empty()) {
        LOG_INFO(logger) << LogStr() << "无任务自动退出";
        timer_.Stop();
    } else if (!forceStop_) {
        deferIdleTicks();
    }
}

void PacketLayer::deferIdleTicks()
{
    // While every queued user waits for a reply, a tick can only find time-outs:
    // the next one comes at the first of them, or as soon as a frame is taken
    // or an action changes a user (wake). The refill was done at this tick's
    // start and changes only when a user leaves, which is such an event.
    if (!waitsOnlyForRepliesOrTimeOuts()) return;
    const uint32_t period = timer_.timeout();
    if (period >= kMaxIdleWaitMs) return;
    const uint64_t now = PktUser::GetCurTime();
    uint64_t soonest = kMaxIdleWaitMs;
    for (size_t p = 0; p < queue_.size(); ++p) {
        const PktUser* u = queue_[p];
        if (u->state != PS_SEND || u->IsFinished()) return;
        const uint64_t waited = u->WaitMSecs(now);
        const uint64_t left = waited > u->timeout ? 0 : u->timeout - waited + 1;
        if (left <= period) return;
        soonest = std::min(soonest, left);
    }
    timer_.deferNext(uint32_t(soonest));
}

void PacketLayer::Parse(wire::Packet& packet)
{
    // Marked before the flag is read: Stop sets the flag, then waits for the mark to go.
    ++parsing_;
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { --count; }
    } leave{parsing_};
    Inside inside(this);
    if (forceStop_) return;  // no hook may run once stopping began
    wire::Layer* eth = packet.firstLayer();
    if (eth && eth->protocol() != wire::ProtocolType::Ethernet)
        eth = packet.getLayerOfType(wire::ProtocolType::Ethernet);
    if (!eth) {
        LOG_ERROR(logger) << "收到的帧没有以太网层";
        return;
    }
    EngineLock lock(queueLock_, userLock());
    takeStartUsers();
    if (!ethernetByAttribute()) {
        for (size_t p = 0; p < queue_.size() && !forceStop_; ++p) {
            PktUser* u = queue_[p];
            if ((u->IsOver() && !HoldsLink(u)) || !Receives(u)) continue;
            const bool held = u->IsOver();
            if (ParseLayer(u, eth) && !held) recordFor(u, PktRecord::kReceived, &packet);
            // Let the timer thread in between users.
            lock.release();
            lock.acquire();
        }
        return;
    }
    // No user takes an Ethernet header cut short.
    if (eth->dataLen() < wire::EthLayer::kHeaderLen) return;
    uint8_t dst[6];
    std::memcpy(dst, eth->data(), 6);
    // The queue may change while the lock is let go: the mark keeps the place in
    // queue order.
    const uint64_t frameKey = frameKeyOf(eth);
    uint64_t mark = 0;
    while (!forceStop_) {
        PktUser* u = queue_.nextFor(dst, frameKey, &mark);
        if (!u) break;
        if ((u->IsOver() && !HoldsLink(u)) || !Receives(u)) continue;
        // A held link's frames are answers to its peer, not part of an attempt.
        const bool held = u->IsOver();
        if (ParseLayer(u, eth) && !held) recordFor(u, PktRecord::kReceived, &packet);
        lock.release();
        lock.acquire();
    }
}

bool PacketLayer::ParseLayer(PktUser* user, wire::Layer* layer)
{
    EngineLock lock(queueLock_, userLock());
    std::unique_ptr<PktUser> copy(GetInitUser(user));
    if (!copy) return false;
    bool accepted = true;
    for (wire::Layer* l = layer; l && accepted; l = l->nextLayer()) accepted = ParseUser(copy.get(), l);
    if (accepted) {
        const uint64_t key = ActiveQueue::keyOf(user);
        const uint64_t pkey = receiveKeyOf(user);
        CopyUser(user, copy.get());
        if (ActiveQueue::keyOf(user) != key || receiveKeyOf(user) != pkey) queue_.refreshUser(user);
    }
    // The scratch copy shares the user's bridge: dropping the copy must not stop it.
    copy->setBridge(nullptr);
    copy.reset();
    if (!accepted) return false;
    // The user may have something to send: the tick keeps to its period again.
    timer_.wake();
    Notify(2, int(user->id), nullptr);
    return true;
}

bool PacketLayer::ParseUser(PktUser* user, wire::Layer* layer)
{
    switch (layer->protocol()) {
    case wire::ProtocolType::Udp:
    case wire::ProtocolType::Vlan:
        return true;
    case wire::ProtocolType::IPv4: {
        if (layer->dataLen() < 20) return false;
        const uint8_t* d = layer->data();
        if (user->isCheck(PROTO_IPV4) && std::memcmp(d + 16, &user->own_ip, 4) != 0) return false;
        if (user->isDstSet(PROTO_IPV4)) std::memcpy(&user->peer_ip, d + 12, 4);
        return true;
    }
    case wire::ProtocolType::Ethernet: {
        if (layer->dataLen() < 14) return false;
        const uint8_t* d = layer->data();
        if (user->isCheck(PROTO_ETHERNET) && std::memcmp(d, user->own_mac, 6) != 0) return false;
        if (user->isDstSet(PROTO_ETHERNET)) std::memcpy(user->peer_mac, d + 6, 6);
        return true;
    }
    default:
        return false;
    }
}

