#include "wire/layer.h"

#include <cstdio>
#include <cstring>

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

Layer::Layer(size_t length) : length_(length), own_(length, 0) {}

Layer::Layer(const uint8_t* data, size_t length) : length_(length), own_(data, data + length) {}

Layer::Layer(const LayerSpan& span) : packet_(span.packet), offset_(span.offset), length_(span.length)
{
}

Layer::Layer(const Layer& other) : length_(other.length_)
{
    const uint8_t* d = other.data();
    own_.assign(d, d + other.length_);
}

const uint8_t* Layer::data() const
{
    return packet_ ? packet_->raw_.data() + offset_ : own_.data();
}

uint8_t* Layer::data() { return packet_ ? packet_->raw_.data() + offset_ : own_.data(); }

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
        copy.assign(bytes, bytes + count);
        bytes = copy.data();
    }
    if (packet_) {
        packet_->resizeAt(index_, offset_ + at, count, true);
    } else {
        own_.insert(own_.begin() + at, count, 0);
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
        own_.erase(own_.begin() + at, own_.begin() + at + count);
        length_ -= count;
    }
}

std::string PayloadLayer::toString() const
{
    return "Payload, " + std::to_string(dataLen()) + " bytes";
}

}  // namespace wire
