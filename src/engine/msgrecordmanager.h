#pragma once
// The paged store of one port's capture rows. Rows live on disk in page files of 128
// rows under ".data/<port>/<page>.qvr"; only one page is held in memory. Each stored
// row is the 416-byte MsgRecord image (detail length at offset 412), the detail text
// and one zero byte. The port's capture file "out.pcap" sits in the same folder.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/msgrecord.h"
#include "utils/lock.h"
#include "utils/utils.h"

namespace wire {
class RawPacket;
}

class MsgRecordManager {
public:
    static constexpr int kPageRows = 128;
    static constexpr std::size_t kRowHead = sizeof(MsgRecord);

    MsgRecordManager();
    ~MsgRecordManager();
    MsgRecordManager(const MsgRecordManager&) = delete;
    MsgRecordManager& operator=(const MsgRecordManager&) = delete;

    // Binds the store to a port: removes ".data/<port>" with everything in it and
    // creates it again empty; the store starts with no rows. A port text that is not a
    // safe single folder name (empty, ".", "..", a '/', '\\', a control character, or
    // longer than 255 bytes) is refused and the store stays as it was. ".data" and the
    // port folder must be this user's own (never a link, never another user's folder);
    // both are made open to their owner only, and the port folder is held open, so
    // that what the store writes stays in it. False, with the reason in lastError(),
    // when refused or when the folder cannot be made; the store is then unbound.
    bool setPort(const std::string& port);
    const std::string& port() const { return port_; }
    bool isBound() const { return folder_.isOpen(); }
    static bool isSafePortName(const std::string& port);

    // ".data/<port>/out.pcap" as the operator knows it; empty when unbound.
    std::string pcapFile() const { return isBound() ? pcapFile(port_) : std::string(); }
    static std::string pcapFile(const std::string& port);
    // The capture file through the held port folder ("/proc/self/fd/<n>/out.pcap"), for
    // reading and writing it from this process; empty when unbound.
    std::string heldPcapFile() const;
    // The held port folder's descriptor, -1 when unbound: a child that inherits it
    // reaches the capture file as heldPcapFile() names it.
    int folderFd() const { return folder_.fd(); }
    // Replaces the capture file with an empty one open to its owner only, for tshark
    // to write. False (lastError) when unbound or when it cannot be made.
    bool makeCaptureFile();
    // ".data/<port>" and ".data/<port>/<page>.qvr".
    static std::string folder(const std::string& port);
    static std::string pageFile(const std::string& port, int page);

    // Rows appended since the last clear.
    int count();

    // Appends a row with its decode text; the stored detail length is the text's size.
    // The count always grows (the table has announced the row). False when the row
    // could not be written to its page file; it then reads back as absent, as do the
    // rows after it on that page, so no row is ever shown in another's place.
    bool append(const MsgRecord& record, const std::string& detail);
    // The same for rows in order, each page file opened once for its rows. The number
    // of rows written.
    int append(const std::vector<MsgRow>& rows);

    // Row i, loading its page when needed; null for i outside [0, count) and for a row
    // that is not on disk or whose page file is damaged. The detail text follows the
    // record in memory (detailLength bytes, then a zero byte). The pointer stays valid
    // until the next page switch or clear.
    MsgRecord* at(int i);
    // The same row copied out with its detail text; false when at(i) would be null.
    bool read(int i, MsgRecord& record, std::string& detail);

    // Frees the held rows, sets page and count to 0 and empties the port folder (page
    // files and "out.pcap"); the folder itself stays. False when something in the
    // folder could not be removed.
    bool clear();

    // Writes the port's "out.pcap" (Ethernet): with a packet, appends it (creating the
    // file when missing); with null, creates or truncates the file to its header.
    bool savePacket(const wire::RawPacket* packet);

    // Rewrites the page file of the held page from the rows held, in order. False for
    // another page, for a page with rows missing in memory, or on a write failure.
    bool writeSectionAt(int page);

    // Frees the held rows without touching count or files.
    void clearList();

    // The reason of the last failure (folder, page file, damaged page), empty if none.
    std::string lastError();

private:
    struct RowBlock {
        std::unique_ptr<unsigned char[]> bytes;  // record, detail, zero byte
        MsgRecord* record() const { return reinterpret_cast<MsgRecord*>(bytes.get()); }
    };

    static RowBlock makeBlock(const MsgRecord& record, const char* detail, std::size_t length);
    void dropRows();
    void resetLocked();
    bool loadPageLocked(int page);
    MsgRecord* atLocked(int i);
    // Appends the rows from `first` on up to the end of their page, with one open of
    // its page file; the index of the row after the last one taken.
    std::size_t appendPageLocked(const std::vector<MsgRow>& rows, std::size_t first, int& written);
    // Writes rows [first, last) to the page file of row `index`, appending to what the
    // page already holds.
    bool writeRowsLocked(int index, const std::vector<MsgRow>& rows, std::size_t first, std::size_t last);
    void failLocked(const std::string& reason);

    std::string port_;
    utils::OwnDir folder_;  // ".data/<port>", held open while bound
    int page_ = 0;
    int count_ = 0;
    std::vector<RowBlock> rows_;  // slot k holds row page_ * 128 + k when present
    // Rows written in order from the start of each page file; a row after a gap is not
    // written, and a page is read back only this far.
    std::vector<int> written_;
    std::string lastError_;
    Lock lock_;
};
