#include "wire/pcapfile.h"

#include <cstdint>

#include <pcap/pcap.h>
#include <unistd.h>

#include "utils/filltext.h"
#include "utils/utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wire {

namespace {

// Packets on the wire carry secrets (a PAP password): files are their owner's only.
constexpr unsigned kFileMode = 0600;

// What the operator reads when a capture file cannot be read or written.
namespace text {
const char kCannotRead[] = "无法读取";
const char kCannotWrite[] = "无法写入";
const char kCannotReplace[] = "无法替换";
const char kUnknown[] = "未知错误";
const char kNoStream[] = ": 没有数据流";
const char kNoFile[] = "没有打开的文件";
const char kDamagedAfter[] = ": 第%s个包之后文件已损坏: ";
const char kReadFailed[] = "读取失败";
const char kNoHandle[] = ": 没有链路类型%s的pcap句柄";
const char kTimeOutside[] = ": 时间戳%s秒超出pcap文件可保存的范围";
}  // namespace text

// libpcap's file errors usually start with the path already.
std::string fileError(const char* what, const std::string& path, const std::string& why)
{
    if (why.compare(0, path.size(), path) == 0)
        return std::string(what) + why;
    return std::string(what) + path + ": " + (why.empty() ? text::kUnknown : why);
}

}  // namespace

// ---- reader ----------------------------------------------------------------

PcapFileReader::~PcapFileReader() { close(); }

bool PcapFileReader::open(const std::string& path)
{
    close();
    error_.clear();
    path_ = path;
    index_ = 0;
    char err[PCAP_ERRBUF_SIZE] = {0};
    handle_ = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_NANO, err);
    if (!handle_) {
        error_ = fileError(text::kCannotRead, path, err);
        return false;
    }
    return true;
}

bool PcapFileReader::open(FILE* stream, const std::string& label)
{
    close();
    error_.clear();
    path_ = label;
    index_ = 0;
    if (!stream) {
        error_ = text::kCannotRead + label + text::kNoStream;
        return false;
    }
    char err[PCAP_ERRBUF_SIZE] = {0};
    handle_ = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_NANO, err);
    if (!handle_) {
        fclose(stream);  // libpcap leaves it open on failure
        error_ = fileError(text::kCannotRead, label, err);
        return false;
    }
    return true;
}

void PcapFileReader::close()
{
    if (handle_) {
        pcap_close(handle_);
        handle_ = nullptr;
    }
}

