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

void ActiveQueue::push_back(PktUser* user)
{
    entries_.push_back(Entry{nextSeq_++, keyOf(user), user});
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
    if (key == entries_[pos].key) return;
    entries_[pos].key = key;
    dirty_ = true;
}

void ActiveQueue::rebuild()
{
    index_.clear();
    index_.reserve(entries_.size());
    for (Entry& e : entries_) {
        e.key = keyOf(e.user);
        index_.push_back(e);
    }
    std::sort(index_.begin(), index_.end(),
              [](const Entry& a, const Entry& b) { return std::tie(a.key, a.seq) < std::tie(b.key, b.seq); });
    dirty_ = false;
}

const ActiveQueue::Entry* ActiveQueue::firstAfter(uint64_t key, uint64_t after) const
{
    auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(key, after + 1),
                               [](const Entry& e, const std::pair<uint64_t, uint64_t>& k) {
                                   return std::tie(e.key, e.seq) < std::tie(k.first, k.second);
                               });
    return it != index_.end() && it->key == key ? &*it : nullptr;
}

PktUser* ActiveQueue::nextFor(const uint8_t* dst, uint64_t* after)
{
    if (dirty_) rebuild();
    const Entry* own = firstAfter(macKey(dst), *after);
    const Entry* any = firstAfter(kAnyDestination, *after);
    const Entry* next = !own ? any : !any ? own : (own->seq < any->seq ? own : any);
    if (!next) return nullptr;
    *after = next->seq;
    return next->user;
}
