#include "engine/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Flat = std::map<std::string, std::string>;  // "SECTION/key" -> value

Flat flatten(const ini::IniFileBase& file)
{
    Flat out;
    for (const auto& [name, section] : file) {
        out[name + "/"] = "";  // the section exists, even when empty
        for (const auto& [key, field] : section) {
            out[name + "/" + key] = field.value();
        }
    }
    return out;
}

ini::IniFileBase parse(const std::string& text)
{
    ini::IniFileBase file;
    std::istringstream in(text);
    file.decode(in);
    return file;
}

std::string write(const ini::IniFileBase& file)
{
    std::ostringstream out;
    file.encode(out);
    return out.str();
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/zorta-ini-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        if (!path_.empty()) {
            const std::string cmd = "rm -rf '" + path_ + "'";
            (void)std::system(cmd.c_str());
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct ReadCase {
    const char* name;
    std::string text;
    Flat expected;
};

TEST(IniReader, LinesCommentsAndEscapes)
{
    const std::vector<ReadCase> cases = {
        {"plain", "[A]\nk=v\n", {{"A/", ""}, {"A/k", "v"}}},
        {"blanks around key, separator and value", "[A]\n \t key \t= \t value  \n",
         {{"A/", ""}, {"A/key", "value"}}},
        {"value keeps inner blanks and later separators", "[A]\nk = a b=c==\n",
         {{"A/", ""}, {"A/k", "a b=c=="}}},
        {"empty value", "[A]\nk=\n", {{"A/", ""}, {"A/k", ""}}},
        {"comment line and blank lines skipped", "# head\n\n[A]\n   \n# x=1\nk=v\n",
         {{"A/", ""}, {"A/k", "v"}}},
        {"unescaped # cuts anywhere", "[A]\nk=ab#cd\nj=1 # note\n",
         {{"A/", ""}, {"A/k", "ab"}, {"A/j", "1"}}},
        {"escaped # kept, escape dropped", "[A]\nk=a\\#b\\#c\n", {{"A/", ""}, {"A/k", "a#b#c"}}},
        {"escape then real comment", "[A]\nk=a\\#b#c\n", {{"A/", ""}, {"A/k", "a#b"}}},
        {"backslash not before # is plain text", "[A]\nk=C:\\dir\\x\n",
         {{"A/", ""}, {"A/k", "C:\\dir\\x"}}},
        {"escaped # in a key and a section name", "[S\\#1]\nk\\#2=v\n",
         {{"S#1/", ""}, {"S#1/k#2", "v"}}},
        {"section name ends at the first ]", "[A] trailing ] text\nk=v\n",
         {{"A/", ""}, {"A/k", "v"}}},
        {"section seen again continues it", "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n",
         {{"A/", ""}, {"A/x", "1"}, {"A/z", "3"}, {"B/", ""}, {"B/y", "2"}}},
        {"repeated key: later value wins", "[A]\nk=1\nk=2\n", {{"A/", ""}, {"A/k", "2"}}},
        {"CRLF line ends", "[A]\r\nk=v\r\nj=w\r\n", {{"A/", ""}, {"A/k", "v"}, {"A/j", "w"}}},
        {"last line without line feed", "[A]\nk=v", {{"A/", ""}, {"A/k", "v"}}},
        {"byte-order mark at the start", "\xEF\xBB\xBF[A]\nk=v\n", {{"A/", ""}, {"A/k", "v"}}},
        {"non-UTF-8 bytes kept as they are", "[\xff\xfe]\n\xc3=\x80\x81\n",
         {{"\xff\xfe/", ""}, {"\xff\xfe/\xc3", "\x80\x81"}}},
        {"base64 value keeps trailing =", "[DATA]\nIPv4=AAECAw==\n",
         {{"DATA/", ""}, {"DATA/IPv4", "AAECAw=="}}},
        {"empty input", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flatten(parse(c.text)), c.expected);
    }
}

TEST(IniReader, EmptyKeyIsAField)
{
    const auto file = parse("[A]\n = v\n");
    ASSERT_NE(file.find("A"), nullptr);
    ASSERT_NE(file.find("A")->find(""), nullptr);
    EXPECT_EQ(file.find("A")->find("")->value(), "v");
}

TEST(IniReader, EveryMalformedLineNamesItsLine)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"[A\n", "第1行: 配置文件格式错误, 节未闭合"},
        {"# c\n\n[A]\nk=v\n[B\n", "第5行: 配置文件格式错误, 节未闭合"},
        {"[]\n", "第1行: 配置文件格式错误, 节名为空"},
        {"[A]\n[] x\n", "第2行: 配置文件格式错误, 节名为空"},
        {"k=v\n", "第1行: 配置文件格式错误, 字段不在任何节中"},
        {"# only a comment\nk=v\n[A]\n", "第2行: 配置文件格式错误, 字段不在任何节中"},
        {"[A]\nk=v\njust text\n", "第3行: 配置文件格式错误, 没有'='"},
        // The '=' sits inside the comment, so the line has none.
        {"[A]\nkey # =v\n", "第2行: 配置文件格式错误, 没有'='"},
        {"[A]\r\n\r\nnoequals\r\n", "第3行: 配置文件格式错误, 没有'='"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ini::IniFileBase file;
        std::istringstream in(c.text);
        try {
            file.decode(in);
            ADD_FAILURE() << "no error raised";
        } catch (const ini::ParseError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // ParseError is a std::logic_error, as callers expect.
            const std::logic_error& asLogic = e;
            EXPECT_EQ(std::string(asLogic.what()), c.message);
        }
    }
}

