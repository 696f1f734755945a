// Parser fuzzing: any bytes are parsed as an Ethernet frame, every layer is read
// through its accessors, and a copy is recomputed and parsed again.

#include "fuzzworkdir.h"
#include <cstddef>
#include <cstdint>

#include "wire/arplayer.h"
#include "wire/dhcplayer.h"
#include "wire/dnslayer.h"
#include "wire/ethlayer.h"
#include "wire/httplayer.h"
#include "wire/icmplayer.h"
#include "wire/igmplayer.h"
#include "wire/ipv4layer.h"
#include "wire/packet.h"
#include "wire/pppoelayer.h"
#include "wire/tlv.h"
#include "wire/udplayer.h"
#include "wire/vlanlayer.h"

using namespace wire;

namespace {

volatile size_t sink;

void touch(const Layer& l)
{
    size_t acc = l.toString().size() + l.headerLen() + l.payloadLen();
    if (auto* ip = dynamic_cast<const IPv4Layer*>(&l)) {
        for (const auto& o : ip->options())
            acc += o.valueLength + (o.valueLength ? o.value[o.valueLength - 1] : 0);
        acc += ip->getOption(148).valueLength;
    } else if (auto* udp = dynamic_cast<const UdpLayer*>(&l)) {
        acc += udp->calculateChecksum();
    } else if (auto* icmp = dynamic_cast<const IcmpLayer*>(&l)) {
        acc += icmp->echoTimestamp() + icmp->echoData().size() + icmp->calculateChecksum();
    } else if (auto* q = dynamic_cast<const IgmpV3QueryLayer*>(&l)) {
        acc += q->sources().size() + q->calculateChecksum();
    } else if (auto* r = dynamic_cast<const IgmpV3ReportLayer*>(&l)) {
        for (const auto& g : r->groupRecords())
            acc += g.sources.size() + g.auxData.size();
    } else if (auto* d = dynamic_cast<const DhcpLayer*>(&l)) {
        acc += d->messageType() + d->serverName().size() + d->bootFileName().size();
        for (const auto& o : d->options())
            acc += o.valueLength;
    } else if (auto* dns = dynamic_cast<const DnsLayer*>(&l)) {
        for (const auto& q2 : dns->queries())
            acc += q2.name.size();
    } else if (auto* h = dynamic_cast<const HttpRequestLayer*>(&l)) {
        acc += h->method().size() + h->uri().size() + h->version().size() + h->fields().size();
    } else if (auto* pd = dynamic_cast<const PppoeDiscoveryLayer*>(&l)) {
        for (const auto& t : pd->tags())
            acc += t.valueLength;
    } else if (auto* a = dynamic_cast<const ArpLayer*>(&l)) {
        acc += a->senderIp().toHost() + a->targetMac().bytes()[5];
    }
    sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Packet p(data, size);
    for (size_t i = 0; i < p.layerCount(); ++i) {
        const Layer* l = p.layerAt(i);
        if (l->offsetInPacket() + l->dataLen() > p.size() || l->headerLen() > l->dataLen())
            __builtin_trap();
        touch(*l);
    }
    Packet copy = p;
    // Growing setters on parsed (possibly lying) layers must stay in bounds too.
    if (auto* d = copy.getLayer<DhcpLayer>())
        d->addOption(12, data, size > 8 ? 8 : size);
    if (auto* r = copy.getLayer<IgmpV3ReportLayer>())
        r->addGroupRecord(1, IPv4Address(239, 1, 1, 1));
    if (auto* t = copy.getLayer<PppoeDiscoveryLayer>())
        t->addTag(PppoeTagHostUniq, data, size > 4 ? 4 : size);
    if (auto* dns = copy.getLayer<DnsLayer>())
        dns->addQuery("a.example", 1, 1);
    copy.computeCalculateFields();
    Packet again(copy.data(), copy.size());
    for (size_t i = 0; i < again.layerCount(); ++i)
        touch(*again.layerAt(i));
    for (const auto& f : {TlvFormat::dhcpOptions(), TlvFormat::pppoeTags(), TlvFormat::ipv4Options()}) {
        TlvReader r(data, size, f);
        sink = r.records().size() + r.usedLength() + (r.malformed() ? 1 : 0);
    }
    return 0;
}
