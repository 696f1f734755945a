#pragma once
// One emulated client of a packer: its number, state, counters and timing, stop
// mode, link and network addresses (tUserLink), matching attributes, the packets
// it sent and received, and an optional bridge project.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/pktrecord.h"
#include "records/userlink.h"

namespace platform {
class Clock;
}
class DataSetLayer;
class ProtoAbstract;
class PacketLayer;

enum PktState : uint16_t {
    PS_INIT = 0,
    PS_SEND = 240,
    PS_PROCESS = 241,
    PS_SUCCESS = 242,
    PS_TIMEOUT = 243,
    PS_FAILED = 244,
    PS_BRIGE_INIT = 245,
    PS_BRIGE_PROCESS = 246,
    PS_BRIGE_FINISH = 247,
};

// Stop modes (usloop): where a user ends.
enum UserLoop : uint8_t {
    LOOP_FIRST_SUCCESS = 0,
    LOOP_FIRST_FAILURE = 1,
    LOOP_ALL_ATTEMPTS = 2,
    LOOP_ENDLESS = 3,
};

struct UsrAttr {
    bool isCheck = false;   // received packets must carry the user's own address here
    bool isDstSet = false;  // the peer address is learnt from received packets
};

// A project that runs before a user's own packet (e.g. an ARP lookup of the
// peer MAC). The project type implements it.
class BridgeProject {
public:
    virtual ~BridgeProject() = default;
    // The project's packer; empty when it has none.
    virtual std::shared_ptr<ProtoAbstract> bridgePacker() const = 0;
    // The project's template chain.
    virtual std::shared_ptr<DataSetLayer> bridgeLayer() const = 0;
    // Computes the calculated fields and makes the packer.
    virtual void prepareBridge() = 0;
};

class PktUser : public tUserLink {
public:
    // The user fields that are copied as one block and stored in the user file.
    uint32_t id = 0;
    uint16_t state = PS_INIT;
    uint16_t wait_reply = 1;
    uint32_t total_wait = 0;   // ms over the ended attempts
    uint16_t step = 0;         // the protocol's own step code
    uint64_t start_time = 0;   // counter value at the start of the attempt
    uint32_t timeout = 0;      // ms
    uint32_t send_inval = 200; // ms
    uint32_t max_time = 3;
    uint32_t attempt = 0;      // from 1
    uint32_t succ_count = 0;
    uint32_t fail_count = 0;
    uint8_t loop = 0;          // stop mode
    // Why the user's last attempt failed or timed out when the engine knows it (its
    // port refused the send, or was down when the wait ended): the id of the text
    // among its packer's reasons (PacketLayer::failReasonId), 0 for none, and 0 again
    // from the next attempt on. It takes the room the fields above leave, so a user
    // costs no more. Not copied with the user, not stored.
    uint16_t fail_reason = 0;

    // The stored image of the base user; the emulations append their fields.
    static constexpr size_t kImageSize = 254;
    static constexpr size_t kImageFieldsAt = 176;

    PktUser();
    // A copy is the user's state without its packet history: scratch copies used
    // for matching stay cheap, and records move only through addRecord.
    PktUser(const PktUser& other);
    PktUser& operator=(const PktUser&) = delete;
    virtual ~PktUser();

    virtual std::string ProcStr() const { return std::string(); }
    virtual std::string StateStr() const;
    virtual std::string TypeStr() const { return std::string(); }
    virtual void SetUserLoop() {}
    virtual void DoneBrigeUser(PktUser* other, bool ok) {}
    virtual void copyOther(const PktUser* from) {}
    virtual uint64_t struct_size() const { return kImageSize; }

    static std::string StateName(uint16_t state);

    void initData();
    // Copies the user fields (the link values included), then copyOther.
    void copy(const PktUser* from);
    // copy() plus the attributes and bridge link: what a scratch copy changes.
    void copyState(const PktUser* from);

    // The performance counter (nanoseconds of the monotonic clock) and the
    // milliseconds since a counter value. Tests drive the clock by hand.
    static uint64_t GetCurTime();
    static uint64_t DiffTime(uint64_t start);
    // The same at a counter value read before (0 when start is later).
    static uint64_t DiffTime(uint64_t start, uint64_t now);
    // Null restores the steady clock.
    static void setClock(const platform::Clock* clock);

