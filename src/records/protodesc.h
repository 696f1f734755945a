#pragma once
// Everything the layers below the protocols know of one protocol: its number
// and name, the packet choice it forces, its own template layers, the packet
// library's layer kinds that are its, and the makers of its record and packer.
// Each protocol fills its descriptor where the protocol lives (src/protocols;
// the link and network layers and the VLAN tag in this folder) and registers it
// once at start-up: a tProtoRegistration beside the protocol's record, so that
// any program that has the record knows the protocol. Names, layer stacks, packers, records and the protocol of
// a received layer are all read from here: nothing below the protocols knows a
// protocol by its number.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/protoset.h"

class tDataSet;
namespace wire {
enum class ProtocolType : uint32_t;
}

struct tProtoDesc {
    using RecordFactory = tDataSet* (*)(char const* adapter);
    using PackerFactory = std::shared_ptr<PacketLayer> (*)();

    unsigned short number = PROTO_UNDEFINED;
    // Empty: no name of its own; shown as "Unsupported", never chosen.
    std::string name;
    // The link and network choice a project of this protocol always has (and
    // tProtoSet(number) starts with); without it the project's choice stays.
    bool forcesPacket = false;
    tPacketSet packet;
    // The template's own layers above link and network, lowest first.
    std::vector<unsigned short> ownLayers;
    // The packet library's layer kinds that are this protocol's in a received packet.
    std::vector<wire::ProtocolType> wireKinds;
    RecordFactory makeRecord = nullptr;  // null: no record of its own
    PackerFactory makePacker = nullptr;  // null: no emulation
    // Only names layers of received packets (the VLAN tag): no project takes it.
    bool analysisOnly = false;
    // Registers the packet-library parsers of the protocol's own layer kinds.
    void (*registerWire)() = nullptr;

    // A project may choose it: it has a name and is more than analysis.
    bool selectable() const { return !name.empty() && !analysisOnly; }
};

namespace records {

// Adds or replaces the descriptor of its number (and runs its wire
// registration). Registering the same descriptor again changes nothing.
void registerProtocol(tProtoDesc const& desc);
// Null when no descriptor has that number (or name).
std::shared_ptr<const tProtoDesc> findProtocol(unsigned short number);
std::shared_ptr<const tProtoDesc> findProtocol(std::string const& name);
// The protocol number of a packet-library layer kind; 0 when no descriptor claims it.
unsigned short protocolOfLayer(wire::ProtocolType type);
// Every registered descriptor, by number.
std::vector<std::shared_ptr<const tProtoDesc>> registeredProtocols();

// Stand-ins that win over a descriptor's own maker until removed with null,
// for tests that put a packer or record of their own in a protocol's place.
void setPackerStandIn(unsigned short number, tProtoDesc::PackerFactory factory);
void setRecordStandIn(unsigned short number, tProtoDesc::RecordFactory factory);
tProtoDesc::PackerFactory packerFactory(unsigned short number);
tProtoDesc::RecordFactory recordFactory(unsigned short number);

}  // namespace records

// Registers a descriptor when the program starts (a namespace-scope object in
// the file of the protocol's record).
struct tProtoRegistration {
    explicit tProtoRegistration(tProtoDesc const& desc) { records::registerProtocol(desc); }
};
