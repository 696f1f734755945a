#pragma once
// The engine of one packer: a Timer whose tick serves a bounded queue of users
// (send, wait, time-out), and the receive path that a port feeds. The protocol
// emulations derive from it and fill in the hooks.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/activequeue.h"
#include "engine/protoabstract.h"
#include "engine/pktuser.h"
#include "utils/lock.h"
#include "utils/timer.h"

class tDataSet;
class tPortSet;
namespace wire {
class Layer;
class Packet;
}
class PacketLayer;

// Where a packer attaches and sends: the port registry, or a fake in tests.
class PortLink {
public:
    virtual ~PortLink() = default;
    virtual bool StartPort(const std::string& desc, PacketLayer* layer) = 0;
    virtual void StopPort(const std::string& desc, PacketLayer* layer) = 0;
    virtual bool SendPacket(const std::string& desc, wire::Packet* packet) = 0;
    // Why the port cannot send at all (its interface is gone); empty while it can.
    virtual std::string PortDownReason(const std::string& desc) { return std::string(); }
    // Why the last send on the port failed.
    virtual std::string PortSendError(const std::string& desc) { return std::string(); }
    // Why that port's last StartPort gave false; empty when nothing is known.
    virtual std::string StartError(const std::string&) { return std::string(); }

    // The process's port registry.
    static PortLink* system();
};

// Derived classes call Stop() first thing in their destructor: the timer and the
// port's capture thread call the hooks, which must not run on a half-destroyed
// object. A protocol derives from tPacker<User> (engine/packer.h), whose typed
// hooks are these, handed the protocol's own user.
//
// The order of the hooks, all under the queue lock then the user-list lock:
// - Users: GetInitUser makes each user (and the scratch copy a received frame
//   is tried on); SetPktUser fills it from every record of the template, lowest
//   first, whenever it is (re)started.
// - Tick (timer thread, RunTimer), for each user of the active queue in order:
//   a finished user: HoldsLink, then HeldPacket (sent without the locks);
//   a waiting user: TimeOut, then the engine's own time-out;
//   a bridge user to start: AddBridge (once) and the bridge project runs;
//   a user to send: UpdatePacket, SetUserBeforeSend, the send (without the
//   locks), then SetUserAfterSend.
// - Receive (capture thread, Parse): for each user that Receives and whose
//   receive keys match, a scratch copy (GetInitUser) takes ParseUser for every
//   layer, lowest first; when all pass, CopyUser puts the copy into the user.
// - Bridge: the bridge's user reports to its owner's user (DoneBrigeUser, and
//   its packet records) under the owner's locks, waited for with a timed lock
//   that gives up after 2 s or once the bridge is being stopped.
class PacketLayer : public ProtoAbstract, public TimerTask {
public:
    explicit PacketLayer(int proto);
    // Stops like Stop, leaves the port, then destroys the users.
    ~PacketLayer() override;

    bool Start() override;
    bool StartBrige(PktUser* user, const std::shared_ptr<DataSetLayer>& chain) override;
    void Stop() override;
    bool IsStart() override;
    // The same without a virtual call, for the port's capture thread.
    bool isRunning() const { return timer_.is_running(); }
    void AddPktUser(const tDevSet* dev) override;
    bool setDesc(const std::string& desc) override;
    std::string portError() override;
    std::string LogStr() override;

    // One tick of the main loop.
    void RunTimer() override;

    // The receive path: the waiting users that can take the packet are tried, in
    // queue order, with no stop at the first match.
    void Parse(wire::Packet& packet);
    bool ParseLayer(PktUser* user, wire::Layer* layer);

    void UpdateOnline();
    void UpdatePktUser(PktUser* user);
    void UpdateSuccedUser(PktUser* user, bool ok);
    void AddOnline(int id);
    bool ReStart();
    bool isOver();
    void AddUserRecord(PktUser* user, unsigned char direction, const wire::Packet* packet);

    // The port seam; null means the system's port registry.
    void setPortLink(PortLink* link) { link_ = link; }
    // For callers that drive RunTimer themselves (fuzzing): Start then starts no
    // timer thread.
    void setTicksByHand(bool byHand) { ticksByHand_ = byHand; }
    // The ids in the active queue, front first.
    std::vector<uint32_t> onlineIds();
    PktUser* bridgeUser() const { return bridgeUser_; }
    bool forceStopped() const { return forceStop_.load(); }

    // The queue lock (recursive); taken before the user-list lock.
    Lock& queueLock() { return queueLock_; }

    // Replies a user was offered and dropped because they were malformed (an
    // option or a length running past what the frame holds), as a real client
    // drops them; the user keeps waiting.
    uint64_t malformedDropped() const { return malformedDropped_.load(); }

    // Code that changes a waiting user's own MAC or Ethernet attribute outside the
    // engine's hooks (and outside UpdatePktUser) calls this, under the queue lock,
    // so that the receive path looks at the user again. The engine's tick and an
    // accepted reply notice such changes themselves.
    void refreshReceiveIndex();

