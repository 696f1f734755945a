#pragma once
// A DHCP server in the same process, for the benchmarks: each DISCOVER and REQUEST
// the packer sends is answered with an OFFER or ACK built from it, handed to the
// receive path when answerAll runs, as a capture thread would. The packer may send
// from its own thread while one other drains the answers. The frames wait in one
// block of bytes that keeps its room: a vector per frame, made on the packer's
// thread and freed on the other, grew the process by itself in a looping run.

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/packetlayer.h"
#include "protocols/dhcppktlayer.h"
#include "wire/dhcplayer.h"
#include "wire/ethlayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/udplayer.h"

class ScriptedDhcpServer : public PortLink {
public:
    DhcpPktLayer* layer = nullptr;
    bool StartPort(const std::string&, PacketLayer*) override { return false; }
    void StopPort(const std::string&, PacketLayer*) override {}
    bool SendPacket(const std::string&, wire::Packet* packet) override
    {
        std::lock_guard<std::mutex> g(mutex_);
        inbox_.insert(inbox_.end(), packet->data(), packet->data() + packet->size());
        inboxSizes_.push_back(packet->size());
        return true;
    }
    // Answers what was sent since the last call; the number of frames it read.
    size_t answerAll()
    {
        {
            std::lock_guard<std::mutex> g(mutex_);
            inbox_.swap(reading_);
            inboxSizes_.swap(readingSizes_);
        }
        size_t at = 0;
        for (size_t n : readingSizes_) {
            answer(reading_.data() + at, n);
            at += n;
        }
        const size_t count = readingSizes_.size();
        reading_.clear();
        readingSizes_.clear();
        return count;
    }

private:
    void answer(const uint8_t* bytes, size_t size)
    {
        static const uint32_t kServer = htonl(0xc0000201u);  // 192.0.2.1
        wire::Packet in(bytes, size);
        auto* d = in.getLayer<wire::DhcpLayer>();
        if (!d) return;
        const uint8_t type = d->messageType();
        if (type != wire::DhcpDiscover && type != wire::DhcpRequest) return;
        const uint32_t yiaddr = htonl(0x0a000000u + (d->transactionId() & 0xffffffu));  // 10.x.y.z
        wire::Packet p;
        p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:fe"), wire::MacAddress("ff:ff:ff:ff:ff:ff"),
                                       0x0800);
        p.emplaceLayer<wire::IPv4Layer>(wire::IPv4Address::fromNetwork(kServer), wire::IPv4Address("255.255.255.255"));
        p.emplaceLayer<wire::UdpLayer>(67, 68);
        auto reply = std::make_unique<wire::DhcpLayer>(type == wire::DhcpDiscover ? wire::DhcpOffer : wire::DhcpAck,
                                                       d->clientMac());
        reply->setOp(2);
        reply->setTransactionId(d->transactionId());
        reply->setYourIp(wire::IPv4Address::fromNetwork(yiaddr));
        reply->addOption(54, reinterpret_cast<const uint8_t*>(&kServer), 4);
        const uint8_t lease[4] = {0, 0, 0x0e, 0x10};
        reply->addOption(51, lease, 4);
        p.addLayer(std::move(reply));
        p.computeCalculateFields();
        wire::Packet frame(p.data(), p.size());
        layer->Parse(frame);
        if (type == wire::DhcpRequest) ++acks;
    }

public:
    // ACKs handed to the receive path so far: a count of leases that takes no lock.
    std::atomic<uint64_t> acks{0};

private:
    std::mutex mutex_;
    std::vector<uint8_t> inbox_;
    std::vector<size_t> inboxSizes_;
    // What answerAll reads, on the draining thread only.
    std::vector<uint8_t> reading_;
    std::vector<size_t> readingSizes_;
};