TEST(IniReader, OverlongLineIsRefusedWithoutReadingItWhole)
{
    std::string text = "[A]\nk=";
    text.append(ini::IniFileBase::kMaxLineLength + 10, 'x');
    text += "\nj=1\n";
    ini::IniFileBase file;
    std::istringstream in(text);
    try {
        file.decode(in);
        ADD_FAILURE() << "no error raised";
    } catch (const ini::ParseError& e) {
        EXPECT_EQ(e.line(), 2u);
        EXPECT_NE(std::string(e.what()).find("第2行: 配置文件格式错误, 行长超过"),
                  std::string::npos)
            << e.what();
    }

    // A line just at the limit is still read.
    std::string fits = "[A]\nk=";
    fits.append(ini::IniFileBase::kMaxLineLength - 2, 'y');
    const auto ok = parse(fits + "\n");
    EXPECT_EQ(ok.find("A")->find("k")->value().size(), ini::IniFileBase::kMaxLineLength - 2);
}

TEST(IniReader, FailedDecodeKeepsPreviousContent)
{
    ini::IniFileBase file = parse("[KEEP]\nk=v\n");
    std::istringstream bad("[NEW]\nx=1\nbroken\n");
    EXPECT_THROW(file.decode(bad), ini::ParseError);
    EXPECT_EQ(flatten(file), (Flat{{"KEEP/", ""}, {"KEEP/k", "v"}}));

    // A good decode replaces everything.
    std::istringstream good("[NEW]\nx=1\n");
    file.decode(good);
    EXPECT_EQ(flatten(file), (Flat{{"NEW/", ""}, {"NEW/x", "1"}}));
}

TEST(IniReader, RepeatedKeysAreNoted)
{
    const auto file = parse("[A]\nk=1\nj=0\n[B]\nk=5\n[A]\nk=2\n");
    EXPECT_EQ(file.find("A")->find("k")->value(), "2");
    ASSERT_EQ(file.warnings().size(), 1u);
    EXPECT_EQ(file.warnings()[0], "第7行: 节'A'的键'k'重复第2行, 取代其值");

    EXPECT_TRUE(parse("[A]\nk=1\n[B]\nk=1\n").warnings().empty());

    // The operator's one line: the key given most often and how often, past the
    // notes' cap, and how many other keys repeat.
    EXPECT_EQ(file.repeatNote(), "节'A'的键'k'出现2次, 只取最后一个值");
    std::string many = "[A]\nx=1\nx=2\n[B]\ny=0\n";
    for (int i = 0; i < 30; ++i) many += "k=" + std::to_string(i) + "\n";
    many += "y=1\n[A]\nx=3\n";
    const auto often = parse(many);
    EXPECT_EQ(often.find("B")->find("k")->value(), "29");
    EXPECT_EQ(often.repeatNote(), "节'B'的键'k'出现30次, 只取最后一个值, 另有2个键重复");
    EXPECT_EQ(often.repeatedKeys(), 2u + 29u + 1u);
    EXPECT_TRUE(parse("[A]\nk=1\n[B]\nk=1\n").repeatNote().empty());
}

