#include "protocols/protonumbers.h"
#include "engine/projectset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "engine/ini.h"
#include "engine/pktuser.h"
#include "engine/protoabstract.h"
#include "engine/projectset_fixture.h"
#include "protocols/arpset.h"
#include "protocols/dhcpset.h"
#include "protocols/igmpset.h"
#include "records/datasetlayer.h"
#include "records/ethernetset.h"
#include "records/ipv4set.h"
#include "support/operatortext.h"
#include "utils/base64.h"

using namespace projecttest;

namespace {

class ProjectSetTest : public ::testing::Test {
protected:
    void SetUp() override { registerPackers(); }
    InTempDir dir;
};

std::vector<std::vector<uint8_t>> images(ProjectSet& p)
{
    std::vector<std::vector<uint8_t>> out;
    for (tDataSet* l = p.getLayer()->getFirstLayer(); l; l = l->next) out.push_back(l->storeImage());
    return out;
}

std::vector<int> chainNumbers(ProjectSet& p)
{
    std::vector<int> out;
    for (tDataSet* l = p.getLayer()->getFirstLayer(); l; l = l->next) out.push_back(l->proto);
    return out;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

struct RoundTrip {
    const char* label;
    unsigned short proto;
    tPacketSet packet;
    std::vector<int> below;  // the link and network layers the chain starts with
    std::function<void(ProjectSet&)> edit;
};

TEST_F(ProjectSetTest, ExportThenImportGivesTheSameProject)
{
    const RoundTrip cases[] = {
        {"dhcp stepped addresses", PROTO_DHCPV4, tPacketSet(1, 1), {5, 6},
         [](ProjectSet& p) {
             tEthernetSet eth = *static_cast<tEthernetSet*>(p.getLayer(PROTO_ETHERNET));
             eth.src = tMacAddr("02:00:5e:10:00:01", 1, 300);
             eth.setVlan(2);
             eth.vlan[0].id = tIntGroup(100);
             eth.vlan[1].tpid = 0x88a8;
             p.setLayer(&eth);
             tIPv4Set ip = *static_cast<tIPv4Set*>(p.getLayer(PROTO_IPV4));
             ip.src = tIpAddr("198.51.100.7", 1, 50);
             ip.ttl = tIntGroup(9);
             ip.tos = 0xb8;
             ip.flags = 2;
             p.setLayer(&ip);
             tDevSet d = p.getDev();
             d.user_count = 100000;  // past the strategy page's 999 and 30
             d.couser_count = 500;
             d.send_inval = 0;
             d.timeout = 100000000;
             d.max_time = 100000;
             d.usloop = 3;
             p.setDev(d);
         }},
        {"arp link only", PROTO_ARP, tPacketSet(0, 1), {5},
         [](ProjectSet& p) {
             tEthernetSet eth = *static_cast<tEthernetSet*>(p.getLayer(PROTO_ETHERNET));
             eth.dst = tMacAddr("ff:ff:ff:ff:ff:ff", 0, 1);
             eth.ether_type = 0x0806;
             p.setLayer(&eth);
             tDevSet d = p.getDev();
             d.user_count = 5;
             d.couser_count = 2;
             d.usloop = 1;
             p.setDev(d);
         }},
        {"ipv4 without link", PROTO_IPV4, tPacketSet(1, 0), {6},
         [](ProjectSet& p) {
             tIPv4Set ip = *static_cast<tIPv4Set*>(p.getLayer(PROTO_IPV4));
             ip.dst = tIpAddr("203.0.113.9", 0, 1);
             ip.protocol = 1;
             p.setLayer(&ip);
         }},
        {"ethernet only", PROTO_ETHERNET, tPacketSet(0, 1), {5},
         [](ProjectSet& p) {
             tDevSet d = p.getDev();
             d.timeout = 20;
             d.usloop = 2;
             p.setDev(d);
         }},
    };
    int n = 0;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.label);
        ProjectSet out(testPort());
        out.setProto(tProtoSet(c.proto, c.packet));
        out.setPacket(c.packet);
        c.edit(out);

        const std::string path = "p" + std::to_string(n++);
        ASSERT_TRUE(out.exportDataSet(path));
        EXPECT_FALSE(exists(path)) << "a never-started project has no users' folder";

        ProjectSet in(testPort());
        ASSERT_TRUE(in.importDataSet(path + ".ini")) << ErrCode::getErrString();
        EXPECT_EQ(in.getProto(), out.getProto());
        EXPECT_EQ(in.getPacket()->lower, c.packet.lower);
        EXPECT_EQ(in.getPacket()->upper, c.packet.upper);
        const tDevSet &a = in.getDev(), &b = out.getDev();
        EXPECT_EQ(a.couser_count, b.couser_count);
        EXPECT_EQ(a.max_time, b.max_time);
        EXPECT_EQ(a.send_inval, b.send_inval);
        EXPECT_EQ(a.timeout, b.timeout);
        EXPECT_EQ(a.user_count, b.user_count);
        EXPECT_EQ(a.usloop, b.usloop);
        std::vector<int> numbers = chainNumbers(in);
        EXPECT_EQ(numbers, chainNumbers(out));
        ASSERT_GE(numbers.size(), c.below.size());
        EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + c.below.size()), c.below);
        EXPECT_EQ(images(in), images(out));
        // The import makes the packer at once, with the stored strategy.
        ASSERT_TRUE(in.getPacker());
        EXPECT_EQ(in.getPacker()->getUserCount(), b.user_count);
    }
}

