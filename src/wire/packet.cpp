#include "wire/packet.h"

#include <algorithm>

#include "wire/ethlayer.h"

namespace wire {

namespace {
// Room a packet being built takes at once: most frames fit.
constexpr size_t kBuildReserve = 128;
}  // namespace

Packet::Packet(const RawPacket& raw) : raw_(raw) { parse(); }

Packet::Packet(RawPacket&& raw) : raw_(std::move(raw)) { parse(); }

Packet::Packet(const uint8_t* data, size_t length, timespec ts) : raw_(data, length, ts) { parse(); }

Packet::Packet(const Packet& other) : raw_(other.raw_)
{
    layers_.reserve(other.layers_.size());
    for (const Layer* l : other.layers_) {
        auto c = l->clone();
        attach(c.get(), l->offset_, l->length_, layers_.size());
        layers_.push_back(std::move(c));
    }
}

Packet& Packet::operator=(const Packet& other)
{
    if (this != &other) {
        Packet copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Packet::Packet(Packet&& other) noexcept : raw_(std::move(other.raw_)), layers_(std::move(other.layers_))
{
    adoptLayers();
}

Packet& Packet::operator=(Packet&& other) noexcept
{
    if (this != &other) {
        raw_ = std::move(other.raw_);
        layers_ = std::move(other.layers_);
        adoptLayers();
    }
    return *this;
}

void Packet::adoptLayers()
{
    for (Layer* l : layers_)
        l->packet_ = this;
}

void Packet::attach(Layer* layer, size_t offset, size_t length, size_t index)
{
    layer->packet_ = this;
    layer->offset_ = offset;
    layer->length_ = length;
    layer->index_ = index;
    layer->releaseOwn();
}

void Packet::parse()
{
    layers_.clear();
    if (raw_.empty())
        return;
    LayerList::ParseScope scope(layers_);
    LayerSpan all{this, 0, raw_.size()};
    std::unique_ptr<Layer> first;
    if (raw_.linkType() == LINKTYPE_ETHERNET)
        first = EthLayer::parse(all);
    if (!first)
        first = std::make_unique<PayloadLayer>(all);
    first->index_ = 0;
    layers_.push_back(std::move(first));

    for (;;) {
        Layer* cur = layers_.back();
        const size_t hdr = std::min(cur->headerLen(), cur->length_);
        const size_t restLen = cur->length_ - hdr;
        if (restLen == 0)
            break;
        LayerSpan rest{this, cur->offset_ + hdr, restLen};
        std::unique_ptr<Layer> next;
        if (layers_.size() + 1 < kMaxLayers)
            next = cur->parseNextLayer(rest);
        // A parser may trim the span (padding) but never move or widen it.
        if (next && (next->offset_ != rest.offset || next->length_ > restLen || next->length_ == 0))
            next.reset();
        if (!next)
            next = std::make_unique<PayloadLayer>(rest);
        next->index_ = layers_.size();
        layers_.push_back(std::move(next));
    }
}

Layer* Packet::getLayerOfType(ProtocolType type, size_t n) const
{
    for (Layer* l : layers_)
        if (l->protocol() == type && n-- == 0)
            return l;
    return nullptr;
}

Layer* Packet::addLayer(std::unique_ptr<Layer> layer)
{
    if (!layer || layer->packet_)
        return nullptr;
    layers_.reserve(layers_.size() + 1);
    const size_t old = raw_.size();
    const size_t n = layer->length_;
    // Most frames are built whole in one step of growth.
    if (raw_.capacity() < old + n)
        raw_.reserve(std::max(old + n, std::max<size_t>(2 * raw_.capacity(), kBuildReserve)));
    raw_.append(layer->own_, n);
    raw_.setFrameLength(raw_.size());
    for (Layer* l : layers_)
        if (l->offset_ + l->length_ == old)
            l->length_ += n;
    attach(layer.get(), old, n, layers_.size());
    return layers_.push_back(std::move(layer));
}

void Packet::resizeAt(size_t index, size_t pos, size_t count, bool grow)
{
    if (grow) {
        raw_.insertZeros(pos, count);
        for (Layer* l : layers_) {
            size_t a = l->offset_, b = l->offset_ + l->length_;
            if (a > pos || (a == pos && l->index_ > index))
                a += count;
            if (b > pos || (b == pos && l->index_ <= index))
                b += count;
            l->offset_ = a;
            l->length_ = b - a;
        }
    } else {
        raw_.erase(pos, count);
        auto map = [&](size_t x) { return x <= pos ? x : (x >= pos + count ? x - count : pos); };
        for (Layer* l : layers_) {
            const size_t a = map(l->offset_), b = map(l->offset_ + l->length_);
            l->offset_ = a;
            l->length_ = b - a;
        }
    }
    raw_.setFrameLength(raw_.size());
}

void Packet::computeCalculateFields()
{
    for (size_t i = layers_.size(); i-- > 0;)
        layers_[i]->computeCalculateFields();
}

std::string Packet::toString() const
{
    std::string out;
    for (const Layer* l : layers_) {
        if (!out.empty())
            out += '\n';
        out += l->toString();
    }
    return out;
}

}  // namespace wire
