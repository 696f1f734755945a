// A protocol defined only in the tests (beacon.h) is a protocol like the
// others once its descriptor is registered: named, stacked, taken apart when
// received, saved and read back in a project, and run on a port.
#include "beacon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <queue>
#include <vector>

#include "engine/fakeengine.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "utils/errcode.h"
#include "utils/utils_tempdir.h"
#include "wire/ethlayer.h"

using namespace beacon;

namespace {

std::vector<unsigned short> drain(std::queue<unsigned short> q)
{
    std::vector<unsigned short> v;
    for (; !q.empty(); q.pop()) v.push_back(q.front());
    return v;
}

std::vector<int> chainNumbers(DataSetLayer& chain)
{
    std::vector<int> out;
    for (tDataSet* l = chain.getFirstLayer(); l; l = l->next) out.push_back(l->proto);
    return out;
}

tPortSet testPort()
{
    return tPortSet(tHostSet("localhost", "", "", 0), 0, "veth-beacon0", "veth-beacon0");
}

class BeaconTest : public ::testing::Test {
protected:
    BeaconTest() : clock(std::chrono::seconds(1000)), scope(clock)
    {
        registerBeacon();
        BeaconPktLayer::portLink() = &port;
    }
    ~BeaconTest() override { BeaconPktLayer::portLink() = nullptr; }

    platform::ManualClock clock;
    enginetest::ClockScope scope;
    enginetest::FakePort port;
};

TEST_F(BeaconTest, NamedAndStackedLikeEveryProtocol)
{
    EXPECT_EQ(tProtoSet::name(kNumber), "Beacon");
    EXPECT_TRUE(tProtoSet::knownName("Beacon"));
    tProtoSet p;
    p.fromName("Beacon", "IPv4", "Etherent");
    EXPECT_EQ(p.proto, kNumber);
    std::string err;
    EXPECT_TRUE(p.checkSet(err)) << err;
    EXPECT_EQ(tProtoSet(kNumber).packet, tPacketSet(0, 1));
    for (const tPacketSet& choice : {tPacketSet(1, 1), tPacketSet(3, 0)}) {
        tProtoSet s(kNumber, choice);
        std::queue<unsigned short> q;
        s.rulePackets(q);
        EXPECT_EQ(drain(q), (std::vector<unsigned short>{PROTO_ETHERNET, kNumber}));
        EXPECT_EQ(s.packet, tPacketSet(0, 1));
    }
    DataSetLayer chain;
    chain.buildLayers(tProtoSet(kNumber).buildRules(), nullptr);
    ASSERT_EQ(chain.layerCount(), 1);
    EXPECT_NE(dynamic_cast<tBeaconSet*>(chain.getLayer(kNumber)), nullptr);
    EXPECT_EQ(DataSetLayer::getProtoId(kLayerType), kNumber);
}

TEST_F(BeaconTest, ProjectSurvivesExportAndImport)
{
    InTempDir dir;
    ProjectSet out(testPort());
    out.setProto(tProtoSet(kNumber));
    tBeaconSet edited = *static_cast<tBeaconSet*>(out.getLayer(kNumber));
    edited.tag = tIntGroup(4000);
    edited.tag.step = 3;
    out.setLayer(&edited);
    tDevSet d = out.getDev();
    d.user_count = 12;
    d.couser_count = 4;
    out.setDev(d);
    ASSERT_TRUE(out.exportDataSet("beacon"));

    ProjectSet in(testPort());
    ASSERT_TRUE(in.importDataSet("beacon.ini")) << ErrCode::getErrString();
    EXPECT_EQ(in.getProto(), out.getProto());
    EXPECT_EQ(in.getProto().name(), "Beacon");
    EXPECT_EQ(chainNumbers(*in.getLayer()), (std::vector<int>{PROTO_ETHERNET, kNumber}));
    for (unsigned short n : {uint16_t(PROTO_ETHERNET), kNumber})
        EXPECT_EQ(in.getLayer(n)->storeImage(), out.getLayer(n)->storeImage()) << n;
    auto* tag = static_cast<tBeaconSet*>(in.getLayer(kNumber));
    EXPECT_EQ(tag->tag.value, 4000u);
    EXPECT_EQ(tag->tag.step, 3);
    ASSERT_TRUE(in.getPacker());
    EXPECT_NE(std::dynamic_pointer_cast<BeaconPktLayer>(in.getPacker()), nullptr);
    EXPECT_EQ(in.getPacker()->getUserCount(), 12);
}

TEST_F(BeaconTest, UsersCallAndTheAnswerWithTheirTagEndsTheirAttempt)
{
    ProjectSet project(testPort());
    project.setProto(tProtoSet(kNumber));
    project.setDev(enginetest::makeDev(3, 3, 0));
    auto packer = std::dynamic_pointer_cast<BeaconPktLayer>(project.allocPacker());
    ASSERT_NE(packer, nullptr);
    ASSERT_TRUE(packer->Start());
    packer->RunTimer();

    std::vector<wire::Packet> sent = port.sent();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<uint8_t> userMac[3];
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        // As the peer takes the frame apart from its bytes.
        wire::Packet frame(sent[i].data(), sent[i].size());
        auto* eth = frame.getLayer<wire::EthLayer>();
        ASSERT_NE(eth, nullptr);
        EXPECT_EQ(eth->etherType(), kEtherType);
        auto* call = frame.getLayer<BeaconLayer>();
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->op(), kCall);
        EXPECT_EQ(call->tag(), 7 + i);
        userMac[i].assign(eth->data() + 6, eth->data() + 12);
        DataSetLayer records;
        records.fromPacket(frame);
        EXPECT_EQ(chainNumbers(records), (std::vector<int>{PROTO_ETHERNET, kNumber}));
        EXPECT_EQ(static_cast<tBeaconSet*>(records.getLayer(kNumber))->tag.value, 7 + i);
    }

    auto answer = [&](size_t to, uint16_t tag) {
        wire::Packet p;
        p.emplaceLayer<wire::EthLayer>(wire::MacAddress("02:00:00:00:00:fe"),
                                       wire::MacAddress(userMac[to].data()), kEtherType);
        p.emplaceLayer<BeaconLayer>(kAnswer, tag);
        p.computeCalculateFields();
        wire::Packet received(p.data(), p.size());
        packer->Parse(received);
    };
    auto user = [&](int id) { return static_cast<Beacon_User*>(packer->idat(id)); };
    answer(1, 99);  // nobody's tag: refused by every user
    for (int id = 0; id < 3; ++id) EXPECT_EQ(user(id)->state, PS_SEND) << id;
    answer(1, 8);
    EXPECT_EQ(user(0)->state, PS_SEND);
    EXPECT_EQ(user(1)->state, PS_SUCCESS);
    EXPECT_EQ(user(1)->answered, 8);
    EXPECT_EQ(user(2)->state, PS_SEND);
    packer->Stop();
}

}  // namespace