TEST(IniReader, AFileThatShowsMoreThanItsLimitsIsRefusedWhereItDoes)
{
    using Limits = ini::IniFileBase::Limits;
    Limits byName;
    byName.known = {{"A", 2}, {"B", 1}};
    byName.sections = 0;
    Limits counted;
    counted.sections = 2;
    counted.keys = 3;
    Limits both = counted;  // A and B known, two sections of three keys besides
    both.known = byName.known;
    struct Case {
        const char* name;
        Limits limits;
        std::string text;
        const char* refusal;  // null: read whole
        std::size_t held;      // sections and keys when it ended or stopped
    } const cases[] = {
        {"known sections at their caps", byName, "[A]\nx=\ny=\n[B]\nz=\n[A]\nx=again\n", nullptr, 5},
        {"a repeated key is no new key", byName, "[A]\nx=\nx=\nx=\ny=\n", nullptr, 3},
        {"a key past its section's cap", byName, "[A]\nx=\ny=\nz=\nw=\n",
         "第4行: 配置文件格式错误, 节'A'的键多于可有的2个", 3},
        {"an unknown section", byName, "[A]\nx=\n[C]\nx=\n[D]\n",
         "第3行: 配置文件格式错误, 节'C'不属于此文件", 2},
        {"sections past the count", counted, "[A]\n[B]\n[A]\n[C]\n[D]\n",
         "第4行: 配置文件格式错误, 节'C'超出此文件可有的2个节", 2},
        {"keys past the count, all sections together", counted, "[A]\na=\nb=\n[B]\nc=\nd=\ne=\n",
         "第6行: 配置文件格式错误, 节'B'使文件的键超过可有的3个", 5},
        {"known sections beside counted ones", both, "[A]\na=\nb=\n[C]\nc=\n[B]\nd=\n[D]\ne=\nf=\n", nullptr, 10},
        {"a counted section past the count beside known ones", both, "[A]\n[C]\n[B]\n[D]\n[E]\n",
         "第5行: 配置文件格式错误, 节'E'超出此文件可有的2个节", 4},
        {"a known section past its cap beside counted ones", both, "[C]\nx=\n[B]\nd=\ne=\n",
         "第5行: 配置文件格式错误, 节'B'的键多于可有的1个", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ini::IniFileBase file = parse("[KEEP]\nk=v\n");
        file.setLimits(c.limits);
        std::istringstream in(c.text);
        if (c.refusal) {
            try {
                file.decode(in);
                ADD_FAILURE() << "no error raised";
            } catch (const ini::ParseError& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
            EXPECT_EQ(flatten(file), (Flat{{"KEEP/", ""}, {"KEEP/k", "v"}})) << "the refused file replaced nothing";
        } else {
            EXPECT_NO_THROW(file.decode(in));
        }
        EXPECT_EQ(file.entriesHeld(), c.held);
    }
}

TEST(IniReader, AHostileFileCostsNoMoreThanItsLimits)
{
    // Ten times more distinct keys than the section may hold: the reader stops
    // at the first key past the cap instead of holding all of them.
    ini::IniFileBase file;
    ini::IniFileBase::Limits limits;
    limits.known = {{"USER", 1000}};
    file.setLimits(limits);
    std::string text = "[USER]\n";
    for (int i = 0; i < 10000; ++i) text += std::to_string(i) + "=\n";
    std::istringstream in(text);
    EXPECT_THROW(file.decode(in), ini::ParseError);
    EXPECT_EQ(file.entriesHeld(), 1001u);
    EXPECT_EQ(in.tellg(), std::streampos(text.find("\n1001=") + 1)) << "read on past the refused line";
}

TEST(IniConvert, IntTexts)
{
    struct Case {
        std::string text;
        bool ok;
        int value;
    };
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"3000", true, 3000},
        {"-17", true, -17},
        {"010", true, 10},  // decimal wins before octal
        {"0x20", true, 32},
        {"0X1f", true, 31},
        {"12ab", true, 4779},
        {"ff", true, 255},
        {"", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"0x7fffffff", true, 2147483647},
        {"12xy", false, 0},
        {"0x", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"2147483648", false, 0},    // past int: not silently cut
        {"0xffffffff", false, 0},
        {"99999999999999999999", false, 0},
        {std::string("1\0" "2", 3), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        int v = -999;
        if (c.ok) {
            ini::Convert<int>::decode(c.text, v);
            EXPECT_EQ(v, c.value);
        } else {
            try {
                ini::Convert<int>::decode(c.text, v);
                ADD_FAILURE() << "read as " << v;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "字段不是整数");
            }
        }
    }

    std::string text;
    for (const int v : {0, 42, -7, 2147483647, -2147483647 - 1}) {
        ini::Convert<int>::encode(v, text);
        int back = 0;
        ini::Convert<int>::decode(text, back);
        EXPECT_EQ(back, v) << text;
    }
    ini::Convert<int>::encode(-300, text);
    EXPECT_EQ(text, "-300");
}