bool PcapFileReader::next(RawPacket& packet)
{
    if (!handle_) {
        if (error_.empty())
            error_ = text::kNoFile;
        return false;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int rc = pcap_next_ex(handle_, &header, &bytes);
    if (rc == 1) {
        // Nanoseconds (opened with nano precision). A file may carry a sub-second
        // field beyond one second: carry it over rather than hand out a bad time.
        timespec ts{};
        long sub = header->ts.tv_usec < 0 ? 0 : header->ts.tv_usec;
        // Classic pcap holds unsigned 32-bit seconds, which libpcap hands over signed:
        // a time from 2038 on (as we write it) would come back before 1970.
        long long sec = header->ts.tv_sec;
        if (sec < 0 && sec >= INT32_MIN)
            sec += 0x100000000LL;
        ts.tv_sec = sec + sub / 1000000000L;
        ts.tv_nsec = sub % 1000000000L;
        packet = RawPacket(bytes, header->caplen, ts, pcap_datalink(handle_));
        packet.setFrameLength(header->len);
        ++index_;
        return true;
    }
    if (rc == PCAP_ERROR_BREAK)  // end of file
        return false;
    const std::string why = pcap_geterr(handle_);
    error_ = path_ + utils::fillText(text::kDamagedAfter, {std::to_string(index_)}) + (why.empty() ? text::kReadFailed : why);
    return false;
}

int PcapFileReader::linkType() const { return handle_ ? pcap_datalink(handle_) : -1; }

bool readPcapFile(const std::string& path, std::vector<RawPacket>& out, std::string* error)
{
    PcapFileReader reader;
    if (!reader.open(path)) {
        if (error)
            *error = reader.error();
        return false;
    }
    RawPacket packet;
    while (reader.next(packet))
        out.push_back(std::move(packet));
    if (error)
        *error = reader.error();
    return reader.error().empty();
}

// ---- writer ----------------------------------------------------------------

PcapFileWriter::~PcapFileWriter() { close(); }

bool PcapFileWriter::open(const std::string& path, Mode mode, int linkType)
{
    close();
    error_.clear();
    failed_ = false;
    written_ = 0;
    path_ = path;
    dead_ = pcap_open_dead_with_tstamp_precision(linkType, kSnapLength, PCAP_TSTAMP_PRECISION_MICRO);
    if (!dead_) {
        error_ = text::kCannotWrite + path + utils::fillText(text::kNoHandle, {std::to_string(linkType)});
        return false;
    }
    // Neither mode follows a link planted at the path: a new file is written
    // under an exclusive temporary name and renamed over the path on close; an
    // appended file is opened without following links and reached through its
    // descriptor.
    if (mode == Mode::Append) {
        const int fd = utils::openForWrite(path, true, kFileMode);
        if (fd < 0) {
            error_ = fileError(text::kCannotWrite, path, std::strerror(errno));
            pcap_close(dead_);
            dead_ = nullptr;
            return false;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        dumper_ = pcap_dump_open_append(dead_, self.c_str());
        ::close(fd);
    } else {
        const int fd = utils::createTempBeside(path, tmp_, kFileMode);
        std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (!f) {
            error_ = fileError(text::kCannotWrite, path, std::strerror(errno));
            if (fd >= 0) {
                ::close(fd);
                ::unlink(tmp_.c_str());
            }
            tmp_.clear();
            pcap_close(dead_);
            dead_ = nullptr;
            return false;
        }
        dumper_ = pcap_dump_fopen(dead_, f);
        if (!dumper_) {
            std::fclose(f);
            ::unlink(tmp_.c_str());
            tmp_.clear();
        }
    }
    if (!dumper_) {
        error_ = fileError(text::kCannotWrite, path, pcap_geterr(dead_));
        pcap_close(dead_);
        dead_ = nullptr;
        return false;
    }
    return checkStream();
}

bool PcapFileWriter::checkStream()
{
    FILE* f = pcap_dump_file(dumper_);
    if (f && ferror(f)) {
        failed_ = true;
        if (error_.empty())
            error_ = text::kCannotWrite + path_ + ": " + std::strerror(errno ? errno : EIO);
    }
    return !failed_;
}

bool PcapFileWriter::write(const RawPacket& packet)
{
    if (!dumper_) {
        if (error_.empty())
            error_ = text::kNoFile;
        return false;
    }
    timespec ts = packet.timestamp();
    // Classic pcap holds unsigned 32-bit seconds: refuse rather than store a wrong time.
    if (ts.tv_sec < 0 || static_cast<uint64_t>(ts.tv_sec) > UINT32_MAX) {
        error_ = text::kCannotWrite + path_ + utils::fillText(text::kTimeOutside, {std::to_string(ts.tv_sec)});
        return false;
    }
    if (ts.tv_nsec < 0 || ts.tv_nsec >= 1000000000L)
        ts.tv_nsec = 0;
    pcap_pkthdr header{};
    header.ts.tv_sec = ts.tv_sec;
    header.ts.tv_usec = ts.tv_nsec / 1000;
    size_t caplen = packet.size() > static_cast<size_t>(kSnapLength) ? kSnapLength : packet.size();
    size_t len = packet.frameLength() < caplen ? caplen : packet.frameLength();
    if (len > UINT32_MAX)
        len = UINT32_MAX;
    header.caplen = static_cast<bpf_u_int32>(caplen);
    header.len = static_cast<bpf_u_int32>(len);
    errno = 0;
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, packet.data());
    if (!checkStream())
        return false;
    ++written_;
    return true;
}

bool PcapFileWriter::flush()
{
    if (!dumper_)
        return false;
    errno = 0;
    if (pcap_dump_flush(dumper_) != 0) {
        failed_ = true;
        if (error_.empty())
            error_ = text::kCannotWrite + path_ + ": " + std::strerror(errno ? errno : EIO);
    }
    return checkStream();
}

bool PcapFileWriter::close()
{
    if (!dumper_)
        return !failed_;
    flush();
    FILE* f = pcap_dump_file(dumper_);
    // pcap_dump_close does not report the final write; check it ourselves.
    bool ok = !failed_;
    if (f) {
        errno = 0;
        if (fflush(f) != 0 || ferror(f)) {
            ok = false;
            if (error_.empty())
                error_ = text::kCannotWrite + path_ + ": " + std::strerror(errno ? errno : EIO);
        }
    }
    if (f && !tmp_.empty() && ok && ::fsync(fileno(f)) != 0) {
        ok = false;
        if (error_.empty())
            error_ = text::kCannotWrite + path_ + ": " + std::strerror(errno);
    }
    pcap_dump_close(dumper_);
    dumper_ = nullptr;
    pcap_close(dead_);
    dead_ = nullptr;
    if (!tmp_.empty()) {
        // Complete: it replaces the old file; otherwise the old file stays.
        if (ok && std::rename(tmp_.c_str(), path_.c_str()) != 0) {
            ok = false;
            if (error_.empty())
                error_ = text::kCannotReplace + path_ + ": " + std::strerror(errno);
        }
        if (!ok)
            ::unlink(tmp_.c_str());
        tmp_.clear();
    }
    failed_ = !ok;
    return ok;
}

bool writePcapFile(const std::string& path, const std::vector<RawPacket>& packets,
                   PcapFileWriter::Mode mode, std::string* error)
{
    PcapFileWriter writer;
    bool ok = writer.open(path, mode);
    for (size_t i = 0; ok && i < packets.size(); ++i)
        ok = writer.write(packets[i]);
    bool closed = writer.close();
    if (error)
        *error = writer.error();
    return ok && closed;
}

}  // namespace wire
