// Stored images of the protocol records, and received frames taken apart
// into them. The first byte picks the decoder, the rest is the input. An
// accepted image must re-encode to the same bytes and decode to the same
// record; every tree row must be readable and every user's frame buildable.
#include "fuzzworkdir.h"
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocols/arpset.h"
#include "protocols/dhcpset.h"
#include "protocols/icmpset.h"
#include "protocols/igmpset.h"
#include "protocols/pppoeset.h"
#include "protocols/recordregistry.h"
#include "protocols/udpset.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "wire/packet.h"

namespace {

void walk(tDataSet const& rec, tTreeIndex const& at, int depth) {
    (void)rec.toString(at);
    (void)rec.fieldName(at);
    (void)rec.valueString(at);
    int n = rec.itemCount(at);
    if (depth >= 3) return;
    if (n > 16) n = 16;
    // One row past the last too: it must read empty, not fail.
    for (int k = -1; k <= n; ++k) {
        tTreeIndex below = at;
        below.pushTree(k);
        if (k < 0) {
            (void)rec.toString(below);
            continue;
        }
        walk(rec, below, depth + 1);
    }
}

template <class R>
void image(const uint8_t* data, size_t size) {
    R rec;
    if (!rec.loadImage(data, size)) return;
    std::vector<uint8_t> img = rec.storeImage();
    if (img.size() != size) std::abort();
    R again;
    if (!again.loadImage(img.data(), img.size()) || !(again == rec)) std::abort();
    if (again.storeImage() != img) std::abort();
    walk(rec, tTreeIndex(), 0);
    std::string err;
    (void)rec.checkSet(err);
    tEthernetSet eth;
    tIPv4Set ip;
    for (int i = 0; i < 3; ++i) {
        tUserLink u;
        u.index = i;
        eth.fillUser(u, i);
        ip.fillUser(u, i);
        wire::Packet p;
        eth.buildPacket(&p, &u, false);
        ip.buildPacket(&p, &u, false);
        rec.buildPacket(&p, &u, true);
        p.computeCalculateFields();
        if (p.size() > 14 + 65535) std::abort();  // no frame an IPv4 length cannot describe
    }
}

void frame(const uint8_t* data, size_t size) {
    wire::Packet p(data, size);
    DataSetLayer chain;
    chain.fromPacket(p);
    for (tDataSet* l = chain.getFirstLayer(); l; l = l->NextLayer()) {
        walk(*l, tTreeIndex(), 0);
        std::vector<uint8_t> img = l->storeImage();
        std::unique_ptr<tDataSet> copy(l->copy());
        // What came off the wire is always a storable record.
        if (copy && !copy->loadImage(img.data(), img.size())) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (protocols::registerRecords(), true);
    (void)once;
    if (size < 1) return 0;
    const uint8_t* in = data + 1;
    size_t n = size - 1;
    switch (data[0] % 7) {
        case 0: image<tARPSet>(in, n); break;
        case 1: image<tICMPSet>(in, n); break;
        case 2: image<tUdpSet>(in, n); break;
        case 3: image<tDHCPSet>(in, n); break;
        case 4: image<tIGMPSet>(in, n); break;
        case 5: image<tPPPoESet>(in, n); break;
        default: frame(in, n); break;
    }
    return 0;
}