    // The text of a user's fail_reason id, empty for 0; with the user-list lock held.
    std::string failReasonText(uint16_t id) const;
    // The most reason texts a packer keeps.
    static constexpr size_t kMaxFailReasons = 256;

protected:
    Lock* queueLockPtr() override { return &queueLock_; }
    void forgetUsers() override { queue_.clear(); }
    // A new user of the protocol: defaults for null, else a copy of `from`
    // (its state, attributes and bridge link, not its packet history).
    virtual PktUser* GetInitUser(PktUser* from) = 0;
    // The scratch copy's state into the real user.
    virtual void CopyUser(PktUser* to, PktUser* from) = 0;
    virtual bool ParseUser(PktUser* user, wire::Layer* layer);
    virtual bool SetPktUser(PktUser* user, int index, const tDataSet* layer);
    virtual void SetUserBeforeSend(PktUser* user) {}
    virtual void SetUserAfterSend(PktUser* user) {}
    // True: the emulation dealt with this wait; no time-out is taken.
    virtual bool TimeOut(PktUser* user, uint64_t waitedMs) { return false; }
    // Whether a received frame is tried against the user: by default only while
    // it waits for a reply. An emulation whose users must answer the peer while
    // their own next packet is still queued (PPP) widens it.
    virtual bool Receives(const PktUser* user) const { return user->state == PS_SEND; }
    virtual BridgeProject* AddBridge(PktUser* user, const tPortSet& port) { return nullptr; }
    // A new packet for the user's next send; the caller frees it.
    virtual wire::Packet* UpdatePacket(PktUser* user);
    // True while ParseUser leaves the Ethernet layer to this class, so that a user
    // takes a frame only when its Ethernet attribute is unchecked or the frame is
    // sent to its own MAC: then frames are offered only to such users. An emulation
    // that decides the Ethernet layer otherwise answers false, and every waiting
    // user is tried.
    virtual bool ethernetByAttribute() const { return true; }
    // A user whose attempts are over may still hold a link open at its peer (an
    // established PPP session that must keep answering the peer's echoes). Such a
    // user stays in the queue, needs no slot of its own, takes frames, and sends
    // what HeldPacket gives; it leaves once this answers false.
    virtual bool HoldsLink(const PktUser* user) const { return false; }
    // The next frame a user that holds its link sends (an answer to its peer), or
    // null. The caller frees it; nothing is recorded and the user's state stays.
    virtual wire::Packet* HeldPacket(PktUser* user) { return nullptr; }
    // True while a waiting user (PS_SEND) changes only by a frame it takes, an
    // action on it, or its time-out: then ticks that could only find a time-out are
    // skipped. An emulation whose TimeOut acts on its own clock answers false.
    virtual bool waitsOnlyForRepliesOrTimeOuts() const { return true; }
    // The id of a reason for a user's fail_reason (queue and user-list locks held, as
    // in every hook): one per distinct text, shared by the users that failed of it;
    // 0 (none) once kMaxFailReasons texts are taken.
    uint16_t failReasonId(const std::string& text);
    // ParseUser's refusal of a malformed reply to the user: counted, and one
    // line says why. Returns false, ParseUser's answer for such a frame.
    bool dropMalformed(const PktUser* user, const std::string& why);
    // Sends a frame on the port now, outside any user's turn.
    bool SendNow(wire::Packet* packet);
    // A protocol key the user's replies carry, so that a frame is offered only to
    // the users of its key: a user of one key refuses every frame that carries
    // another. ActiveQueue::kAnyKey (the default): the user is offered every frame.
    virtual uint64_t receiveKeyOf(const PktUser* user) const { return ActiveQueue::kAnyKey; }
    // The key a received frame carries (from its Ethernet layer on), or kAnyKey
    // when it carries none and is offered by destination only.
    virtual uint64_t frameKeyOf(wire::Layer* eth) const { return ActiveQueue::kAnyKey; }

private:
    friend class PktUser;
    // At the end of a tick: the next tick waits for the first time-out when nothing
    // else can happen before it.
    void deferIdleTicks();
    PortLink* link();
    void makeBridge(PktUser* user);
    // Runs fn on the bridge user under its owner's locks; false (fn not run) when
    // those locks cannot be had while this packer is being stopped.
    template <class Fn>
    bool withBridgeUser(Fn&& fn);
    void recordFor(PktUser* user, unsigned char direction, const wire::Packet* packet);
    // The users a Start takes into the queue, the first `online_` in id order, taken
    // in by whichever use of the queue comes first after it (under the queue lock).
    void takeStartUsers();

    Lock queueLock_{true};
    Timer timer_;
    int online_ = 0;
    ActiveQueue queue_;
    bool takeOnFirstUse_ = false;  // a Start's users are still to be taken in
    std::atomic<bool> forceStop_{true};
    // Capture threads inside Parse: Stop waits until none is, so that no hook runs
    // on a packer being destroyed.
    std::atomic<int> parsing_{0};
    std::atomic<uint64_t> malformedDropped_{0};
    PktUser* bridgeUser_ = nullptr;
    std::vector<std::string> failReasons_;  // id i + 1 is failReasons_[i]
    uint16_t lastFailReason_ = 0;            // the id handed out last
    PortLink* link_ = nullptr;
    bool ticksByHand_ = false;
};
