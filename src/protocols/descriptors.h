#pragma once
// The descriptors of the emulated protocols (records/protodesc.h). Each one is
// filled in the file of its protocol's record and registered there when the
// program starts; registerProtocols() registers them all again (and TCP's),
// for a program that must know every protocol whatever it links. A new
// protocol adds its own files and one line to registerProtocols(): nothing
// outside this folder names it.

#include <memory>
#include <utility>
#include <vector>

#include "protocols/protonumbers.h"
#include "records/protodesc.h"

namespace protocols {

tProtoDesc icmpDescriptor();
tProtoDesc udpDescriptor();
tProtoDesc tcpDescriptor();
tProtoDesc dhcpDescriptor();
tProtoDesc arpDescriptor();
tProtoDesc pppoeDescriptor();
tProtoDesc igmpDescriptor();

// Calling again changes nothing.
void registerProtocols();

// Ethernet and IPv4 under the protocol's own layers.
inline tPacketSet overIPv4() { return tPacketSet(1, 1); }
// Straight on Ethernet.
inline tPacketSet overEthernet() { return tPacketSet(0, 1); }

template <class Packer>
std::shared_ptr<PacketLayer> makePacker()
{
    return std::make_shared<Packer>();
}

// A record without adapter defaults.
template <class Record>
tDataSet* makeRecord(char const*)
{
    return new Record();
}

// A record that takes the adapter's addresses when one is named.
template <class Record>
tDataSet* makeRecordOnAdapter(char const* adapter)
{
    return adapter ? new Record(adapter) : new Record();
}

// An emulated protocol: a forced packet choice, its own layers, its layer kinds,
// its record and its packer.
inline tProtoDesc describe(unsigned short number, const char* name, tPacketSet const& packet,
                           std::vector<unsigned short> own, std::vector<wire::ProtocolType> kinds,
                           tProtoDesc::RecordFactory record, tProtoDesc::PackerFactory packer)
{
    tProtoDesc d;
    d.number = number;
    d.name = name;
    d.forcesPacket = true;
    d.packet = packet;
    d.ownLayers = std::move(own);
    d.wireKinds = std::move(kinds);
    d.makeRecord = record;
    d.makePacker = packer;
    return d;
}

}  // namespace protocols
