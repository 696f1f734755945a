// pcap/pcapng files: what we write comes back byte for byte with its time stamp,
// appending keeps what is there, and bad files give an error that says why.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/labprocess.h"
#include "wire/pcapfile.h"

using namespace std::chrono_literals;
using wire::PcapFileReader;
using wire::PcapFileWriter;
using wire::RawPacket;

namespace {

RawPacket frame(size_t size, uint8_t seed, long sec, long nsec)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return RawPacket(std::move(bytes), timespec{sec, nsec});
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

void expectSame(const RawPacket& want, const RawPacket& got)
{
    EXPECT_EQ(want.bytes(), got.bytes());
    EXPECT_EQ(want.timestamp().tv_sec, got.timestamp().tv_sec);
    EXPECT_EQ(want.timestamp().tv_nsec, got.timestamp().tv_nsec);
    EXPECT_EQ(want.frameLength(), got.frameLength());
    EXPECT_EQ(wire::LINKTYPE_ETHERNET, got.linkType());
}

class PcapFileTest : public ::testing::Test {
protected:
    lab::TempDir dir;
};

TEST_F(PcapFileTest, WriteThenReadKeepsBytesTimesFrom2038OnAndFrameLength)
{
    std::vector<RawPacket> packets = {frame(60, 1, 1700000000, 123456000), frame(1, 9, 1700000001, 0),
                                      frame(9000, 3, 1700000002, 999999000)};
    packets[1].setFrameLength(1514);  // a cut capture keeps its length on the wire
    // Seconds from 2038 on: the file's field is unsigned 32-bit, libpcap reads it signed.
    for (long sec : {0x7fffffffL, 0x80000000L, 0xfffffff0L, 0xffffffffL})
        packets.push_back(frame(60, 2, sec, 250000000));
    std::string path = dir.file("a.pcap");
    std::string error;
    ASSERT_TRUE(wire::writePcapFile(path, packets, PcapFileWriter::Mode::Truncate, &error)) << error;

    std::vector<RawPacket> back;
    ASSERT_TRUE(wire::readPcapFile(path, back, &error)) << error;
    ASSERT_EQ(packets.size(), back.size());
    for (size_t i = 0; i < packets.size(); ++i)
        expectSame(packets[i], back[i]);

    // Classic little-endian microsecond pcap, as every tool reads it.
    std::string raw = slurp(path);
    ASSERT_GE(raw.size(), 24u);
    EXPECT_EQ(std::string("\xd4\xc3\xb2\xa1", 4), raw.substr(0, 4));
}

TEST_F(PcapFileTest, TimeStampsAreStoredInMicroseconds)
{
    std::string path = dir.file("t.pcap");
    ASSERT_TRUE(wire::writePcapFile(path, {frame(60, 0, 5, 123456789)}));
    std::vector<RawPacket> back;
    ASSERT_TRUE(wire::readPcapFile(path, back));
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(5, back[0].timestamp().tv_sec);
    EXPECT_EQ(123456000, back[0].timestamp().tv_nsec);
}

TEST_F(PcapFileTest, AppendAddsAfterExistingPacketsAndTruncateReplaces)
{
    std::string path = dir.file("user.pcap");
    // Append to a file that does not exist yet creates it.
    ASSERT_TRUE(wire::writePcapFile(path, {frame(60, 1, 10, 0)}, PcapFileWriter::Mode::Append));
    ASSERT_TRUE(wire::writePcapFile(path, {frame(64, 2, 11, 0), frame(70, 3, 12, 0)},
                                    PcapFileWriter::Mode::Append));
    std::vector<RawPacket> back;
    ASSERT_TRUE(wire::readPcapFile(path, back));
    ASSERT_EQ(3u, back.size());
    expectSame(frame(60, 1, 10, 0), back[0]);
    expectSame(frame(64, 2, 11, 0), back[1]);
    expectSame(frame(70, 3, 12, 0), back[2]);

    // One packet at a time, as a capture file grows.
    PcapFileWriter w;
    ASSERT_TRUE(w.open(path, PcapFileWriter::Mode::Append)) << w.error();
    ASSERT_TRUE(w.write(frame(80, 4, 13, 0)));
    ASSERT_TRUE(w.close()) << w.error();
    back.clear();
    ASSERT_TRUE(wire::readPcapFile(path, back));
    ASSERT_EQ(4u, back.size());
    expectSame(frame(80, 4, 13, 0), back[3]);

    // Truncate with nothing leaves a valid empty file.
    ASSERT_TRUE(wire::writePcapFile(path, {}, PcapFileWriter::Mode::Truncate));
    back.clear();
    std::string error;
    EXPECT_TRUE(wire::readPcapFile(path, back, &error)) << error;
    EXPECT_TRUE(back.empty());
}

TEST_F(PcapFileTest, UnreadableFilesGiveAnErrorNamingTheFile)
{
    spit(dir.file("text.pcap"), "this is not a capture file at all\n");
    spit(dir.file("empty.pcap"), "");
    spit(dir.file("short.pcap"), std::string("\xd4\xc3\xb2\xa1\x02\x00", 6));
    const char* names[] = {"missing.pcap", "text.pcap", "empty.pcap", "short.pcap"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        PcapFileReader r;
        EXPECT_FALSE(r.open(path));
        EXPECT_FALSE(r.isOpen());
        EXPECT_NE(std::string::npos, r.error().find(path)) << r.error();
        std::vector<RawPacket> out;
        std::string error;
        EXPECT_FALSE(wire::readPcapFile(path, out, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(PcapFileTest, ReadsFromAStreamAndNamesItInErrors)
{
    std::string path = dir.file("s.pcap");
    ASSERT_TRUE(wire::writePcapFile(path, {frame(60, 7, 3, 4000)}));
    std::string raw = slurp(path);
    PcapFileReader r;
    ASSERT_TRUE(r.open(fmemopen(&raw[0], raw.size(), "rb"), "memory")) << r.error();
    RawPacket p;
    ASSERT_TRUE(r.next(p));
    expectSame(frame(60, 7, 3, 4000), p);
    EXPECT_FALSE(r.next(p));
    EXPECT_TRUE(r.error().empty());

    std::string junk = "not a capture";
    PcapFileReader bad;
    EXPECT_FALSE(bad.open(fmemopen(&junk[0], junk.size(), "rb"), "memory"));
    EXPECT_EQ(0u, bad.error().find("无法读取memory")) << bad.error();
    EXPECT_FALSE(bad.open(nullptr, "nothing"));
}

TEST_F(PcapFileTest, OversizedSubSecondFieldIsCarriedIntoSeconds)
{
    // A microsecond file whose packet says 1 s + 2,500,000 us.
    std::string file("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8);
    file += std::string(8, '\0');
    file += std::string("\x00\x00\x04\x00\x01\x00\x00\x00", 8);  // snaplen, Ethernet
    file += std::string("\x01\x00\x00\x00\xa0\x25\x26\x00", 8);  // 1 s, 2500000 us
    file += std::string("\x0e\x00\x00\x00\x0e\x00\x00\x00", 8);
    file += std::string(14, '\x11');
    std::string path = dir.file("odd.pcap");
    spit(path, file);
    std::vector<RawPacket> back;
    std::string error;
    ASSERT_TRUE(wire::readPcapFile(path, back, &error)) << error;
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(3, back[0].timestamp().tv_sec);
    EXPECT_EQ(500000000, back[0].timestamp().tv_nsec);
}

TEST_F(PcapFileTest, DamagedTailKeepsThePacketsBeforeIt)
{
    std::string path = dir.file("cut.pcap");
    ASSERT_TRUE(wire::writePcapFile(path, {frame(60, 1, 1, 0), frame(60, 2, 2, 0), frame(60, 3, 3, 0)}));
    std::string raw = slurp(path);
    spit(path, raw.substr(0, raw.size() - 20));  // the third packet loses its end

    std::vector<RawPacket> out;
    std::string error;
    EXPECT_FALSE(wire::readPcapFile(path, out, &error));
    ASSERT_EQ(2u, out.size());
    expectSame(frame(60, 2, 2, 0), out[1]);
    EXPECT_NE(std::string::npos, error.find("第2个包之后")) << error;
}

TEST_F(PcapFileTest, WriteFailuresAreReported)
{
    std::string error;
    EXPECT_FALSE(wire::writePcapFile(dir.file("no/such/folder/x.pcap"), {frame(60, 1, 1, 0)},
                                     PcapFileWriter::Mode::Truncate, &error));
    EXPECT_NE(std::string::npos, error.find("no/such/folder")) << error;

    // A full disk: the bytes sit in a buffer until the close, which must say so.
    if (std::filesystem::exists("/dev/full")) {
        PcapFileWriter w;
        bool ok = w.open("/dev/full");
        for (int i = 0; ok && i < 10; ++i)
            ok = w.write(frame(1000, 1, 1, 0));
        EXPECT_FALSE(w.close() && ok);
        EXPECT_FALSE(w.error().empty());
    }

    // A time the format cannot hold is refused, not stored wrapped.
    PcapFileWriter w;
    ASSERT_TRUE(w.open(dir.file("late.pcap")));
    EXPECT_FALSE(w.write(frame(60, 1, 0x100000000LL, 0)));
    EXPECT_NE(std::string::npos, w.error().find("时间戳")) << w.error();
    EXPECT_FALSE(w.write(frame(60, 1, -1, 0)));
    EXPECT_TRUE(w.write(frame(60, 1, 0xffffffffLL, 0)));
    EXPECT_EQ(1u, w.written());
    w.close();

    PcapFileWriter closed;
    EXPECT_FALSE(closed.write(frame(60, 1, 1, 0)));
    EXPECT_FALSE(closed.error().empty());
}

TEST_F(PcapFileTest, AppendNeverDamagesAFileItCannotExtend)
{
    // Not a pcap file: left exactly as it was.
    std::string text = dir.file("notes.pcap");
    spit(text, "keep me: these are someone's notes\n");
    PcapFileWriter w;
    EXPECT_FALSE(w.open(text, PcapFileWriter::Mode::Append));
    EXPECT_NE(std::string::npos, w.error().find(text)) << w.error();
    EXPECT_EQ("keep me: these are someone's notes\n", slurp(text));

    // A pcap of another link type (Linux cooked): refused, file unchanged.
    std::string other = dir.file("raw.pcap");
    PcapFileWriter rawIp;
    ASSERT_TRUE(rawIp.open(other, PcapFileWriter::Mode::Truncate, 113));
    ASSERT_TRUE(rawIp.write(frame(40, 5, 1, 0)));
    ASSERT_TRUE(rawIp.close());
    std::string before = slurp(other);
    PcapFileWriter eth;
    EXPECT_FALSE(eth.open(other, PcapFileWriter::Mode::Append));
    EXPECT_FALSE(eth.error().empty());
    EXPECT_EQ(before, slurp(other));
}

TEST_F(PcapFileTest, ReadsPcapngWrittenByWiresharkTools)
{
    std::vector<RawPacket> packets = {frame(60, 1, 1700000000, 250000000), frame(342, 2, 1700000003, 1000)};
    std::string pcap = dir.file("in.pcap"), ng = dir.file("out.pcapng");
    ASSERT_TRUE(wire::writePcapFile(pcap, packets));
    lab::RunResult r = lab::run({"editcap", "-F", "pcapng", pcap, ng}, 60s);
    if (!r.started)
        GTEST_SKIP() << "editcap (wireshark-common) is not installed: " << r.error;
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_EQ(std::string("\x0a\x0d\x0d\x0a", 4), slurp(ng).substr(0, 4)) << "editcap did not write pcapng";

    PcapFileReader reader;
    ASSERT_TRUE(reader.open(ng)) << reader.error();
    EXPECT_EQ(wire::LINKTYPE_ETHERNET, reader.linkType());
    std::vector<RawPacket> back;
    RawPacket p;
    while (reader.next(p))
        back.push_back(p);
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    ASSERT_EQ(packets.size(), back.size());
    for (size_t i = 0; i < packets.size(); ++i)
        expectSame(packets[i], back[i]);
}

}  // namespace
