#pragma once
// Turns tshark's packet text (one summary line, the decode lines, an empty line per
// packet) into table rows with their decode text. Output may arrive cut anywhere, even
// inside a UTF-8 character: bytes are kept until a block is whole, so the same output
// gives the same rows however it is read. Needs no process and no Qt.
//
// A packet's text can hold an empty line of its own: a hex dump of its data follows it,
// then more decode lines of the same packet. A packet is therefore complete only when
// the next summary line starts or the output ends; until then it is the open packet,
// shown as the provisional row.

#include "engine/msgrecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSharkParser {
public:
    using Row = MsgRow;  // decode lines in detail, each with its "\n", leading blanks kept

    // Takes the next bytes of output; appends every packet now known complete.
    void feed(std::string_view bytes, std::vector<Row>& done);
    // The output ended: what is still open is complete.
    void finish(std::vector<Row>& done);
    // The packet still being received, built from whole lines only; false when none.
    bool provisional(Row& row) const;
    // Changes whenever provisional() would give something else.
    uint64_t provisionalStamp() const { return stamp_; }
    void reset();

    // "    12   3.250000 …": a right-aligned number, blanks, a time with a point.
    static bool isSummaryLine(std::string_view line);
    // "0010  78 78 …": four or more hex digits, two blanks, a hex pair.
    static bool isHexDumpLine(std::string_view line);
    // Number, time, source, "→", destination, the protocol (words up to the first
    // all-digit word), the length, then the info with runs of blanks made one.
    static void parseSummary(std::string_view line, MsgRecord& record);
    // Nesting depth of a decode line: four leading blanks a level.
    static int level(std::string_view line);

private:
    // A block of lines without its ending empty line; hexDump: a line of it may be a
    // hex dump (not known: true).
    void takeBlock(std::string_view block, bool hexDump, std::vector<Row>& done);
    void closeOpen(std::vector<Row>& done);
    // The decode lines to keep: all but empty and hex dump lines, each with its '\n'.
    static void appendDetail(std::string_view lines, std::string& detail);
    static void appendLines(std::string_view lines, bool hexDump, std::string& detail);
    std::string_view wholeTail() const;

    std::string buffer_;     // output not yet cut into blocks (the open one first), without '\r'
    std::size_t scanned_ = 0;  // the first line not yet whole; every block before it is taken
    bool blockHexDump_ = false;  // a whole line of the open block is a hex dump
    bool open_ = false;
    Row openRow_;
    uint64_t stamp_ = 0;
};
