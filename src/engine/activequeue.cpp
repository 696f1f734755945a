#include "engine/activequeue.h"

#include <algorithm>
#include <tuple>

#include "engine/pktuser.h"
#include "records/protoset.h"

uint64_t ActiveQueue::macKey(const uint8_t* mac)
{
    uint64_t k = 0;
    for (int i = 0; i < 6; ++i) k = k << 8 | mac[i];
    return k;
}

uint64_t ActiveQueue::keyOf(const PktUser* user)
{
    return user->isCheck(PROTO_ETHERNET) ? macKey(user->own_mac) : kAnyDestination;
}

bool ActiveQueue::ByKeys::operator()(const Entry& a, const Entry& b) const
{
    return std::tie(a.key, a.pkey, a.seq) < std::tie(b.key, b.pkey, b.seq);
}

bool ActiveQueue::contains(const PktUser* user) const
{
    return user->queueSeq_ != 0;
}

void ActiveQueue::unmark(PktUser* user)
{
    user->queueSeq_ = 0;
}

std::vector<PktUser*> ActiveQueue::users() const
{
    std::vector<PktUser*> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.user);
    return out;
}

void ActiveQueue::setProtocolKey(ProtocolKey key, const void* context)
{
    protoKey_ = key;
    protoContext_ = context;
    dirty_ = true;
}

void ActiveQueue::indexAdd(const Entry& e)
{
    if (e.pkey != kAnyKey) ++keyed_;
    if (!dirty_) index_.insert(e);
}

void ActiveQueue::indexRemove(const Entry& e)
{
    if (e.pkey != kAnyKey) --keyed_;
    if (!dirty_) index_.erase(e);
}

size_t ActiveQueue::positionOf(uint64_t seq) const
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), seq,
                               [](const Entry& e, uint64_t s) { return e.seq < s; });
    return it != entries_.end() && it->seq == seq ? size_t(it - entries_.begin()) : entries_.size();
}

void ActiveQueue::push_back(PktUser* user)
{
    entries_.push_back(Entry{nextSeq_++, keyOf(user), user, protocolKeyOf(user)});
    user->queueSeq_ = entries_.back().seq;
    indexAdd(entries_.back());
}

void ActiveQueue::erase(size_t pos)
{
    indexRemove(entries_[pos]);
    entries_[pos].user->queueSeq_ = 0;
    entries_.erase(entries_.begin() + long(pos));
}

void ActiveQueue::clear()
{
    for (Entry& e : entries_) e.user->queueSeq_ = 0;
    entries_.clear();
    index_.clear();
    keyed_ = 0;
    dirty_ = false;
}

void ActiveQueue::refresh(size_t pos)
{
    if (pos >= entries_.size()) return;
    Entry& e = entries_[pos];
    const uint64_t key = keyOf(e.user);
    const uint64_t pkey = protocolKeyOf(e.user);
    if (key == e.key && pkey == e.pkey) return;
    indexRemove(e);
    e.key = key;
    e.pkey = pkey;
    indexAdd(e);
}

void ActiveQueue::refreshUser(const PktUser* user)
{
    if (user && user->queueSeq_) refresh(positionOf(user->queueSeq_));
}

void ActiveQueue::rebuild()
{
    // Sorted first: a tree made from a sorted run costs no search per entry.
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    keyed_ = 0;
    for (Entry& e : entries_) {
        e.key = keyOf(e.user);
        e.pkey = protocolKeyOf(e.user);
        if (e.pkey != kAnyKey) ++keyed_;
        sorted.push_back(e);
    }
    std::sort(sorted.begin(), sorted.end(), ByKeys());
    index_ = std::set<Entry, ByKeys>(sorted.begin(), sorted.end());
    dirty_ = false;
}

void ActiveQueue::append(const std::vector<PktUser*>& users)
{
    // Many at once: one rebuild when the index is next used, not a search each.
    dirty_ = true;
    entries_.reserve(entries_.size() + users.size());
    for (PktUser* u : users) push_back(u);
}

const ActiveQueue::Entry* ActiveQueue::firstAfter(uint64_t key, uint64_t pkey, uint64_t after) const
{
    auto it = index_.lower_bound(Entry{after + 1, key, nullptr, pkey});
    return it != index_.end() && it->key == key && it->pkey == pkey ? &*it : nullptr;
}

PktUser* ActiveQueue::nextFor(const uint8_t* dst, uint64_t frameKey, uint64_t* after)
{
    if (dirty_) rebuild();
    const uint64_t mac = macKey(dst);
    const Entry* next = nullptr;
    if (keyed_ && frameKey == kAnyKey) {
        // A frame without a key may reach keyed users too: queue order, by destination only.
        auto it = std::upper_bound(entries_.begin(), entries_.end(), *after,
                                   [](uint64_t seq, const Entry& e) { return seq < e.seq; });
        for (; it != entries_.end() && !next; ++it)
            if (it->key == mac || it->key == kAnyDestination) next = &*it;
    } else {
        const Entry* runs[4] = {firstAfter(mac, kAnyKey, *after), firstAfter(kAnyDestination, kAnyKey, *after),
                                nullptr, nullptr};
        if (keyed_) {
            runs[2] = firstAfter(mac, frameKey, *after);
            runs[3] = firstAfter(kAnyDestination, frameKey, *after);
        }
        for (const Entry* e : runs)
            if (e && (!next || e->seq < next->seq)) next = e;
    }
    if (!next) return nullptr;
    *after = next->seq;
    return next->user;
}