TEST_F(ProjectSetTest, WrittenFileHasSortedSectionsAndKeys)
{
    ProjectSet p(testPort());
    ASSERT_TRUE(p.exportDataSet("sorted"));
    std::istringstream text(fileText("sorted.ini"));
    std::vector<std::string> sections;
    std::map<std::string, std::vector<std::string>> keys;
    for (std::string line; std::getline(text, line);) {
        ASSERT_FALSE(line.empty()) << "no blank lines";
        if (line[0] == '[') {
            sections.push_back(line.substr(1, line.size() - 2));
            continue;
        }
        ASSERT_FALSE(sections.empty());
        keys[sections.back()].push_back(line.substr(0, line.find('=')));
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"BASE", "DATA", "DEV"}));
    EXPECT_EQ(keys["BASE"], (std::vector<std::string>{"packet_lower", "packet_upper", "proto"}));
    EXPECT_EQ(keys["DEV"], (std::vector<std::string>{"couser_count", "max_time", "send_inval",
                                                      "timeout", "user_count", "usloop"}));
    // DATA lists the layers by name, not in chain order.
    std::vector<std::string> layers;
    for (tDataSet* l = p.getLayer()->getFirstLayer(); l; l = l->next) layers.push_back(l->name());
    std::sort(layers.begin(), layers.end());
    EXPECT_EQ(keys["DATA"], layers);
    EXPECT_GE(layers.size(), 2u);
    EXPECT_NE(fileText("sorted.ini").find("proto=DHCPv4\n"), std::string::npos);
    EXPECT_NE(fileText("sorted.ini").find("packet_lower=Etherent\n"), std::string::npos);
}

TEST_F(ProjectSetTest, ExportFailsWhenTheFileCannotBeWritten)
{
    ProjectSet p(testPort());
    ASSERT_EQ(::mkdir("blocked.ini", 0755), 0);  // a folder where the file should go
    EXPECT_FALSE(p.exportDataSet("blocked"));
    EXPECT_FALSE(p.exportDataSet("no-such-folder/p"));
}

TEST_F(ProjectSetTest, IntegerFormsOfStrategyValuesAreRead)
{
    struct Case {
        const char* text;
        int value;
    } const cases[] = {{"0x20", 32}, {"12ab", 4779}, {"017", 17}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProjectSet out(testPort());
        ini::IniFileBase file;
        out.toIni(file);
        file["DEV"]["timeout"].setValue(c.text);
        std::string error;
        ProjectSet in(testPort());
        ASSERT_TRUE(in.fromIni(file, error)) << error;
        EXPECT_EQ(in.getDev().timeout, c.value);
    }
}

// One mutation of a good file per case; each must be refused with its reason
// and leave the project as it was.
struct BadFile {
    const char* label;
    std::function<void(ini::IniFileBase&)> edit;
    const char* reason;
};

std::string imageOf(tDataSet* layer, size_t keep)
{
    std::vector<uint8_t> image = layer->storeImage();
    image.resize(std::min(keep, image.size()));
    return base64_encode(image.data(), image.size());
}

