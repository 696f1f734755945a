// PPPoE client fuzzing: one user is brought to a stage of its exchange
// (waiting for an offer, for the PADS, in LCP, or with LCP open) and then fed
// frames built from the input, with a tick between them. Whatever arrives, the
// user's state stays one the engine knows, its texts stay terminated, and what
// it sends fits a frame.
//
// The template and packer of each authentication kind are built once, and the
// user brought near each stage once: an input puts that user back, restarts
// the packer (which starts no timer thread) and takes the stage's last step. Set-up repeated per input
// made every input touch thousands of edges, and libFuzzer's bookkeeping of
// them cost more than the run itself.

#include "fuzzworkdir.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/packetlayer.h"
#include "protocols/pppoepktlayer.h"
#include "protocols/pppoeset.h"
#include "records/datasetlayer.h"
#include "records/devset.h"
#include "records/ethernetset.h"
#include "wire/packet.h"

namespace {

const uint8_t kUser[6] = {0x02, 0, 0, 0, 0x01, 0x01};
const uint8_t kAc[6] = {0x02, 0, 0, 0, 0, 0xfe};

class SinkPort : public PortLink {
public:
    bool StartPort(const std::string&, PacketLayer*) override { return false; }
    void StopPort(const std::string&, PacketLayer*) override {}
    bool SendPacket(const std::string&, wire::Packet* p) override
    {
        if (p->size() > 1514 + 8) __builtin_trap();
        return true;
    }
};

void feed(PPPoEPktLayer& layer, uint16_t etherType, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> f(kUser, kUser + 6);
    f.insert(f.end(), kAc, kAc + 6);
    f.push_back(uint8_t(etherType >> 8));
    f.push_back(uint8_t(etherType));
    f.insert(f.end(), body.begin(), body.end());
    if (f.size() < 60) f.resize(60, 0);
    wire::Packet p(f.data(), f.size());
    layer.Parse(p);
}

std::vector<uint8_t> discovery(uint8_t code, uint16_t sid, const std::vector<uint8_t>& tags)
{
    std::vector<uint8_t> b = {0x11, code, uint8_t(sid >> 8), uint8_t(sid), uint8_t(tags.size() >> 8),
                              uint8_t(tags.size())};
    b.insert(b.end(), tags.begin(), tags.end());
    return b;
}

std::vector<uint8_t> session(uint16_t proto, const std::vector<uint8_t>& ppp)
{
    const size_t len = ppp.size() + 2;
    std::vector<uint8_t> b = {0x11, 0, 0x12, 0x34, uint8_t(len >> 8), uint8_t(len), uint8_t(proto >> 8),
                              uint8_t(proto)};
    b.insert(b.end(), ppp.begin(), ppp.end());
    return b;
}

// A packer whose user can be put back as it was at an earlier moment, without
// its packet history; its clock readings move on by the time gone since.
class Packer : public PPPoEPktLayer {
public:
    void renew(const PppoE_User& from, uint64_t takenAt)
    {
        AutoLock users(userLock());
        auto* u = new PppoE_User(from);
        const uint64_t gone = PktUser::GetCurTime() - takenAt;
        u->start_time += gone;
        if (u->outstanding_sent) u->outstanding_sent += gone;
        if (u->stopped_at) u->stopped_at += gone;
        delete users_[0];
        users_[0] = u;
    }
};

// The canned exchange up to each stage: ticks and the access concentrator's
// frames, in order.
enum Step { Tick, Pado, Pads, LcpRequest, LcpAck };
const std::vector<Step> kPath[4] = {
    {Tick, Tick, Tick},
    {Tick, Pado, Tick, Tick},
    {Tick, Pado, Tick, Pads, Tick},
    {Tick, Pado, Tick, Pads, Tick, LcpRequest, LcpAck, Tick},
};
// Where each stage's user is kept: before the frame that brings it to the
// stage, so that every input still takes that step in sight of the fuzzer.
const size_t kKeptAt[4] = {3, 1, 3, 5};

// One authentication kind's template and packer, with its user as it stands on
// the way to each stage.
struct Kind {
    explicit Kind(uint8_t auth)
    {
        auto chain = std::make_shared<DataSetLayer>();
        auto* eth = new tEthernetSet();
        eth->src = tMacAddr("02:00:00:00:01:01", 0, 1);
        eth->dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
        auto* rec = new tPPPoESet();
        rec->auth = auth;
        chain->appendLayer(eth);
        chain->appendLayer(rec);
        tDevSet dev;
        dev.user_count = 1;
        dev.couser_count = 1;
        dev.max_time = 1000;
        dev.usloop = 3;
        dev.timeout = 1000000;
        dev.send_inval = 3600 * 1000;
        chain->computeCalculateFields(dev);
        layer.setPortLink(&port);
        layer.setTicksByHand(true);
        layer.setDesc("fuzz0");
        layer.setDev(dev, chain);
        const PppoE_User built(*static_cast<PppoE_User*>(layer.idat(0)));
        const uint64_t builtAt = PktUser::GetCurTime();
        for (int stage = 0; stage < 4; ++stage) {
            layer.renew(built, builtAt);
            layer.Start();
            walk(stage, 0, kKeptAt[stage]);
            at[stage].reset(new PppoE_User(*static_cast<PppoE_User*>(layer.idat(0))));
            takenAt[stage] = PktUser::GetCurTime();
            layer.Stop();
        }
    }
    void walk(int stage, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i) switch (kPath[stage][i]) {
            case Tick: layer.RunTimer(); break;
            case Pado: feed(layer, 0x8863, discovery(0x07, 0, {0x01, 0x04, 0, 2, 0xAB, 0xCD})); break;
            case Pads: feed(layer, 0x8863, discovery(0x65, 0x1234, {})); break;
            case LcpRequest: feed(layer, 0x8864, session(0xC021, {1, 0x40, 0, 4})); break;
            case LcpAck:
                feed(layer, 0x8864, session(0xC021, {2, 1, 0, 14, 1, 4, 0x05, 0xD4, 5, 6, 0x78, 0, 0, 0x83}));
                break;
            }
    }
    SinkPort port;
    Packer layer;
    std::unique_ptr<PppoE_User> at[4];
    uint64_t takenAt[4] = {};
};

