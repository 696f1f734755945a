#include "protocols/descriptors.h"

namespace protocols {

// A project may name TCP; it has no layer, record or emulation of its own.
tProtoDesc tcpDescriptor()
{
    tProtoDesc tcp;
    tcp.number = PROTO_TCP;
    tcp.name = "TCP";
    return tcp;
}

namespace {
const tProtoRegistration kTcp(tcpDescriptor());
}  // namespace

void registerProtocols()
{
    for (tProtoDesc (*describeOne)() : {&icmpDescriptor, &udpDescriptor, &tcpDescriptor, &dhcpDescriptor,
                                        &arpDescriptor, &pppoeDescriptor, &igmpDescriptor})
        records::registerProtocol(describeOne());
}

}  // namespace protocols
