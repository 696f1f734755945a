#include "engine/msgrecordmanager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/log.h"
#include "wire/pcapfile.h"
#include "wire/rawpacket.h"
#include "utils/utils.h"

namespace {

utils::Logger logger("MsgRecord");

const char kDataDir[] = ".data";

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Rows and the capture file hold what was on the wire, passwords of PAP included.
constexpr unsigned kFileMode = 0600;
constexpr unsigned kFolderMode = 0700;
const char kCaptureName[] = "out.pcap";
// The stdio buffer of a page file being written (a page is 128 rows of a few KB each).
constexpr std::size_t kWriteBuffer = 64 * 1024;

std::string pageName(int page)
{
    return std::to_string(page) + ".qvr";
}

// A page file in the held folder, opened without following a link planted in its place.
std::FILE* openPage(int folder, int page, bool append)
{
    const int fd = utils::openForWriteAt(folder, pageName(page), append, kFileMode);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

MsgRecordManager::MsgRecordManager() : rows_(kPageRows) {}

MsgRecordManager::~MsgRecordManager() = default;

bool MsgRecordManager::isSafePortName(const std::string& port)
{
    if (port.empty() || port == "." || port == ".." || port.size() > 255) {
        return false;
    }
    for (const char c : port) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string MsgRecordManager::folder(const std::string& port)
{
    return std::string(kDataDir) + "/" + port;
}

std::string MsgRecordManager::pcapFile(const std::string& port)
{
    return folder(port) + "/out.pcap";
}

std::string MsgRecordManager::pageFile(const std::string& port, int page)
{
    return folder(port) + "/" + std::to_string(page) + ".qvr";
}

void MsgRecordManager::failLocked(const std::string& reason)
{
    lastError_ = reason;
    LOG_ERROR(logger) << reason;
}

std::string MsgRecordManager::lastError()
{
    AutoLock hold(lock_);
    return lastError_;
}

void MsgRecordManager::dropRows()
{
    for (auto& row : rows_) {
        row.bytes.reset();
    }
}

void MsgRecordManager::resetLocked()
{
    dropRows();
    page_ = 0;
    count_ = 0;
    written_.clear();
}

bool MsgRecordManager::setPort(const std::string& port)
{
    if (!isSafePortName(port)) {
        AutoLock hold(lock_);
        failLocked("拒绝抓包存储目录名'" + port + "': 不是单个安全的目录名");
        return false;
    }
    AutoLock hold(lock_);
    port_ = port;
    // The folder is emptied below, so rows counted before belong to nothing any more.
    resetLocked();
    folder_.close();
    lastError_.clear();
    const std::string path = folder(port_);
    // Each folder is opened once and only used through its descriptor, and must be our
    // own: a planted link or a folder another user can rename things in would have
    // the store delete and write wherever that user likes.
    std::string why;
    utils::OwnDir data;
    if (!data.open(AT_FDCWD, kDataDir, kFolderMode, kDataDir, why)) {
        failLocked(std::string("无法使用抓包存储目录 ") + kDataDir + ": " + why);
        port_.clear();
        return false;
    }
    if (!utils::removeAt(data.fd(), port_, path))
        LOG_DEBUG(logger) << "无法删除目录" << path << ": " << std::strerror(errno);
    LOG_DEBUG(logger) << "建立目录" << path;
    if (!folder_.open(data.fd(), port_, kFolderMode, path, why)) {
        port_.clear();
        failLocked("无法使用抓包存储目录 " + path + ": " + why);
        return false;
    }
    return true;
}

std::string MsgRecordManager::heldPcapFile() const
{
    return isBound() ? folder_.path(kCaptureName) : std::string();
}

bool MsgRecordManager::makeCaptureFile()
{
    AutoLock hold(lock_);
    if (!isBound()) {
        failLocked("未绑定端口: 无法建立抓包文件");
        return false;
    }
    const std::string path = pcapFile(port_);
    // A new file of its own, not whatever was at the name.
    if (!utils::removeAt(folder_.fd(), kCaptureName, path)) {
        failLocked("无法删除抓包文件 " + path + ": " + std::strerror(errno));
        return false;
    }
    const int fd = ::openat(folder_.fd(), kCaptureName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kFileMode);
    if (fd < 0 || ::fchmod(fd, kFileMode) != 0) {
        failLocked("无法创建抓包文件 " + path + ": " + std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

int MsgRecordManager::count()
{
    AutoLock hold(lock_);
    return count_;
}

MsgRecordManager::RowBlock MsgRecordManager::makeBlock(const MsgRecord& record,
                                                       const char* detail, std::size_t length)
{
    RowBlock block;
    block.bytes.reset(new unsigned char[kRowHead + length + 1]);
    MsgRecord* rec = new (block.bytes.get()) MsgRecord(record);
    rec->detailLength = static_cast<int32_t>(length);
    rec->terminateTexts();
    if (length > 0) {
        std::memcpy(block.bytes.get() + kRowHead, detail, length);
    }
    block.bytes[kRowHead + length] = 0;
    return block;
}

bool MsgRecordManager::writeRowsLocked(int index, const std::vector<MsgRow>& rows, std::size_t first,
                                       std::size_t last)
{
    if (!isBound() || first >= last) {
        return false;
    }
    const int page = index / kPageRows;
    const int pos = index % kPageRows;
    if (static_cast<int>(written_.size()) <= page) {
        written_.resize(page + 1, 0);
    }
    if (written_[page] != pos) {
        // An earlier row of this page is missing: writing these would put them in
        // that row's place.
        return false;
    }
    const std::string path = pageFile(port_, page);
    FilePtr file(openPage(folder_.fd(), page, pos != 0));
    if (!file) {
        failLocked("无法打开分页文件" + path + ": " + std::strerror(errno));
        return false;
    }
    // A few large writes for the page's rows instead of one every 4 KB.
    std::setvbuf(file.get(), nullptr, _IOFBF, kWriteBuffer);
    bool wrote = true;
    for (std::size_t k = first; k < last && wrote; ++k) {
        // The stored image: the record as a block holds it, then the detail and a zero.
        MsgRecord head(rows[k].record);
        head.detailLength = static_cast<int32_t>(rows[k].detail.size());
        head.terminateTexts();
        wrote = std::fwrite(&head, 1, kRowHead, file.get()) == kRowHead &&
                std::fwrite(rows[k].detail.data(), 1, rows[k].detail.size(), file.get()) == rows[k].detail.size() &&
                std::fputc(0, file.get()) == 0;
    }
    const bool closed = std::fclose(file.release()) == 0;
    if (!wrote || !closed) {
        // Which of them reached the disk is unknown: none is read back.
        failLocked("无法把第" + std::to_string(index) + "至" +
                   std::to_string(index + static_cast<int>(last - first) - 1) + "行写入分页文件" + path + ": " +
                   std::strerror(errno));
        return false;
    }
    written_[page] += static_cast<int>(last - first);
    return true;
}

bool MsgRecordManager::append(const MsgRecord& record, const std::string& detail)
{
    return append(std::vector<MsgRow>{MsgRow{record, detail}}) == 1;
}

int MsgRecordManager::append(const std::vector<MsgRow>& rows)
{
    AutoLock hold(lock_);
    int written = 0;
    std::size_t next = 0;
    while (next < rows.size()) {
        next = appendPageLocked(rows, next, written);
    }
    return written;
}

std::size_t MsgRecordManager::appendPageLocked(const std::vector<MsgRow>& rows, std::size_t first,
                                               int& written)
{
    constexpr std::size_t kLongest = static_cast<std::size_t>(INT32_MAX) - kRowHead - 1;
    if (count_ == INT_MAX) {
        failLocked("抓包存储已满");
        return rows.size();
    }
    if (rows[first].detail.size() > kLongest) {
        failLocked("第" + std::to_string(count_) + "行的解码文本太长, 无法存储");
        ++count_;
        return first + 1;
    }
    const int index = count_;
    // Up to the page's end, the store's last row, or a row too long to store.
    const std::size_t room = std::min(static_cast<std::size_t>(kPageRows - index % kPageRows),
                                      static_cast<std::size_t>(INT_MAX - index));
    std::size_t last = first;
    while (last < rows.size() && last - first < room && rows[last].detail.size() <= kLongest) {
        ++last;
    }
    if (writeRowsLocked(index, rows, first, last)) {
        written += static_cast<int>(last - first);
    }
    // Only the held page keeps its rows in memory.
    for (std::size_t k = first; k < last; ++k) {
        if (count_ / kPageRows == page_) {
            rows_[count_ % kPageRows] = makeBlock(rows[k].record, rows[k].detail.data(), rows[k].detail.size());
        }
        ++count_;
    }
    return last;
}

bool MsgRecordManager::loadPageLocked(int page)
{
    const std::string path = pageFile(port_, page);
    const int fd = isBound() ? ::openat(folder_.fd(), pageName(page).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
    FilePtr file(fd < 0 ? nullptr : ::fdopen(fd, "rb"));
    if (!file) {
        const int err = isBound() ? errno : ENOENT;
        if (fd >= 0) ::close(fd);
        // The held rows stay with the page they belong to.
        failLocked("无法打开分页文件" + path + ": " + std::strerror(err));
        return false;
    }
    struct stat st;
    if (::fstat(fileno(file.get()), &st) != 0) {
        failLocked("无法读取分页文件" + path + ": " + std::strerror(errno));
        return false;
    }
    dropRows();
    page_ = page;

    const long long onPage = static_cast<long long>(count_) - static_cast<long long>(page) * kPageRows;
    int expected = static_cast<int>(onPage < kPageRows ? onPage : kPageRows);
    if (page < static_cast<int>(written_.size()) && written_[page] < expected) {
        expected = written_[page];
    } else if (page >= static_cast<int>(written_.size())) {
        expected = 0;
    }

    const long long size = st.st_size;
    long long offset = 0;
    for (int k = 0; k < expected; ++k) {
        const std::string where = "分页文件" + path + "第" + std::to_string(k) + "行(偏移" +
                                  std::to_string(offset) + ")";
        const long long left = size - offset;
        if (left < static_cast<long long>(kRowHead) + 1) {
            failLocked(where + ": 被截断, 只剩" + std::to_string(left) + "字节");
            break;
        }
        MsgRecord head;
        if (std::fread(&head, 1, kRowHead, file.get()) != kRowHead) {
            failLocked(where + ": 读取不完整");
            break;
        }
        const long long length = head.detailLength;
        if (length < 0 || length > left - static_cast<long long>(kRowHead) - 1) {
            failLocked(where + ": 详细信息长度" + std::to_string(length) + "超出剩余的" +
                       std::to_string(left) + "字节");
            break;
        }
        RowBlock block;
        block.bytes.reset(new unsigned char[kRowHead + length + 1]);
        new (block.bytes.get()) MsgRecord(head);
        const std::size_t tail = static_cast<std::size_t>(length) + 1;
        if (std::fread(block.bytes.get() + kRowHead, 1, tail, file.get()) != tail) {
            failLocked(where + ": 读取不完整");
            break;
        }
        if (block.bytes[kRowHead + length] != 0) {
            failLocked(where + ": 行后没有结尾的零字节");
            break;
        }
        block.record()->terminateTexts();
        rows_[k] = std::move(block);
        offset += static_cast<long long>(kRowHead) + length + 1;
    }
    return true;
}

MsgRecord* MsgRecordManager::atLocked(int i)
{
    if (i < 0 || i >= count_) {
        return nullptr;
    }
    const int page = i / kPageRows;
    if (page != page_ && !loadPageLocked(page)) {
        return nullptr;
    }
    const RowBlock& row = rows_[i % kPageRows];
    return row.bytes ? row.record() : nullptr;
}

MsgRecord* MsgRecordManager::at(int i)
{
    AutoLock hold(lock_);
    return atLocked(i);
}

bool MsgRecordManager::read(int i, MsgRecord& record, std::string& detail)
{
    AutoLock hold(lock_);
    const MsgRecord* row = atLocked(i);
    if (row == nullptr) {
        return false;
    }
    record = *row;
    const char* text = reinterpret_cast<const char*>(row) + kRowHead;
    detail.assign(text, static_cast<std::size_t>(row->detailLength));
    return true;
}

bool MsgRecordManager::clear()
{
    AutoLock hold(lock_);
    resetLocked();
    if (!isBound()) {
        return true;
    }
    const std::string path = folder(port_);
    if (!utils::emptyDirAt(folder_.fd(), path)) {
        failLocked("无法清空抓包存储目录" + path);
        return false;
    }
    return true;
}

bool MsgRecordManager::savePacket(const wire::RawPacket* packet)
{
    AutoLock hold(lock_);
    if (!isBound()) {
        failLocked("未绑定端口: 无法写抓包文件");
        return false;
    }
    const std::string path = pcapFile(port_);
    wire::PcapFileWriter writer;
    const auto mode = packet ? wire::PcapFileWriter::Mode::Append : wire::PcapFileWriter::Mode::Truncate;
    bool ok = writer.open(heldPcapFile(), mode, wire::LINKTYPE_ETHERNET);
    if (ok && packet != nullptr) {
        ok = writer.write(*packet);
    }
    ok = writer.close() && ok;
    if (!ok) {
        failLocked("无法写抓包文件" + path + ": " + writer.error());
    }
    return ok;
}

bool MsgRecordManager::writeSectionAt(int page)
{
    AutoLock hold(lock_);
    if (!isBound() || page != page_ || page < 0) {
        return false;
    }
    const long long onPage = static_cast<long long>(count_) - static_cast<long long>(page) * kPageRows;
    const int rows = static_cast<int>(onPage < 0 ? 0 : (onPage < kPageRows ? onPage : kPageRows));
    for (int k = 0; k < rows; ++k) {
        if (!rows_[k].bytes) {
            return false;
        }
    }
    const std::string path = pageFile(port_, page);
    FilePtr file(openPage(folder_.fd(), page, false));
    if (!file) {
        failLocked("无法打开分页文件" + path + ": " + std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (int k = 0; k < rows && ok; ++k) {
        const std::size_t size = kRowHead + rows_[k].record()->detailLength + 1;
        ok = std::fwrite(rows_[k].bytes.get(), 1, size, file.get()) == size;
    }
    ok = std::fclose(file.release()) == 0 && ok;
    if (static_cast<int>(written_.size()) <= page) {
        written_.resize(page + 1, 0);
    }
    written_[page] = ok ? rows : 0;
    if (!ok) {
        failLocked("无法写分页文件" + path + ": " + std::strerror(errno));
    }
    return ok;
}

void MsgRecordManager::clearList()
{
    AutoLock hold(lock_);
    dropRows();
}