    uint64_t WaitMSecs() const { return DiffTime(start_time); }
    bool IsTimeOut() const { return WaitMSecs() > timeout; }
    // At a counter value read once for a whole tick.
    uint64_t WaitMSecs(uint64_t now) const { return DiffTime(start_time, now); }
    bool IsTimeOut(uint64_t now) const { return WaitMSecs(now) > timeout; }
    bool IsUsedUp() const { return uint64_t(succ_count) + fail_count >= max_time; }
    bool IsOver() const;
    bool IsFinished() const;
    void ResetNext();

    void addAttr(int id, bool isCheck, bool isDstSet);
    bool isCheck(int id) const;
    bool isDstSet(int id) const;
    void clearAttrs() { attrs_.clear(); }
    const std::map<int, UsrAttr>& attrs() const { return attrs_; }

    // The most records a user keeps in its history, and the most sent records
    // whose outcome is open. A PPPoE session (discovery, LCP both ways, CHAP or
    // PAP, IPCP with a Nak) is about 20 records and a DHCP lease with its
    // release 6, so one whole exchange of every protocol, with a few resends,
    // stays whole; a user that loops keeps its newest records and counts the
    // rest, so a run of any length holds flat memory.
    static constexpr size_t kHistoryLimit = 32;

    // direction 0 opens a pending record; 1 closes the newest pending one with
    // the current state and, with a packet, adds the received packet. Past the
    // limits the oldest records go and are counted.
    void addRecord(unsigned char direction, const wire::Packet* packet);
    const std::vector<PktRecord>& history() const { return history_; }
    const std::vector<PktRecord>& pending() const { return pending_; }
    void appendHistory(PktRecord record);
    // Records given up for newer ones since the user was made.
    uint64_t droppedRecords() const { return dropped_; }

    // The history as folder/<id>.pcap; importUser appends the file's packets.
    bool exportUser(const std::string& folder) const;
    static bool exportRecords(const std::string& file, const std::vector<PktRecord>& records);
    bool importUser(const std::string& folder);
    std::string packetFile(const std::string& folder) const;

    // The stored image (struct_size() bytes, the first 176 zero) and its reading.
    // Reading refuses an image shorter than struct_size(); nothing changes then.
    std::vector<uint8_t> storeImage() const;
    bool loadImage(const uint8_t* data, size_t size, std::string* error = nullptr);

    // The bridge project: a user in PS_BRIGE_INIT runs it before its own packet.
    void setBridge(std::shared_ptr<BridgeProject> project) { bridge_ = std::move(project); }
    const std::shared_ptr<BridgeProject>& bridge() const { return bridge_; }
    bool StartBridge();
    void StopBridge();

    // The packer that owns the user (set when it is built); a bridge packer takes
    // the owner's locks before it touches the user.
    PacketLayer* owner() const { return owner_; }
    void setOwner(PacketLayer* owner) { owner_ = owner; }

    std::string LogStr() const;
    // The text of fail_reason, empty for none; with the user-list lock held.
    std::string failReason() const;

protected:
    // Gives up the oldest records so that `coming` more fit within the limit,
    // counting them; their buffers serve the next records made.
    void trimRecords(std::vector<PktRecord>& records, size_t coming = 0);
    // A record of the packet, in a given-up record's buffer when there is one.
    PktRecord makeRecord(unsigned char direction, const wire::Packet* packet);
    // The emulations' own fields in the stored image, from offset 254. readOther
    // checks before it changes anything: on false the user stays as it was.
    virtual void writeOther(std::vector<uint8_t>& image) const {}
    virtual bool readOther(const uint8_t* data, size_t size) { return true; }

private:
    std::shared_ptr<BridgeProject> bridge_;
    std::map<int, UsrAttr> attrs_;
    std::vector<PktRecord> history_;
    // Sent, outcome open; taken from the back. A vector: an empty deque costs a
    // block of its own per idle user.
    std::vector<PktRecord> pending_;
    // Records given up, whose buffers the next records reuse: a full history that
    // takes a record for each one it gives up allocates and frees nothing (frames
    // made on one thread and freed on another left the allocator's arenas holding
    // free pieces: 20 KB a looping DHCP user for 11 KB of frames). Not copied with
    // the user.
    std::vector<PktRecord> spare_;
    PacketLayer* owner_ = nullptr;
    uint64_t dropped_ = 0;
    // Where the user stands in its packer's active queue (0: not in it); a copy
    // is in no queue.
    friend class ActiveQueue;
    uint64_t queueSeq_ = 0;
};
