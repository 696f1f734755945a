#pragma once
// The encapsulation choice and the protocol choice of a project. What a
// protocol number means (name, layer stack, record, packer) comes from the
// protocol's descriptor (records/protodesc.h); the numbers of the protocols
// themselves are theirs (protocols/protonumbers.h). Only the layers this
// folder owns are numbered here.

#include <memory>
#include <queue>
#include <string>

class PacketLayer;  // the engine's protocol layer

enum ProtoNumber : unsigned short {
    PROTO_UNDEFINED = 0,
    PROTO_ETHERNET = 5,
    PROTO_IPV4 = 6,
    PROTO_VLAN = 14,  // a received packet's VLAN tag; no project takes it
};

class tPacketSet {
public:
    tPacketSet() = default;
    tPacketSet(int upper, int lower) : upper(upper), lower(lower) {}
    // The choice a layer queue implies (5 first means Ethernet, 6 second IPv4).
    explicit tPacketSet(std::queue<unsigned short> layers);
    virtual ~tPacketSet() = default;

    std::string upperName() const;
    std::string lowerName() const;
    static std::string upperName(int upper);
    static std::string lowerName(int lower);
    // Link name first; a name that matches nothing leaves that field alone.
    void fromName(std::string const& lowerText, std::string const& upperText);
    std::queue<unsigned short> genPacket() const;
    virtual bool checkSet(std::string& error) const;

    bool operator==(tPacketSet const& o) const { return upper == o.upper && lower == o.lower; }
    bool operator!=(tPacketSet const& o) const { return !(*this == o); }

    int upper = 1;  // 0 none, 1 IPv4, 2 IPv6, 3 both
    int lower = 1;  // 0 none, 1 Ethernet
};

class tProtoSet {
public:
    using LayerFactory = std::shared_ptr<PacketLayer> (*)();

    tProtoSet() = default;
    explicit tProtoSet(unsigned short number);
    tProtoSet(unsigned short number, tPacketSet const& packet) : proto(number), packet(packet) {}
    virtual ~tProtoSet() = default;

    void setPacket(tPacketSet const& p) { packet = p; }
    tPacketSet& getPacket() { return packet; }
    tPacketSet const& getPacket() const { return packet; }

    std::string name() const { return name(proto); }
    static std::string name(unsigned short number);
    std::string upper() const { return packet.upperName(); }
    std::string lower() const { return packet.lowerName(); }
    void fromName(std::string const& protocol, std::string const& upperText,
                  std::string const& lowerText);
    virtual bool checkSet(std::string& error) const;

    // Forces the packet choice this protocol needs; the protocol's own layers.
    std::queue<unsigned short> buildRules();
    // The template's layer stack: link, network, then the protocol's own layers.
    void rulePackets(std::queue<unsigned short>& out);
    void genPackets(std::queue<unsigned short>& out, tPacketSet const& p);

    // The protocol's engine layer, made by its descriptor's packer factory;
    // empty when it has none.
    std::shared_ptr<PacketLayer> allocLayer() const;
    // Puts a stand-in packer factory in the number's place (null removes it).
    static void registerLayer(unsigned short number, LayerFactory factory);
    // A name a project may choose (a selectable descriptor's).
    static bool knownName(std::string const& name);

    bool operator==(tProtoSet const& o) const { return proto == o.proto && packet == o.packet; }
    bool operator!=(tProtoSet const& o) const { return !(*this == o); }

    unsigned short proto = 10;  // DHCPv4
    tPacketSet packet;
};