TEST(IniConvert, FieldGetAndSet)
{
    ini::IniFileBase file;
    file["DEV"]["timeout"].set(3000);
    file["BASE"]["proto"].set(std::string("DHCPv4"));
    EXPECT_EQ(file["DEV"]["timeout"].value(), "3000");
    EXPECT_EQ(file["DEV"]["timeout"].get<int>(), 3000);
    EXPECT_EQ(file["BASE"]["proto"].get<std::string>(), "DHCPv4");
    file["DEV"]["timeout"].setValue("12xy");
    EXPECT_THROW(file["DEV"]["timeout"].get<int>(), std::invalid_argument);
}

TEST(IniFile, LookupDoesNotCreateButIndexingDoes)
{
    ini::IniFileBase file;
    EXPECT_EQ(file.find("BASE"), nullptr);
    EXPECT_FALSE(file.has("BASE"));
    EXPECT_TRUE(file.empty());
    ini::IniSectionBase& base = file["BASE"];
    EXPECT_TRUE(file.has("BASE"));
    EXPECT_EQ(base.find("proto"), nullptr);
    EXPECT_FALSE(base.has("proto"));
    base["proto"];
    EXPECT_TRUE(base.has("proto"));
    EXPECT_EQ(base.find("proto")->value(), "");
    EXPECT_TRUE(file.erase("BASE"));
    EXPECT_FALSE(file.has("BASE"));
    EXPECT_EQ(file.fieldSeparator(), '=');
    EXPECT_EQ(file.escapeChar(), '\\');
    EXPECT_EQ(file.commentPrefixes(), std::vector<std::string>{"#"});
}

TEST(IniWriter, SortedOrderEscapesAndRoundTrip)
{
    ini::IniFileBase file;
    // Inserted out of order on purpose.
    file["DEV"]["usloop"].set(2);
    file["DEV"]["couser_count"].set(1);
    file["DATA"]["UDP"].setValue("AAE=");
    file["DATA"]["Ethernet"].setValue("q80=");
    file["BASE"]["proto"].setValue("DHCPv4");
    file["BASE"]["packet_upper"].setValue("IPv4 & IPv6");
    file["BASE"]["packet_lower"].setValue("Etherent");
    file["Zeta"]["Ab"].setValue("upper before lower");
    file["Zeta"]["ab"].setValue("x");
    file["Zeta"]["hash"].setValue("a#b\\#c#");
    file["Zeta"]["#key"].setValue("\\");
    file["Zeta"]["bytes"].setValue(std::string("\xff\x00\x80 mid", 7));
    file["Zeta"]["empty"].setValue("");
    file["\xc3\xa9t\xc3\xa9"]["k"].setValue("\xe4\xb8\xad\xe6\x96\x87");

    const std::string text = write(file);
    const std::string expected = std::string(
                                     "[BASE]\n"
                                     "packet_lower=Etherent\n"
                                     "packet_upper=IPv4 & IPv6\n"
                                     "proto=DHCPv4\n"
                                     "[DATA]\n"
                                     "Ethernet=q80=\n"
                                     "UDP=AAE=\n"
                                     "[DEV]\n"
                                     "couser_count=1\n"
                                     "usloop=2\n"
                                     "[Zeta]\n"
                                     "\\#key=\\\n"
                                     "Ab=upper before lower\n"
                                     "ab=x\n"
                                     "bytes=") +
                                 std::string("\xff\x00\x80 mid", 7) +
                                 "\n"
                                 "empty=\n"
                                 "hash=a\\#b\\\\#c\\#\n"
                                 "[\xc3\xa9t\xc3\xa9]\n"
                                 "k=\xe4\xb8\xad\xe6\x96\x87\n";
    EXPECT_EQ(text, expected);

    const auto back = parse(text);
    EXPECT_EQ(flatten(back), flatten(file));
    EXPECT_TRUE(back == file);
    EXPECT_EQ(write(back), text);
}

