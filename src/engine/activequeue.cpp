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

bool ActiveQueue::contains(const PktUser* user) const
{
    for (const Entry& e : entries_)
        if (e.user == user) return true;
    return false;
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

void ActiveQueue::push_back(PktUser* user)
{
    entries_.push_back(Entry{nextSeq_++, keyOf(user), user, protocolKeyOf(user)});
    dirty_ = true;
}

void ActiveQueue::erase(size_t pos)
{
    entries_.erase(entries_.begin() + long(pos));
    dirty_ = true;
}

void ActiveQueue::clear()
{
    entries_.clear();
    index_.clear();
    dirty_ = false;
}

void ActiveQueue::refresh(size_t pos)
{
    if (pos >= entries_.size()) return;
    const uint64_t key = keyOf(entries_[pos].user);
    const uint64_t pkey = protocolKeyOf(entries_[pos].user);
    if (key == entries_[pos].key && pkey == entries_[pos].pkey) return;
    entries_[pos].key = key;
    entries_[pos].pkey = pkey;
    dirty_ = true;
}

void ActiveQueue::rebuild()
{
    index_.clear();
    index_.reserve(entries_.size());
    keyed_ = false;
    for (Entry& e : entries_) {
        e.key = keyOf(e.user);
        e.pkey = protocolKeyOf(e.user);
        keyed_ = keyed_ || e.pkey != kAnyKey;
        index_.push_back(e);
    }
    std::sort(index_.begin(), index_.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.key, a.pkey, a.seq) < std::tie(b.key, b.pkey, b.seq);
    });
    dirty_ = false;
}

const ActiveQueue::Entry* ActiveQueue::firstAfter(uint64_t key, uint64_t pkey, uint64_t after) const
{
    const auto want = std::make_tuple(key, pkey, after + 1);
    auto it = std::lower_bound(index_.begin(), index_.end(), want, [](const Entry& e, const decltype(want)& k) {
        return std::tie(e.key, e.pkey, e.seq) < k;
    });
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