TEST_F(ProjectSetTest, BadFilesAreRefusedAndChangeNothing)
{
    ProjectSet good(testPort());
    tEthernetSet* eth = static_cast<tEthernetSet*>(good.getLayer(PROTO_ETHERNET));
    tIPv4Set* ip = static_cast<tIPv4Set*>(good.getLayer(PROTO_IPV4));
    const std::string ipImage = imageOf(ip, 10000);
    const std::string ethImage = imageOf(eth, 10000);
    const std::string shortIp = imageOf(ip, ip->struct_size() - 1);
    std::string longIp;
    {
        std::vector<uint8_t> image = ip->storeImage();
        image.push_back(0);
        longIp = base64_encode(image.data(), image.size());
    }

    const BadFile cases[] = {
        {"no BASE", [](ini::IniFileBase& f) { f.erase("BASE"); }, "配置文件格式错误,缺少BASE区域!"},
        {"no DATA", [](ini::IniFileBase& f) { f.erase("DATA"); }, "配置文件格式错误,缺少DATA区域!"},
        {"no DEV", [](ini::IniFileBase& f) { f.erase("DEV"); }, "配置文件格式错误,缺少DEV区域!"},
        {"users only",
         [](ini::IniFileBase& f) {
             f.clear();
             f["USER"]["0"].setValue("AAAA");
         },
         "配置文件格式错误,缺少BASE、DATA、DEV区域!"},
        {"no proto", [](ini::IniFileBase& f) { f["BASE"].erase("proto"); }, "BASE区域数据不完整"},
        {"no packet_upper", [](ini::IniFileBase& f) { f["BASE"].erase("packet_upper"); },
         "BASE区域数据不完整"},
        {"unknown protocol", [](ini::IniFileBase& f) { f["BASE"]["proto"].setValue("DHCPv6"); },
         "BASE区域数据不支持"},
        {"unknown network", [](ini::IniFileBase& f) { f["BASE"]["packet_upper"].setValue("IPX"); },
         "BASE区域数据不支持"},
        {"unknown link", [](ini::IniFileBase& f) { f["BASE"]["packet_lower"].setValue("Ethernet"); },
         "BASE区域数据不支持"},
        {"no usloop", [](ini::IniFileBase& f) { f["DEV"].erase("usloop"); }, "DEV区域数据不完整"},
        {"timeout 12xy", [](ini::IniFileBase& f) { f["DEV"]["timeout"].setValue("12xy"); },
         "DEV区域数据错误"},
        {"negative users", [](ini::IniFileBase& f) { f["DEV"]["user_count"].setValue("-5"); },
         "超出范围"},
        {"two billion users", [](ini::IniFileBase& f) { f["DEV"]["user_count"].setValue("2000000000"); },
         "超出范围"},
        {"no users at once", [](ini::IniFileBase& f) { f["DEV"]["couser_count"].setValue("0"); },
         "超出范围"},
        {"stop mode 4", [](ini::IniFileBase& f) { f["DEV"]["usloop"].setValue("4"); }, "超出范围"},
        {"int overflow", [](ini::IniFileBase& f) { f["DEV"]["timeout"].setValue("99999999999"); },
         "DEV区域数据错误"},
        {"no IPv4 image", [](ini::IniFileBase& f) { f["DATA"].erase("IPv4"); }, "协议数据不完整"},
        {"bad base64", [](ini::IniFileBase& f) { f["DATA"]["IPv4"].setValue("@@@@"); },
         "协议数据格式错误"},
        {"empty image", [](ini::IniFileBase& f) { f["DATA"]["IPv4"].setValue(""); },
         "协议数据格式错误"},
        {"short image", [&](ini::IniFileBase& f) { f["DATA"]["IPv4"].setValue(shortIp); },
         "协议数据格式错误"},
        {"long image", [&](ini::IniFileBase& f) { f["DATA"]["IPv4"].setValue(longIp); },
         "协议数据格式错误"},
        {"image of another kind", [&](ini::IniFileBase& f) { f["DATA"]["IPv4"].setValue(ethImage); },
         "协议数据格式错误"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.label);
        ini::IniFileBase file;
        good.toIni(file);
        file["DATA"]["IPv4"].setValue(ipImage);
        c.edit(file);

        ProjectSet target(testPort());
        tDevSet before = target.getDev();
        std::shared_ptr<DataSetLayer> chain = target.getLayer();
        std::vector<std::vector<uint8_t>> imagesBefore = images(target);
        std::string error;
        EXPECT_FALSE(target.fromIni(file, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(target.getDev(), before);
        EXPECT_EQ(target.getLayer(), chain);
        EXPECT_EQ(images(target), imagesBefore);
    }
}

TEST_F(ProjectSetTest, UnreadableFilesAndProtocolsWithoutPackerFailTheImport)
{
    {
        std::ofstream f("garbage.ini");
        f << "[BASE]\nproto DHCPv4\n";
    }
    ProjectSet p(testPort());
    EXPECT_FALSE(p.importDataSet("garbage.ini"));
    EXPECT_NE(ErrCode::getErrString().find("第2行:"), std::string::npos) << ErrCode::getErrString();
    EXPECT_FALSE(p.importDataSet("missing.ini"));

    // TCP has a template (Ethernet, IPv4) but no packer.
    ProjectSet tcp(testPort());
    tcp.setProto(tProtoSet(PROTO_TCP));
    ASSERT_TRUE(tcp.exportDataSet("tcp"));
    ProjectSet in(testPort());
    EXPECT_FALSE(in.importDataSet("tcp.ini"));
    EXPECT_NE(ErrCode::getErrString().find("协议不支持"), std::string::npos);
    EXPECT_FALSE(in.getPacker());
}

TEST_F(ProjectSetTest, ImportComputesTheCalculatedFieldsAgain)
{
    ProjectSet out(testPort());
    out.setProto(tProtoSet(PROTO_IGMP));
    ASSERT_EQ(chainNumbers(out).back(), PROTO_IGMP);
    ASSERT_TRUE(hasRouterAlert(out.getLayer(PROTO_IPV4)));
    ASSERT_TRUE(out.exportDataSet("igmp"));

    ProjectSet in(testPort());
    ASSERT_TRUE(in.importDataSet("igmp.ini")) << ErrCode::getErrString();
    // The option list is not part of the stored image: only the recomputation brings it back.
    EXPECT_TRUE(hasRouterAlert(in.getLayer(PROTO_IPV4)));
    // ... and the packer was built from the completed template.
    ASSERT_TRUE(in.getPacker());
    EXPECT_TRUE(hasRouterAlert(in.getPacker()->getLayer()->getLayer(PROTO_IPV4)));
}

TEST_F(ProjectSetTest, AnIgmpLayersSourcesAndGroupRecordsComeBackFromTheFile)
{
    ProjectSet out(testPort());
    out.setProto(tProtoSet(PROTO_IGMP));
    tIGMPSet igmp = *static_cast<tIGMPSet*>(out.getLayer(PROTO_IGMP));
    igmp.type = tIGMPSet::V3Report;
    igmp.group.sources = {tIpAddr("192.0.2.5", 1, 3), tIpAddr("192.0.2.200", 0, 1)};
    tGroupRecord stepped(4, tIpAddr("232.1.1.1", 1, 10));
    stepped.AddSource("198.51.100.9");
    stepped.aux = std::string("\x00\xff\x80\x01", 4);
    igmp.records = {stepped, tGroupRecord(2, tIpAddr("239.9.9.9", 0, 1))};
    out.setLayer(&igmp);
    ASSERT_TRUE(out.exportDataSet("igmp"));

    ProjectSet in(testPort());
    ASSERT_TRUE(in.importDataSet("igmp.ini")) << ErrCode::getErrString();
    const auto* back = static_cast<tIGMPSet*>(in.getLayer(PROTO_IGMP));
    EXPECT_EQ(back->group.sources, igmp.group.sources);
    EXPECT_EQ(back->records, igmp.records);
    EXPECT_TRUE(*back == igmp);

    // A file from before the lists were kept loads, with none; damaged lists are
    // refused and change nothing.
    ini::IniFileBase file;
    out.toIni(file);
    const std::string lists = file["DATA"]["IGMP.lists"].value();
    ASSERT_FALSE(lists.empty());
    std::string bytes;
    ASSERT_TRUE(base64_decode(lists, bytes));
    auto encoded = [](std::string b) { return base64_encode(reinterpret_cast<const uint8_t*>(b.data()), b.size()); };
    std::string huge = bytes;
    huge[0] = '\xff';  // far more query sources than the data holds
    huge[1] = '\xff';
    const std::string noSources = std::string(4, '\0') + std::string(4, '\0');
    struct Case {
        const char* label;
        const char* value;  // null: the key is left out
        std::string set;
        bool accepted;
    } const cases[] = {
        {"an older file", nullptr, "", true},
        {"empty lists", "x", noSources, true},
        {"cut short", "x", bytes.substr(0, bytes.size() - 1), false},
        {"a byte too many", "x", bytes + '\0', false},
        {"a count past the data", "x", huge, false},
        {"no bytes", "x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ini::IniFileBase f;
        out.toIni(f);
        if (c.value)
            f["DATA"]["IGMP.lists"].setValue(encoded(c.set));
        else
            f["DATA"].erase("IGMP.lists");
        ProjectSet target(testPort());
        target.setProto(tProtoSet(PROTO_IGMP));
        const std::shared_ptr<DataSetLayer> chain = target.getLayer();
        std::string error;
        EXPECT_EQ(target.fromIni(f, error), c.accepted) << error;
        if (c.accepted) {
            const auto* read = static_cast<tIGMPSet*>(target.getLayer(PROTO_IGMP));
            EXPECT_TRUE(read->group.sources.empty());
            EXPECT_TRUE(read->records.empty());
        } else {
            EXPECT_NE(error.find("协议数据格式错误: IGMP.lists"), std::string::npos) << error;
            EXPECT_EQ(target.getLayer(), chain);
        }
    }
    // Lists under a layer that keeps none.
    ini::IniFileBase f;
    out.toIni(f);
    f["DATA"]["IPv4.lists"].setValue(lists);
    std::string error;
    EXPECT_FALSE(ProjectSet(testPort()).fromIni(f, error));
    EXPECT_NE(error.find("协议数据格式错误: IPv4.lists"), std::string::npos) << error;
}

TEST_F(ProjectSetTest, StrategyChangesRecomputeOnlyForAnotherUserCount)
{
    // The IGMP template steps the users' source address over the user count.
    ProjectSet p(testPort());
    p.setProto(tProtoSet(PROTO_IGMP));
    tIPv4Set* ip = static_cast<tIPv4Set*>(p.getLayer(PROTO_IPV4));
    ASSERT_TRUE(ip);
    tDevSet d = p.getDev();
    d.user_count = 7;
    p.setDev(d);
    EXPECT_EQ(ip->src.count, 7);
    ip->src.count = 99;
    d.send_inval = 1234;
    p.setDev(d);
    EXPECT_EQ(ip->src.count, 99);
    EXPECT_EQ(p.getDev().send_inval, 1234);
    d.user_count = 8;
    p.setDev(d);
    EXPECT_EQ(ip->src.count, 8);
}

TEST_F(ProjectSetTest, SameProtocolKeepsEncapsulationAndChain)
{
    ProjectSet p(testPort());
    tEthernetSet eth = *static_cast<tEthernetSet*>(p.getLayer(PROTO_ETHERNET));
    eth.ether_type = 0x1234;
    p.setLayer(&eth);
    tDataSet* first = p.getLayer()->getFirstLayer();
    p.setProto(tProtoSet(PROTO_DHCPV4, tPacketSet(0, 0)));
    EXPECT_EQ(p.getLayer()->getFirstLayer(), first);
    EXPECT_EQ(p.getPacket()->lower, 1);
    EXPECT_EQ(static_cast<tEthernetSet*>(p.getLayer(PROTO_ETHERNET))->ether_type, 0x1234);
    p.setProto(tProtoSet(PROTO_ARP));
    EXPECT_EQ(chainNumbers(p).front(), PROTO_ETHERNET);
    EXPECT_FALSE(p.getLayer(PROTO_IPV4));
}

TEST_F(ProjectSetTest, AnotherProtocolStartsFromDefaultRecords)
{
    for (unsigned short proto : {PROTO_ICMP, PROTO_UDP, PROTO_IGMP, PROTO_ARP, PROTO_PPPOE}) {
        ProjectSet p(testPort());  // a new project is DHCPv4
        tIPv4Set ip = *static_cast<tIPv4Set*>(p.getLayer(PROTO_IPV4));
        ip.ttl = tIntGroup(9);
        p.setLayer(&ip);
        p.setProto(tProtoSet(proto));

        // The chain a project made for that protocol alone would hold.
        std::queue<unsigned short> numbers;
        tProtoSet(proto).rulePackets(numbers);
        DataSetLayer fresh;
        fresh.buildLayers(numbers, testPort().description);
        fresh.computeCalculateFields(p.getDev());
        std::vector<std::vector<uint8_t>> want;
        for (tDataSet* l = fresh.getFirstLayer(); l; l = l->next) want.push_back(l->storeImage());

        EXPECT_EQ(images(p), want) << "protocol " << proto;
        if (tIPv4Set* now = static_cast<tIPv4Set*>(p.getLayer(PROTO_IPV4))) {
            EXPECT_NE(now->dst.text(), "255.255.255.255") << "protocol " << proto;
            EXPECT_NE(now->ttl.value, 9u) << "protocol " << proto;
        }
    }
}

TEST_F(ProjectSetTest, EditingCopyLeavesTheListedProjectUnchanged)
{
    ProjectSet listed(testPort());
    ASSERT_TRUE(listed.allocPacker());
    std::vector<std::vector<uint8_t>> imagesBefore = images(listed);
    tDevSet devBefore = listed.getDev();
    std::vector<int> chainBefore = chainNumbers(listed);

    ProjectSet copy(listed);
    EXPECT_EQ(copy.getPacker(), listed.getPacker());
    EXPECT_NE(copy.getLayer(), listed.getLayer());
    EXPECT_EQ(images(copy), imagesBefore);

    tIPv4Set ip = *static_cast<tIPv4Set*>(copy.getLayer(PROTO_IPV4));
    ip.ttl = tIntGroup(3);
    copy.setLayer(&ip);
    static_cast<tEthernetSet*>(copy.getLayer(PROTO_ETHERNET))->ether_type = 0x86dd;
    tDevSet d = copy.getDev();
    d.user_count = 12;
    copy.setDev(d);
    copy.setProto(tProtoSet(PROTO_ARP));

    EXPECT_EQ(images(listed), imagesBefore);
    EXPECT_EQ(listed.getDev(), devBefore);
    EXPECT_EQ(listed.getProto().proto, PROTO_DHCPV4);
    EXPECT_EQ(chainNumbers(listed), chainBefore);
}

TEST_F(ProjectSetTest, PackerIsMadeFreshAndStoppedWithTheProject)
{
    ProjectSet p(testPort());
    tProtoSet none(PROTO_TCP);
    p.setProto(none);
    EXPECT_FALSE(p.allocPacker());
    EXPECT_FALSE(p.getPacker());
    EXPECT_FALSE(p.startPacker());

    p.setProto(tProtoSet(PROTO_DHCPV4));
    tDevSet d = p.getDev();
    d.user_count = 3;
    p.setDev(d);
    std::shared_ptr<ProtoAbstract> first = p.allocPacker();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getUserCount(), 3);
    EXPECT_EQ(first->getDesc(), "veth-proj0");
    EXPECT_EQ(first->getID(), PROTO_DHCPV4);
    // The packer runs on its own copy of the template.
    EXPECT_NE(first->getLayer(), p.getLayer());
    std::shared_ptr<ProtoAbstract> second = p.allocPacker();
    EXPECT_NE(first, second);
    EXPECT_EQ(p.getPacker(), second);

    {
        auto running = std::make_unique<ProjectSet>(testPort());
        ASSERT_TRUE(running->allocPacker());
        ASSERT_TRUE(running->startPacker());
        std::shared_ptr<ProtoAbstract> keep = running->getPacker();
        EXPECT_TRUE(keep->IsStart());
        running.reset();
        EXPECT_FALSE(keep->IsStart());
    }
}

}  // namespace

namespace {

// One text change of a clean started project's file, and what the import must say.
struct HostileFile {
    const char* label;
    std::function<std::string(const std::string&)> make;  // the clean text in, the file's bytes out
    const char* says;  // in the error; null: the file is accepted and equals the clean one
};

std::string replaceValue(const std::string& text, const std::string& key, const std::string& value)
{
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return text;
    const size_t from = at + key.size() + 2;
    return text.substr(0, from) + value + text.substr(text.find('\n', from));
}

std::string valueOf(const std::string& text, const std::string& key)
{
    const size_t from = text.find("\n" + key + "=") + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

// A user's stored image with one 16-bit field changed.
std::string patchedUser(const std::string& text, const std::string& key, size_t at, uint16_t v)
{
    std::string bytes;
    base64_decode(valueOf(text, key), bytes);
    bytes[at] = char(v & 0xff);
    bytes[at + 1] = char(v >> 8);
    return replaceValue(text, key, base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string utf16(const std::string& text)
{
    std::string out = "\xff\xfe";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

TEST_F(ProjectSetTest, HostileFilesAreRefusedWholeOrReadAsTheCleanOne)
{
    // The clean file: a started DHCP project of three users, as exported.
    ProjectSet clean(testPort());
    clean.setProto(tProtoSet(PROTO_DHCPV4, tPacketSet(1, 1)));
    tDevSet d = clean.getDev();
    d.user_count = 3;
    d.couser_count = 3;
    clean.setDev(d);
    ASSERT_TRUE(clean.allocPacker());
    ASSERT_TRUE(clean.exportDataSet("clean"));
    const std::string text = readFile("clean.ini");
    ASSERT_NE(text.find("\n0="), std::string::npos) << text;
    ASSERT_NE(text.find("\n2="), std::string::npos) << text;
    constexpr size_t kStateAt = 180;

    const HostileFile cases[] = {
        {"truncated base64", [](const std::string& t) { return replaceValue(t, "1", valueOf(t, "1").substr(0, 41)); },
         "USER 1"},
        {"image of the wrong size",
         [](const std::string& t) { return replaceValue(t, "2", base64_encode((const uint8_t*)"0123456789", 10)); },
         "USER 2"},
        {"two million users", [](const std::string& t) { return replaceValue(t, "user_count", "2000000"); }, "超出范围"},
        {"minus one user", [](const std::string& t) { return replaceValue(t, "user_count", "-1"); }, "超出范围"},
        {"NUL in the protocol", [](const std::string& t) { return replaceValue(t, "proto", std::string("DHCPv4\0x", 8)); },
         "BASE"},
        {"CRLF lines",
         [](const std::string& t) {
             std::string out;
             for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return out;
         },
         nullptr},
        {"byte-order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, nullptr},
        {"UTF-16", [](const std::string& t) { return utf16(t); }, "hostile.ini"},
        {"not INI", [](const std::string&) { return std::string("just some words\n"); }, "hostile.ini: 第1行"},
        {"empty", [](const std::string&) { return std::string(); }, "文件为空"},
        {"a user whose stored id differs from its key",
         [](const std::string& t) { return replaceValue(t, "0", valueOf(t, "1")); }, "USER 0: 保存的编号1"},
        {"state 0x7799", [&](const std::string& t) { return patchedUser(t, "1", kStateAt, 0x7799); },
         "USER 1: 用户数据的状态30617未知"},
        {"a section no project has", [](const std::string& t) { return t + "[0]\nk=v\n[1]\n"; },
         "节'0'不属于此文件"},
        {"50 MB of one repeated key",
         [](const std::string&) {
             std::string big = "[BASE]\n";
             big.reserve(50u << 20);
             while (big.size() < (50u << 20)) big += "k=v\n";
             return big;
         },
         "配置文件格式错误,缺少DATA、DEV区域!"},
    };

    // The target: another project, started, whose records must not move.
    ProjectSet target(testPort());
    tDevSet td = target.getDev();
    td.user_count = 7;
    td.usloop = 3;  // endless: it still runs when the last case is done
    td.send_inval = 1000;
    target.setDev(td);
    ASSERT_TRUE(target.allocPacker());
    ASSERT_TRUE(target.startPacker());
    const auto packer = target.getPacker();
    const tDevSet devBefore = target.getDev();
    const auto chainBefore = target.getLayer();
    const auto imagesBefore = images(target);
    const tProtoSet protoBefore = target.getProto();

    for (const HostileFile& c : cases) {
        SCOPED_TRACE(c.label);
        {
            std::ofstream out("hostile.ini", std::ios::binary | std::ios::trunc);
            const std::string bytes = c.make(text);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        if (!c.says) {
            ProjectSet in(testPort());
            ASSERT_TRUE(in.importDataSet("hostile.ini")) << ErrCode::getErrString();
            EXPECT_EQ(in.getProto(), clean.getProto());
            EXPECT_EQ(in.getDev(), clean.getDev());
            EXPECT_EQ(images(in), images(clean));
            ASSERT_TRUE(in.getPacker());
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(in.getPacker()->idat(i)->storeImage(), clean.getPacker()->idat(i)->storeImage());
            continue;
        }
        EXPECT_FALSE(target.importDataSet("hostile.ini"));
        const std::string error = ErrCode::getErrString();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("hostile.ini"), std::string::npos) << "the file is not named: " << error;
        EXPECT_EQ(error.find("hostile.ini"), error.rfind("hostile.ini")) << "the file is named twice: " << error;
        // The operator reads the refusal: in Chinese, whatever part of the file failed
        // (the file's own key and protocol names quoted).
        std::string word;
        EXPECT_TRUE(testsupport::readsInChinese(error, {"hostile.ini", "user_count", "Etherent"}, &word)) << error << " (" << word << ")";
        // Nothing half-applied: records, strategy and the running packer as they were.
        EXPECT_EQ(target.getProto(), protoBefore);
        EXPECT_EQ(target.getDev(), devBefore);
        EXPECT_EQ(target.getLayer(), chainBefore);
        EXPECT_EQ(images(target), imagesBefore);
        EXPECT_EQ(target.getPacker(), packer);
        EXPECT_TRUE(packer->IsStart());
        EXPECT_EQ(packer->getUserCount(), 7);
    }
    target.stopPacker();

    // Past the size an INI file may have, the reader says the size and reads nothing.
    ASSERT_EQ(::truncate("hostile.ini", off_t(ini::IniFileBase::kMaxFileSize) + 1), 0);
    EXPECT_FALSE(target.importDataSet("hostile.ini"));
    EXPECT_NE(ErrCode::getErrString().find(std::to_string(ini::IniFileBase::kMaxFileSize + 1) + "字节"),
              std::string::npos)
        << ErrCode::getErrString();
}

namespace {

TEST_F(ProjectSetTest, AFileOfAMillionUsersImportsAndOneOfMoreIsRefusedAtTheLineThatShowsThem)
{
    ProjectSet clean(testPort());
    clean.setProto(tProtoSet(PROTO_DHCPV4, tPacketSet(1, 1)));
    tDevSet d = clean.getDev();
    d.user_count = 3;
    clean.setDev(d);
    ASSERT_TRUE(clean.allocPacker());
    ASSERT_TRUE(clean.exportDataSet("clean"));
    std::string text = readFile("clean.ini");
    ASSERT_GT(text.rfind("[USER]"), text.rfind("[DEV]")) << "the users' section is the file's last";
    const size_t cleanLines = size_t(std::count(text.begin(), text.end(), '\n'));
    auto write = [](const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    };
    // Keys 0 to 2 are the project's users; with keys up to 999999 the section
    // holds a million, as many as a project can have.
    for (int i = 3; i < 1000000; ++i) text += std::to_string(i) + "=\n";
    write("million.ini", text);
    ProjectSet in(testPort());
    ASSERT_TRUE(in.importDataSet("million.ini")) << ErrCode::getErrString();
    EXPECT_EQ(in.getDev().user_count, 3);

    // Key 1000000 is the 1,000,001st user: the reader stops there, though more follow.
    for (int i = 1000000; i <= 1000000 + 10000; ++i) text += std::to_string(i) + "=\n";
    write("many.ini", text);
    ProjectSet target(testPort());
    const auto chainBefore = target.getLayer();
    EXPECT_FALSE(target.importDataSet("many.ini"));
    const std::string error = ErrCode::getErrString();
    const size_t lineOfTheFirstTooMany = cleanLines + (1000000 - 3 + 1);
    EXPECT_NE(error.find("many.ini: 第" + std::to_string(lineOfTheFirstTooMany) + "行" +
                         ": 配置文件格式错误, 节'USER'的键多于可有的1000000"),
              std::string::npos)
        << error;
    EXPECT_EQ(target.getLayer(), chainBefore);
    EXPECT_FALSE(target.getPacker());
}

// The layer of that kind in p, edited by edit.
template <class Record>
void editLayer(ProjectSet& p, unsigned short kind, const std::function<void(Record&)>& edit)
{
    Record r = *static_cast<Record*>(p.getLayer(kind));
    edit(r);
    p.setLayer(&r);
}

TEST_F(ProjectSetTest, AnImportRefusesLayersTheWizardRefuses)
{
    using Igmp = std::function<void(tIGMPSet&)>;
    using IPv4 = std::function<void(tIPv4Set&)>;
    struct Case {
        const char* label;
        unsigned short proto;
        std::function<void(ProjectSet&)> edit;
        const char* says;
    } const cases[] = {
        {"an IGMP report of 5,000 sources", PROTO_IGMP,
         [](ProjectSet& p) {
             editLayer(p, PROTO_IGMP, Igmp([](tIGMPSet& igmp) {
                           igmp.type = tIGMPSet::V3Report;
                           tGroupRecord record(1, tIpAddr("232.1.1.1", 0, 1));
                           for (unsigned i = 0; i < 5000; ++i) record.AddSource(0xC6336400u + i % 250 + 1);  // 198.51.100.x
                           igmp.records = {record};
                       }));
         },
         "协议数据不符合设置要求: DATA IGMP: IGMP报文超过"},
        {"an IGMP group that is no multicast address", PROTO_IGMP,
         [](ProjectSet& p) {
             editLayer(p, PROTO_IGMP, Igmp([](tIGMPSet& igmp) { igmp.group.group = tIpAddr("192.0.2.7", 0, 1); }));
         },
         "协议数据不符合设置要求: DATA IGMP: 组播地址192.0.2.7不是组播地址"},
        // The IPv4 page's address fields refuse these texts (a prefix length, an octet past 255).
        {"an IPv4 source with a prefix length", PROTO_UDP,
         [](ProjectSet& p) { editLayer(p, PROTO_IPV4, IPv4([](tIPv4Set& ip) { ip.src.setText("198.51.100.1/33"); })); },
         "协议数据不符合设置要求: DATA IPv4: 源地址 198.51.100.1/33 不是有效的IPv4地址: 应为四个 0 到 255 的十进制数"},
        {"an IPv4 destination past 255", PROTO_UDP,
         [](ProjectSet& p) { editLayer(p, PROTO_IPV4, IPv4([](tIPv4Set& ip) { ip.dst.setText("198.51.100.256"); })); },
         "协议数据不符合设置要求: DATA IPv4: 目的地址 198.51.100.256 不是有效的IPv4地址"},
        // So do the ARP and DHCP pages' address fields.
        {"an ARP target past 255", PROTO_ARP,
         [](ProjectSet& p) {
             editLayer(p, PROTO_ARP, std::function<void(tARPSet&)>([](tARPSet& a) { a.target_ip.setText("198.51.100.300"); }));
         },
         "目的IP 198.51.100.300 不是有效的IPv4地址"},
        {"a DHCP relay address with a prefix length", PROTO_DHCPV4,
         [](ProjectSet& p) {
             editLayer(p, PROTO_DHCPV4, std::function<void(tDHCPSet&)>([](tDHCPSet& d) { d.giaddr.setText("192.0.2.1/24"); }));
         },
         "中继代理IP地址 192.0.2.1/24 不是有效的IPv4地址"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProjectSet out(testPort());
        out.setProto(tProtoSet(c.proto));
        c.edit(out);
        ASSERT_TRUE(out.exportDataSet("refused"));

        ProjectSet target(testPort());
        const auto chainBefore = target.getLayer();
        const auto imagesBefore = images(target);
        const tDevSet devBefore = target.getDev();
        EXPECT_FALSE(target.importDataSet("refused.ini"));
        const std::string error = ErrCode::getErrString();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("refused.ini"), std::string::npos) << "the file is not named: " << error;
        // All or nothing: the target is as it was.
        EXPECT_EQ(target.getLayer(), chainBefore);
        EXPECT_EQ(images(target), imagesBefore);
        EXPECT_EQ(target.getDev(), devBefore);
        EXPECT_FALSE(target.getPacker());
    }
}

}  // namespace