TEST(IniWriter, RefusesWhatWouldNotReadBack)
{
    struct Case {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"line feed in a value", "A", "k", "one\n[B]\nx=1"},
        {"carriage return ending a value", "A", "k", "ab\r"},
        {"trailing blank in a value", "A", "k", "v "},
        {"leading tab in a value", "A", "k", "\tv"},
        {"separator in a key", "A", "a=b", "c"},
        {"line feed in a key", "A", "a\nb", "c"},
        {"blank at the end of a key", "A", "k ", "c"},
        {"key that would open a section", "A", "[k", "c"},
        {"] in a section name", "A]B", "k", "v"},
        {"line feed in a section name", "A\nB", "k", "v"},
        {"empty section name", "", "k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ini::IniFileBase file;
        file["Good"]["x"].setValue("1");
        file[c.section][c.key].setValue(c.value);
        std::ostringstream out;
        EXPECT_THROW(file.encode(out), std::invalid_argument);
        EXPECT_EQ(out.str(), "") << "a refused file writes nothing";
    }
}

TEST(IniFile, SaveAndLoad)
{
    TempDir dir;
    const std::string path = dir.path() + "/0_DHCPv4.ini";

    ini::IniFileBase file;
    file["DEV"]["timeout"].set(3000);
    file["DATA"]["IPv4"].setValue("AAECAw==");
    std::string error;
    ASSERT_TRUE(file.save(path, error)) << error;
    EXPECT_EQ(readAll(path), "[DATA]\nIPv4=AAECAw==\n[DEV]\ntimeout=3000\n");
    EXPECT_NE(access((path + ".part").c_str(), F_OK), 0) << "no temporary left behind";

    ini::IniFileBase back;
    ASSERT_TRUE(back.load(path, error)) << error;
    EXPECT_TRUE(back == file);

    // A refused save leaves the file on disk as it was.
    ini::IniFileBase bad;
    bad["DEV"]["timeout"].setValue("1\n2");
    error.clear();
    EXPECT_FALSE(bad.save(path, error));
    EXPECT_NE(error.find("含有换行"), std::string::npos) << error;
    EXPECT_EQ(readAll(path), "[DATA]\nIPv4=AAECAw==\n[DEV]\ntimeout=3000\n");

    // A folder that does not exist is reported.
    error.clear();
    EXPECT_FALSE(file.save(dir.path() + "/missing/x.ini", error));
    EXPECT_NE(error.find("建立临时文件"), std::string::npos) << error;

    // Loading a missing or malformed file fails with the reason and keeps the content.
    error.clear();
    EXPECT_FALSE(back.load(dir.path() + "/none.ini", error));
    EXPECT_NE(error.find("无法打开"), std::string::npos) << error;
    EXPECT_TRUE(back == file);

    const std::string broken = dir.path() + "/broken.ini";
    std::ofstream(broken) << "[DEV]\ntimeout\n";
    error.clear();
    EXPECT_FALSE(back.load(broken, error));
    EXPECT_EQ(error, broken + ": 第2行: 配置文件格式错误, 没有'='");
    EXPECT_TRUE(back == file);
}

TEST(IniFile, NonAsciiFolderPath)
{
    TempDir dir;
    const std::string folder = dir.path() + "/\xe7\xbd\x91\xe5\x8d\xa1 eth0";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ini::IniFileBase file;
    file["BASE"]["proto"].setValue("ARP");
    std::string error;
    ASSERT_TRUE(file.save(folder + "/1_ARP.ini", error)) << error;
    ini::IniFileBase back;
    ASSERT_TRUE(back.load(folder + "/1_ARP.ini", error)) << error;
    EXPECT_TRUE(back == file);
}

}  // namespace