Kind& kind(int i)
{
    // Never destroyed: nothing is left to run at exit.
    static Kind* kinds[4] = {new Kind(0), new Kind(1), new Kind(2), new Kind(0x81)};
    return *kinds[i];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kind(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t stage = data[0] & 3;
    Kind& k = kind((data[0] >> 2) & 3);
    Packer& layer = k.layer;
    layer.renew(*k.at[stage], k.takenAt[stage]);
    layer.Start();
    k.walk(stage, kKeptAt[stage], kPath[stage].size());
    auto* u = static_cast<PppoE_User*>(layer.idat(0));

    // The rest: chunks of [kind][length][bytes].
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t kind = data[at];
        const size_t n = data[at + 1];
        at += 2;
        if (at + n > size) break;
        std::vector<uint8_t> chunk(data + at, data + at + n);
        at += n;
        switch (kind % 4) {
        case 0: feed(layer, 0x8863, discovery(chunk.empty() ? 0x07 : chunk[0], 0x1234,
                                               std::vector<uint8_t>(chunk.begin() + (chunk.empty() ? 0 : 1), chunk.end())));
            break;
        case 1: feed(layer, 0x8864, session(0xC021, chunk)); break;
        case 2: feed(layer, 0x8864, session(kind & 0x80 ? 0x8021 : 0xC223, chunk)); break;
        default: feed(layer, 0x8864, session(kind & 0x80 ? 0xC023 : 0x8057, chunk)); break;
        }
        layer.RunTimer();
        if (u->payload.size() > 1492 || std::memchr(u->ac_name, 0, sizeof u->ac_name) == nullptr ||
            u->StateStr().empty())
            __builtin_trap();
    }
    layer.Stop();
    // Dropped now rather than at the next input: what this input allocated is
    // freed within it, so libFuzzer's leak check has nothing to chase.
    layer.renew(*k.at[stage], k.takenAt[stage]);
    return 0;
}
