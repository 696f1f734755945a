#pragma once
// "Beacon", a protocol that exists only in the tests, to show what a new
// protocol costs: everything it needs is in this file. Each user sends a call
// straight on Ethernet (EtherType 0x88B5, local experimental) carrying its own
// stepped tag, and succeeds on an answer that carries the same tag back.
//
// Frame: Ethernet, then op (1 call, 2 answer), a zero byte, the tag (16 bits).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/packetlayer.h"
#include "engine/pktuser.h"
#include "records/dataset.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "records/image.h"
#include "records/protodesc.h"
#include "records/stepvalue.h"
#include "wire/layer.h"
#include "wire/packet.h"
#include "wire/parsers.h"

namespace beacon {

constexpr unsigned short kNumber = 200;
constexpr uint16_t kEtherType = 0x88B5;
constexpr wire::ProtocolType kLayerType = wire::ProtocolType(uint32_t(wire::ProtocolType::FirstCustom) + 0x88);
constexpr uint8_t kCall = 1;
constexpr uint8_t kAnswer = 2;

class BeaconLayer : public wire::Layer {
public:
    static constexpr size_t kHeaderLen = 4;

    BeaconLayer(uint8_t op, uint16_t tag) : Layer(kHeaderLen)
    {
        data()[0] = op;
        data()[2] = uint8_t(tag >> 8);
        data()[3] = uint8_t(tag);
    }
    explicit BeaconLayer(const wire::LayerSpan& span) : Layer(span) {}
    static std::unique_ptr<wire::Layer> parse(const wire::LayerSpan& span)
    {
        if (span.length < kHeaderLen) return nullptr;
        return std::make_unique<BeaconLayer>(span);
    }

    uint8_t op() const { return data()[0]; }
    uint16_t tag() const { return uint16_t(data()[2] << 8 | data()[3]); }

    wire::ProtocolType protocol() const override { return kLayerType; }
    size_t headerLen() const override { return kHeaderLen; }
    std::string toString() const override { return "Beacon, Tag: " + std::to_string(tag()); }
    std::unique_ptr<wire::Layer> clone() const override { return std::make_unique<BeaconLayer>(*this); }
};

// The template's top record: the tag, stepping from user to user.
class tBeaconSet : public tRecord<tBeaconSet> {
public:
    static constexpr size_t kImageSize = tDataSet::kImageSize + tIntGroup::kImageSize;

    tBeaconSet() : tRecord(kNumber) { tag.step = 1; }

    size_t struct_size() const override { return kImageSize; }
    void computeCalculateFields(tDevSet* device, tDataSet* layer) override
    {
        if (layer == this) tag.count = device && device->user_count > 1 ? device->user_count : 1;
        if (auto* eth = dynamic_cast<tEthernetSet*>(layer)) eth->ether_type = kEtherType;
    }
    bool buildPacket(wire::Packet* packet, tUserLink* user, bool) override
    {
        if (!packet || !user) return false;
        packet->emplaceLayer<BeaconLayer>(kCall, uint16_t(tag.At(user->index)));
        return true;
    }
    void buildFromPacket() override
    {
        if (!src_layer || src_layer->protocol() != kLayerType) return;
        tag = tIntGroup(static_cast<const BeaconLayer*>(src_layer)->tag());
    }
    bool operator==(const tBeaconSet& o) const { return tag == o.tag; }

    tIntGroup tag{7};

protected:
    void writeFields(records::ImageWriter& w) const override { tag.store(w, tDataSet::kImageSize); }
    bool readFields(records::ImageReader& r) override { return tag.load(r, tDataSet::kImageSize); }
};

class Beacon_User : public PktUser {
public:
    static constexpr size_t kImageSize = PktUser::kImageSize + 4;

    Beacon_User() = default;
    Beacon_User(const Beacon_User&) = default;

    std::string TypeStr() const override { return "Beacon"; }
    void copyOther(const PktUser* from) override
    {
        if (auto* b = dynamic_cast<const Beacon_User*>(from)) {
            tag = b->tag;
            answered = b->answered;
        }
    }
    uint64_t struct_size() const override { return kImageSize; }

    uint16_t tag = 0;       // what the user calls with
    uint16_t answered = 0;  // what came back

protected:
    void writeOther(std::vector<uint8_t>& image) const override
    {
        if (image.size() < kImageSize) image.resize(kImageSize, 0);
        std::memcpy(&image[PktUser::kImageSize], &tag, 2);
        std::memcpy(&image[PktUser::kImageSize + 2], &answered, 2);
    }
    bool readOther(const uint8_t* data, size_t size) override
    {
        if (size < kImageSize) return false;
        std::memcpy(&tag, data + PktUser::kImageSize, 2);
        std::memcpy(&answered, data + PktUser::kImageSize + 2, 2);
        return true;
    }
};

class BeaconPktLayer : public PacketLayer {
public:
    BeaconPktLayer() : PacketLayer(kNumber) {}
    ~BeaconPktLayer() override { Stop(); }

    // Where every beacon packer sends; the system's ports when null.
    static PortLink*& portLink()
    {
        static PortLink* link = nullptr;
        return link;
    }

protected:
    PktUser* GetInitUser(PktUser* from) override
    {
        if (!from) return new Beacon_User();
        return new Beacon_User(*static_cast<Beacon_User*>(from));
    }
    void CopyUser(PktUser* to, PktUser* from) override { to->copyState(from); }
    bool SetPktUser(PktUser* user, int index, const tDataSet* layer) override
    {
        if (PacketLayer::SetPktUser(user, index, layer)) return true;
        auto* rec = dynamic_cast<const tBeaconSet*>(layer);
        if (!rec) return false;
        user->addAttr(PROTO_ETHERNET, true, true);
        static_cast<Beacon_User*>(user)->tag = uint16_t(rec->tag.At(index));
        return true;
    }
    bool ParseUser(PktUser* user, wire::Layer* layer) override
    {
        if (PacketLayer::ParseUser(user, layer)) return true;
        if (layer->protocol() != kLayerType) return false;
        auto* u = static_cast<Beacon_User*>(user);
        auto* b = static_cast<BeaconLayer*>(layer);
        if (b->op() != kAnswer || b->tag() != u->tag) return false;
        u->answered = b->tag();
        UpdateSuccedUser(u, true);
        return true;
    }
};

inline std::shared_ptr<PacketLayer> makePacker()
{
    auto p = std::make_shared<BeaconPktLayer>();
    if (PortLink* link = BeaconPktLayer::portLink()) p->setPortLink(link);
    return p;
}

inline tDataSet* makeRecord(const char*) { return new tBeaconSet(); }

inline void registerWire() { wire::registerEtherTypeParser(kEtherType, &BeaconLayer::parse); }

inline tProtoDesc descriptor()
{
    tProtoDesc d;
    d.number = kNumber;
    d.name = "Beacon";
    d.forcesPacket = true;
    d.packet = tPacketSet(0, 1);  // straight on Ethernet
    d.ownLayers = {kNumber};
    d.wireKinds = {kLayerType};
    d.makeRecord = &makeRecord;
    d.makePacker = &makePacker;
    d.registerWire = &registerWire;
    return d;
}

inline void registerBeacon() { records::registerProtocol(descriptor()); }

}  // namespace beacon
