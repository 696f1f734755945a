#include "protocols/protonumbers.h"
#include "engine/netuser.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/pktuser.h"
#include "engine/projectset.h"
#include "engine/projectset_fixture.h"

using namespace projecttest;

namespace {

class NetUserTest : public ::testing::Test {
protected:
    void SetUp() override { registerPackers(); }
    InTempDir dir;
};

std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<ProjectSet> project(NetUser& port, unsigned short proto)
{
    auto p = port.allocSet();
    p->setProto(tProtoSet(proto));
    return p;
}

TEST_F(NetUserTest, RemoveKeepsTheCurrentIndexOnItsProject)
{
    struct Case {
        int current;
        int row;
        int count;        // after
        int newCurrent;
    } const cases[] = {
        {1, 1, 2, 0},   // the current one goes: the previous row becomes current
        {0, 0, 2, -1},  // row 0 current and removed: none
        {1, 2, 2, 1},   // a later row: unchanged
        {2, 0, 2, 1},   // an earlier row: follows its project
        {-1, 0, 2, -1},
        {1, 3, 3, 1},   // out of range: nothing
        {1, -1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "current " << c.current << " remove " << c.row);
        NetUser port(testPort());
        std::vector<std::shared_ptr<ProjectSet>> made;
        for (unsigned short proto : {PROTO_DHCPV4, PROTO_ARP, PROTO_IGMP}) {
            made.push_back(project(port, proto));
            port.append(made.back());
        }
        port.setCurrentIndex(c.current);
        std::shared_ptr<ProjectSet> wasCurrent = port.currentSet();
        port.remove(c.row);
        EXPECT_EQ(port.count(), c.count);
        EXPECT_EQ(port.currentIndex(), c.newCurrent);
        if (c.row != c.current && wasCurrent) {
            EXPECT_EQ(port.currentSet(), wasCurrent);
        }
    }
}

TEST_F(NetUserTest, RowsOutsideTheListGiveNeutralResults)
{
    NetUser port(testPort());
    EXPECT_TRUE(port.isEmpty());
    EXPECT_EQ(port.currentIndex(), -1);
    EXPECT_FALSE(port.at(0));
    EXPECT_FALSE(port.currentSet());
    EXPECT_EQ(port.currentName(), "");
    EXPECT_FALSE(port.ProtoHandle());
    EXPECT_FALSE(port.IsStart());
    int made = packersMade();
    EXPECT_FALSE(port.Start(-1));
    EXPECT_FALSE(port.Start(0));
    EXPECT_EQ(packersMade(), made);
    port.Stop(-1);

    auto a = project(port, PROTO_DHCPV4);
    auto b = project(port, PROTO_ARP);
    port.append(a);
    EXPECT_EQ(port.currentIndex(), -1) << "append does not change the current index";
    EXPECT_FALSE(port.at(port.count()));
    EXPECT_FALSE(port.at(-1));
    port.setCurrentIndex(5);
    EXPECT_FALSE(port.currentSet());
    EXPECT_FALSE(port.Start(-1));

    port.replace(1, b);
    port.replace(-1, b);
    EXPECT_EQ(port.at(0), a);
    port.replace(0, b);
    EXPECT_EQ(port.at(0), b);
    port.setCurrentIndex(0);
    EXPECT_EQ(port.currentName(), "ARP");
}

TEST_F(NetUserTest, StartBuildsAFreshPackerAndStopKeepsItsUsers)
{
    NetUser port(testPort());
    auto p = project(port, PROTO_DHCPV4);
    tDevSet d = p->getDev();
    d.user_count = 2;
    d.couser_count = 2;
    d.send_inval = 20;
    p->setDev(d);
    port.append(p);
    port.setCurrentIndex(0);

    ASSERT_TRUE(port.Start(-1));
    std::shared_ptr<ProtoAbstract> first = port.ProtoHandle();
    ASSERT_TRUE(first);
    EXPECT_TRUE(port.IsStart());
    enginetest::Observer watcher;
    first->setUser(&watcher);
    port.Stop(-1);
    EXPECT_FALSE(port.IsStart());
    EXPECT_EQ(first->getObserver(), nullptr);
    EXPECT_EQ(first->getUserCount(), 2);

    ASSERT_TRUE(port.Start(0));
    EXPECT_NE(port.ProtoHandle(), first);
    port.Stop(0);
}

TEST_F(NetUserTest, ExportNamesFilesByPositionAndProtocol)
{
    NetUser port(testPort("以太网 1"));
    for (unsigned short proto : {PROTO_DHCPV4, PROTO_ARP, PROTO_DHCPV4}) port.append(project(port, proto));
    ASSERT_EQ(::mkdir("导出", 0755), 0);
    ASSERT_TRUE(port.Export("导出"));
    EXPECT_EQ(listing("导出"), (std::vector<std::string>{"以太网 1"}));
    EXPECT_EQ(listing("导出/以太网 1"),
              (std::vector<std::string>{"0_DHCPv4.ini", "1_ARP.ini", "2_DHCPv4.ini"}));

    // Each file reads back into the port it is imported into.
    NetUser other(testPort("veth-other"));
    ASSERT_TRUE(other.Import("导出/以太网 1/1_ARP.ini")) << ErrCode::getErrString();
    ASSERT_EQ(other.count(), 1);
    EXPECT_EQ(other.at(0)->getProto().proto, PROTO_ARP);
    EXPECT_EQ(other.currentIndex(), -1);

    NetUser empty(testPort("veth-empty"));
    EXPECT_TRUE(empty.Export("导出"));
    EXPECT_TRUE(listing("导出/veth-empty").empty());
}

// A PPPoE project holds its password, and its users' packet files the PAP frames that
// carried it: every folder an export makes is its owner's only, and every file, whatever
// the umask.
TEST_F(NetUserTest, AnExportIsReadableByItsOwnerOnlyWhateverTheUmask)
{
    underEachUmask([&](mode_t mask) {
        NetUser port(testPort());
        auto p = project(port, PROTO_PPPOE);
        tDevSet d = p->getDev();
        d.user_count = 2;
        p->setDev(d);
        ASSERT_TRUE(p->allocPacker());
        port.append(p);
        const std::string base = "out" + std::to_string(mask);
        ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
        ASSERT_TRUE(port.Export(base)) << ErrCode::getErrString();
        const std::string folder = base + "/veth-proj0";
        ASSERT_EQ(listing(folder + "/0_PPPoE"), (std::vector<std::string>{"0.pcap", "1.pcap"}));
        EXPECT_EQ(fileMode(folder), 0700);
        EXPECT_EQ(fileMode(folder + "/0_PPPoE"), 0700);
        EXPECT_EQ(fileMode(folder + "/0_PPPoE.ini"), 0600);
        EXPECT_EQ(fileMode(folder + "/0_PPPoE/0.pcap"), 0600);
        EXPECT_EQ(fileMode(folder + "/0_PPPoE/1.pcap"), 0600);
        // A second export over the first keeps them so.
        ASSERT_TRUE(port.Export(base));
        EXPECT_EQ(fileMode(folder + "/0_PPPoE/1.pcap"), 0600);
    });
}

TEST_F(NetUserTest, ExportRefusesDescriptionsThatAreNoSingleFolderName)
{
    for (const char* desc : {"", ".", "..", "a/b", "../up", "/abs", "tab\there"}) {
        SCOPED_TRACE(desc);
        NetUser port(testPort(desc));
        port.append(project(port, PROTO_DHCPV4));
        ASSERT_EQ(::mkdir("base", 0755), 0);
        std::string why;
        EXPECT_FALSE(port.Export("base", &why));
        EXPECT_EQ(why.find("无法创建导出目录,"), 0u) << why;
        EXPECT_TRUE(listing("base").empty());
        std::vector<std::string> here = listing(".");
        EXPECT_EQ(std::count(here.begin(), here.end(), "up"), 0) << "nothing written beside the base";
        EXPECT_EQ(std::count(here.begin(), here.end(), "a"), 0);
        ASSERT_EQ(::rmdir("base"), 0);
    }
    NetUser port(testPort());
    port.append(project(port, PROTO_DHCPV4));
    EXPECT_FALSE(port.Export("missing-base"));
    EXPECT_NE(ErrCode::getErrString().find("无法创建导出目录,missing-base/veth-proj0"), std::string::npos);
}

TEST_F(NetUserTest, ExportStopsAtTheFirstProjectThatCannotBeWritten)
{
    NetUser port(testPort());
    for (unsigned short proto : {PROTO_DHCPV4, PROTO_ARP, PROTO_DHCPV4}) port.append(project(port, proto));
    ASSERT_EQ(::mkdir("out", 0755), 0);
    ASSERT_EQ(::mkdir("out/veth-proj0", 0755), 0);
    ASSERT_EQ(::mkdir("out/veth-proj0/1_ARP.ini", 0755), 0);
    std::string why;
    EXPECT_FALSE(port.Export("out", &why));
    EXPECT_NE(why.find("1_ARP.ini"), std::string::npos) << why;
    EXPECT_EQ(listing("out/veth-proj0"), (std::vector<std::string>{"0_DHCPv4.ini", "1_ARP.ini"}));
}

TEST_F(NetUserTest, ImportFailuresLeaveTheListUnchanged)
{
    NetUser port(testPort());
    auto kept = project(port, PROTO_ARP);
    port.append(kept);
    port.setCurrentIndex(0);
    ASSERT_EQ(::mkdir("x", 0755), 0);
    ASSERT_TRUE(port.Export("x"));
    const std::string good = fileText("x/veth-proj0/0_ARP.ini");

    struct Case {
        const char* label;
        std::string text;
    } const cases[] = {
        {"empty file", ""},
        {"no DATA", good.substr(0, good.find("[DATA]")) + good.substr(good.find("[DEV]"))},
        {"unclosed section", "[BASE\n"},
        {"unknown protocol", [&] {
             std::string t = good;
             t.replace(t.find("proto=ARP"), 9, "proto=XYZ");
             return t;
         }()},
        {"short image", [&] {
             std::string t = good;
             size_t at = t.find("Ethernet=") + 9;
             t.replace(at, 8, "");  // 6 bytes fewer
             return t;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            std::ofstream f("bad.ini", std::ios::trunc);
            f << c.text;
        }
        std::string why;
        EXPECT_FALSE(port.Import("bad.ini", &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(port.count(), 1);
        EXPECT_EQ(port.at(0), kept);
        EXPECT_EQ(port.currentIndex(), 0);
    }
    std::string why;
    EXPECT_FALSE(port.Import("nowhere.ini", &why));
    EXPECT_NE(why.find("nowhere.ini"), std::string::npos) << why;
    EXPECT_EQ(port.count(), 1);
}

TEST_F(NetUserTest, AStartOnAPortThatIsNotOpenFailsWithItsReasonAndRunsNothing)
{
    NetUser port(testPort());
    std::string why;
    EXPECT_FALSE(port.Start(-1, &why));
    EXPECT_EQ(why, "没有选择配置");
    port.append(project(port, PROTO_ARP));
    port.setCurrentIndex(0);
    fakePort().portOpen = false;
    why.clear();
    EXPECT_FALSE(port.Start(-1, &why));
    fakePort().portOpen = true;
    EXPECT_EQ(why, "veth-proj0: fake port veth-proj0 closed");
    ASSERT_TRUE(port.ProtoHandle());
    EXPECT_FALSE(port.ProtoHandle()->IsStart());
    EXPECT_FALSE(port.IsStart());
    EXPECT_TRUE(port.Start(-1, &why));
    EXPECT_TRUE(port.IsStart());
    port.Stop(-1);
}

TEST_F(NetUserTest, StartedProjectExportsItsUsersBesideTheFile)
{
    NetUser port(testPort());
    auto p = project(port, PROTO_DHCPV4);
    tDevSet d = p->getDev();
    d.user_count = 3;
    d.couser_count = 3;
    d.send_inval = 10;
    d.timeout = 100000;
    p->setDev(d);
    port.append(p);
    port.setCurrentIndex(0);
    size_t sentBefore = fakePort().sentCount();
    ASSERT_TRUE(port.Start(-1));
    for (int i = 0; i < 500 && fakePort().sentCount() < sentBefore + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port.Stop(-1);
    std::shared_ptr<ProtoAbstract> ran = port.ProtoHandle();
    ASSERT_EQ(ran->getUserCount(), 3);

    // A base folder whose name holds ".ini" must not confuse the users' folder.
    ASSERT_EQ(::mkdir("runs.ini", 0755), 0);
    ASSERT_TRUE(port.Export("runs.ini"));
    EXPECT_EQ(listing("runs.ini/veth-proj0"), (std::vector<std::string>{"0_DHCPv4", "0_DHCPv4.ini"}));
    EXPECT_EQ(listing("runs.ini/veth-proj0/0_DHCPv4"),
              (std::vector<std::string>{"0.pcap", "1.pcap", "2.pcap"}));
    const std::string text = fileText("runs.ini/veth-proj0/0_DHCPv4.ini");
    EXPECT_NE(text.find("[USER]\n0="), std::string::npos);
    EXPECT_NE(text.find("[BASE]"), std::string::npos);

    NetUser other(testPort());
    ASSERT_TRUE(other.Import("runs.ini/veth-proj0/0_DHCPv4.ini")) << ErrCode::getErrString();
    std::shared_ptr<ProtoAbstract> loaded = other.at(0)->getPacker();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->getUserCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PktUser* a = ran->getUser(i);
        PktUser* b = loaded->getUser(i);
        EXPECT_EQ(b->id, a->id);
        EXPECT_EQ(b->attempt, a->attempt);
        EXPECT_EQ(b->state, a->state);
        EXPECT_EQ(b->send_inval, a->send_inval);
        EXPECT_EQ(b->history().size(), a->history().size());
    }
    EXPECT_GE(ran->getUser(0)->attempt, 1u) << "the users did send";
}

TEST_F(NetUserTest, RegistryHandsOutOneNetUserPerPort)
{
    NetuserManager* reg = NetuserManager::instance();
    EXPECT_EQ(reg, NetuserManager::instance());
    tHostSet local("localhost", "", "", 0);
    tHostSet remote("192.0.2.8", "admin", "", 23);
    int before = reg->count();
    auto a = reg->AddUser(local, "vethA", "vethA");
    auto again = reg->AddUser(local, "vethA", "vethA");
    auto b = reg->AddUser(local, "vethB", "vethB");
    auto r = reg->AddUser(remote, "vethA", "vethA");
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_NE(a, r);
    EXPECT_EQ(reg->count(), before + 3);
    EXPECT_EQ(reg->GetUser(local, "vethB", "vethB"), b);
    EXPECT_FALSE(reg->GetUser(local, "vethC", "vethC"));
    EXPECT_EQ(a->PortSet().board, 0);
    EXPECT_STREQ(a->PortSet().description, "vethA");
    EXPECT_TRUE(a->IsLocal());
    EXPECT_FALSE(r->IsLocal());
}

TEST_F(NetUserTest, StopAllStopsEveryRunningPackerAndDropsItsObserver)
{
    tHostSet host("localhost", "u", "p", 1);
    std::shared_ptr<NetUser> a = NetuserManager::instance()->AddUser(host, "stopall-a", "stopall-a");
    std::shared_ptr<NetUser> b = NetuserManager::instance()->AddUser(host, "stopall-b", "stopall-b");
    EXPECT_FALSE(NetuserManager::instance()->AnyRunning());
    for (auto* port : {a.get(), b.get()}) {
        for (int i = 0; i < 2; ++i) port->append(project(*port, PROTO_DHCPV4));
        port->setCurrentIndex(0);
    }
    ASSERT_TRUE(a->Start(0));
    ASSERT_TRUE(a->Start(1));
    ASSERT_TRUE(b->Start(1));
    enginetest::Observer watcher;
    a->at(1)->getPacker()->setUser(&watcher);
    EXPECT_TRUE(NetuserManager::instance()->AnyRunning());

    NetuserManager::instance()->StopAll();
    EXPECT_FALSE(NetuserManager::instance()->AnyRunning());
    for (auto* port : {a.get(), b.get()})
        for (int i = 0; i < 2; ++i) {
            auto packer = port->at(i)->getPacker();
            if (packer) {
                EXPECT_FALSE(packer->IsStart());
                EXPECT_EQ(packer->getObserver(), nullptr);
            }
        }
    EXPECT_EQ(b->at(0)->getPacker(), nullptr);  // never started: nothing made
    NetuserManager::instance()->StopAll();     // again: harmless
    // The manager outlives this test's port link: its packers go with the test.
    for (auto* port : {a.get(), b.get()})
        while (port->count() > 0) port->remove(0);
}

}  // namespace
