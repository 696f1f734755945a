#pragma once
// A packer's active queue: the users being worked on, in the order they were
// taken in, with an index of which of them can take a received frame by its
// destination MAC. A frame that no waiting user can take is then dropped without
// trying each user, and the users that can take it are still tried in queue order.
//
// A user takes a frame at the Ethernet layer when its Ethernet attribute is not
// checked (any destination) or when the destination is its own MAC. The index
// holds that per user and follows each change of the queue and each refreshed
// user at once (a search tree: a change costs log N, whatever the queue's size);
// only invalidate(), which says any user's MAC or Ethernet attribute may have
// changed, makes it be built again whole.
//
// A packer may also give each user a protocol key (a DHCP transaction id) that
// a frame must carry for the user to take it: a frame with a key then reaches
// only the users of that key and those without one; a frame without a key
// reaches every user its destination allows.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class PktUser;

class ActiveQueue {
public:
    // What a user takes at the Ethernet layer: its own MAC as a 48-bit number, or
    // kAnyDestination.
    static constexpr uint64_t kAnyDestination = ~uint64_t(0);
    static uint64_t keyOf(const PktUser* user);
    static uint64_t macKey(const uint8_t* mac);
    // No protocol key: the user takes frames whatever they carry; a frame gives no key.
    static constexpr uint64_t kAnyKey = ~uint64_t(0);
    using ProtocolKey = uint64_t (*)(const void* context, const PktUser* user);
    // Where users' protocol keys come from; none by default.
    void setProtocolKey(ProtocolKey key, const void* context);
    uint64_t protocolKeyOf(const PktUser* user) const { return protoKey_ ? protoKey_(protoContext_, user) : kAnyKey; }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    PktUser* operator[](size_t pos) const { return entries_[pos].user; }
    PktUser* front() const { return entries_.front().user; }
    // Whether the user is in the queue (a mark on the user: no search).
    bool contains(const PktUser* user) const;
    std::vector<PktUser*> users() const;

    void push_back(PktUser* user);
    // Appends users that are not in the queue, in that order.
    void append(const std::vector<PktUser*>& users);
    void erase(size_t pos);
    // Erases, in one pass and keeping the order of the rest, every user for which
    // pred (called once per user, in queue order) answers true.
    template <class Pred>
    void eraseIf(Pred pred)
    {
        auto out = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!pred(it->user)) {
                *out++ = *it;
                continue;
            }
            indexRemove(*it);
            unmark(it->user);
        }
        entries_.erase(out, entries_.end());
    }
    void clear();

    // A user's MAC or Ethernet attribute may have changed: the index is rebuilt
    // before it is used next.
    void invalidate() { dirty_ = true; }
    // Recomputes the key of the user at pos, and moves its index entry when it changed.
    void refresh(size_t pos);
    // The same for a user found by its mark; nothing when it is not queued.
    void refreshUser(const PktUser* user);

    // The first user behind *after (a queue-order mark, 0 = from the front) that
    // can take a frame sent to dst, and moves *after onto it; null when none is
    // left. The mark stays meaningful while the queue changes: users taken in
    // later come behind it.
    PktUser* nextFor(const uint8_t* dst, uint64_t* after) { return nextFor(dst, kAnyKey, after); }
    // The same for a frame carrying a protocol key (kAnyKey: none).
    PktUser* nextFor(const uint8_t* dst, uint64_t frameKey, uint64_t* after);

private:
    // Out of line: PktUser is incomplete here (clang refuses the member access in the template).
    static void unmark(PktUser* user);
    struct Entry {
        uint64_t seq;  // grows with every user taken in: queue order
        uint64_t key;
        PktUser* user;
        uint64_t pkey;
    };
    struct ByKeys {
        bool operator()(const Entry& a, const Entry& b) const;
    };
    void rebuild();
    void indexAdd(const Entry& e);
    void indexRemove(const Entry& e);
    // The position of the entry with that seq (entries_ is in seq order).
    size_t positionOf(uint64_t seq) const;
    // The first entry of the index with these keys and a seq above `after`.
    const Entry* firstAfter(uint64_t key, uint64_t pkey, uint64_t after) const;

    std::vector<Entry> entries_;    // queue order
    std::set<Entry, ByKeys> index_;  // by key, then seq; stale while dirty_
    uint64_t nextSeq_ = 1;
    bool dirty_ = false;
    size_t keyed_ = 0;  // users with a protocol key
    ProtocolKey protoKey_ = nullptr;
    const void* protoContext_ = nullptr;
};
