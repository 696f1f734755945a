#include "wire/layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wire/layerpool.h"
#include "wire/packet.h"

namespace wire {

const char* protocolName(ProtocolType type)
{
    switch (type) {
    case ProtocolType::Ethernet: return "Ethernet";
    case ProtocolType::Vlan: return "VLAN";
    case ProtocolType::Arp: return "ARP";
    case ProtocolType::IPv4: return "IPv4";
    case ProtocolType::Udp: return "UDP";
    case ProtocolType::Icmp: return "ICMP";
    case ProtocolType::IgmpV1: return "IGMPv1";
    case ProtocolType::IgmpV2: return "IGMPv2";
    case ProtocolType::IgmpV3: return "IGMPv3";
    case ProtocolType::Dhcp: return "DHCP";
    case ProtocolType::Dns: return "DNS";
    case ProtocolType::HttpRequest: return "HTTP request";
    case ProtocolType::PppoeDiscovery: return "PPPoE discovery";
    case ProtocolType::PppoeSession: return "PPPoE session";
    case ProtocolType::Payload: return "Payload";
    default: return "Unknown";
    }
}

const uint8_t* LayerSpan::data() const { return packet->data() + offset; }

Layer::Layer(size_t length) : length_(length)
{
    reserveOwn(length);
    if (length)
        std::memset(own_, 0, length);
}

Layer::Layer(const uint8_t* data, size_t length) : length_(length)
{
    reserveOwn(length);
    if (length)
        std::memcpy(own_, data, length);
}

Layer::Layer(const Layer& other) : length_(other.length_)
{
    reserveOwn(length_);
    if (length_)
        std::memcpy(own_, other.data(), length_);
}

void Layer::reserveOwn(size_t n)
{
    if (n <= ownCap_)
        return;
    const size_t cap = poolCapacity(std::max(n, 2 * ownCap_));
    auto* bytes = static_cast<uint8_t*>(poolAllocate(cap));
    if (own_) {
        std::memcpy(bytes, own_, length_);
        poolRelease(own_, ownCap_);
    }
    own_ = bytes;
    ownCap_ = cap;
}

void Layer::releaseOwn() noexcept
{
    poolRelease(own_, ownCap_);
    own_ = nullptr;
    ownCap_ = 0;
}

const uint8_t* Layer::data() const { return packet_ ? packet_->raw_.data() + offset_ : own_; }

uint8_t* Layer::data() { return packet_ ? packet_->raw_.data() + offset_ : own_; }

std::vector<uint8_t> Layer::bytes() const { return std::vector<uint8_t>(data(), data() + length_); }

std::vector<uint8_t> Layer::headerBytes() const
{
    return std::vector<uint8_t>(data(), data() + headerLen());
}

Layer* Layer::nextLayer() const { return packet_ ? packet_->layerAt(index_ + 1) : nullptr; }

Layer* Layer::prevLayer() const
{
    return packet_ && index_ > 0 ? packet_->layerAt(index_ - 1) : nullptr;
}

void Layer::insertBytes(size_t at, size_t count) { insertBytes(at, nullptr, count); }

void Layer::insertBytes(size_t at, const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    if (at > length_)
        at = length_;
    // The source may lie in the buffer that is about to move.
    std::vector<uint8_t> copy;
    if (bytes) {
        const uint8_t* base = packet_ ? packet_->raw_.data() : own_;
        const size_t size = packet_ ? packet_->raw_.size() : length_;
        const auto b = reinterpret_cast<uintptr_t>(bytes), lo = reinterpret_cast<uintptr_t>(base);
        if (base && b + count > lo && b < lo + size) {
            copy.assign(bytes, bytes + count);
            bytes = copy.data();
        }
    }
    if (packet_) {
        packet_->resizeAt(index_, offset_ + at, count, true);
    } else {
        reserveOwn(length_ + count);
        std::memmove(own_ + at + count, own_ + at, length_ - at);
        std::memset(own_ + at, 0, count);
        length_ += count;
    }
    if (bytes)
        std::memcpy(data() + at, bytes, count);
}

void Layer::removeBytes(size_t at, size_t count)
{
    if (at >= length_)
        return;
    if (count > length_ - at)
        count = length_ - at;
    if (count == 0)
        return;
    if (packet_) {
        packet_->resizeAt(index_, offset_ + at, count, false);
    } else {
        std::memmove(own_ + at, own_ + at + count, length_ - at - count);
        length_ -= count;
    }
}

std::string PayloadLayer::toString() const
{
    return "Payload, " + std::to_string(dataLen()) + " bytes";
}

}  // namespace wire
