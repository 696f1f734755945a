#include "ui/capture/tsharkparser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace {

constexpr std::string_view kArrow = "\xE2\x86\x92";  // "→" between source and destination

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool allDigits(std::string_view w)
{
    if (w.empty()) {
        return false;
    }
    for (char c : w) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// The word starting at or after `at` (blanks between words), moving `at` past it;
// empty when none is left.
std::string_view nextWord(std::string_view line, std::size_t& at)
{
    while (at < line.size() && isBlank(line[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && !isBlank(line[at])) {
        ++at;
    }
    return line.substr(start, at - start);
}

// The words of `text` joined with one blank, into `out`, cut after `size` bytes.
std::string_view joinWords(std::string_view text, char* out, std::size_t size)
{
    std::size_t n = 0;
    std::size_t at = 0;
    for (std::string_view word = nextWord(text, at); !word.empty() && n < size; word = nextWord(text, at)) {
        if (n > 0) {
            out[n++] = ' ';
        }
        const std::size_t take = std::min(word.size(), size - n);
        std::memcpy(out + n, word.data(), take);
        n += take;
    }
    return std::string_view(out, n);
}

int32_t toInt(std::string_view w)
{
    int32_t v = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() ? v : 0;
}

float toFloat(std::string_view w)
{
    float v = 0.0f;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() ? v : 0.0f;
}

// The first line of a block, skipping empty ones.
std::string_view firstLine(std::string_view text)
{
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty()) {
            return line;
        }
        if (nl == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nl + 1);
    }
    return {};
}

// Everything after the first non-empty line.
std::string_view afterFirstLine(std::string_view text)
{
    std::string_view first = firstLine(text);
    std::size_t end = static_cast<std::size_t>(first.data() + first.size() - text.data());
    return end < text.size() ? text.substr(end + 1) : std::string_view();
}

}  // namespace

namespace {

// Digits from i on; the index after them.
std::size_t skipDigits(std::string_view line, std::size_t i)
{
    while (i < line.size() && isDigit(line[i])) {
        ++i;
    }
    return i;
}

std::size_t skipBlanks(std::string_view line, std::size_t i)
{
    while (i < line.size() && isBlank(line[i])) {
        ++i;
    }
    return i;
}

// The end of a Time column value at i, or npos: tshark prints a sign for a packet
// older than the first one, and as many decimals as the file's resolution, none for
// whole seconds ("-0.750000", "3").
std::size_t timeEnd(std::string_view line, std::size_t i)
{
    if (i < line.size() && line[i] == '-') {
        ++i;
    }
    std::size_t digits = skipDigits(line, i);
    if (digits == i) {
        return std::string_view::npos;
    }
    i = digits;
    if (i < line.size() && line[i] == '.') {
        digits = skipDigits(line, i + 1);
        if (digits == i + 1) {
            return std::string_view::npos;
        }
        i = digits;
    }
    return i == line.size() || isBlank(line[i]) ? i : std::string_view::npos;
}

// Where the number ends and the time begins and ends; false when the line does not
// start as a summary line. The number is right-aligned in five places, so a decode
// line (four blanks a level) that starts with several digits is not one.
bool summaryHead(std::string_view line, std::size_t& timeBegin, std::size_t& timeStop)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') {
        ++i;
    }
    const std::size_t lead = i;
    i = skipDigits(line, i);
    if (i == lead || i == line.size() || !isBlank(line[i]) || lead > 4 || (lead > 0 && i > 5)) {
        return false;
    }
    timeBegin = skipBlanks(line, i);
    timeStop = timeEnd(line, timeBegin);
    return timeStop != std::string_view::npos;
}

}  // namespace

bool TSharkParser::isSummaryLine(std::string_view line)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    return !isHexDumpLine(line) && summaryHead(line, begin, end);
}

bool TSharkParser::isHexDumpLine(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && isHex(line[i])) {
        ++i;
    }
    // "0010  78 78 …": the pair is a whole byte, not the start of a time.
    return i >= 4 && line.size() >= i + 4 && line[i] == ' ' && line[i + 1] == ' ' &&
           isHex(line[i + 2]) && isHex(line[i + 3]) && (line.size() == i + 4 || line[i + 4] == ' ');
}

void TSharkParser::parseSummary(std::string_view line, MsgRecord& record)
{
    // Number, time, source, destination, then the protocol's words, the length and
    // the info's words. Read a word at a time: a row's summary costs no allocation.
    std::string_view number;
    std::string_view time;
    std::string_view source;
    std::string_view destination;
    std::size_t rest = 0;  // where the words after the destination start
    std::size_t timeBegin = 0;
    std::size_t timeStop = 0;
    std::size_t arrow = std::string_view::npos;
    std::size_t sourceWords = 0;
    if (summaryHead(line, timeBegin, timeStop)) {
        arrow = line.find(kArrow, timeStop);
        if (arrow != std::string_view::npos) {
            std::size_t at = timeStop;
            source = nextWord(line.substr(0, arrow), at);
            sourceWords = source.empty() ? 0 : nextWord(line.substr(0, arrow), at).empty() ? 1 : 2;
        }
    }
    if (arrow != std::string_view::npos && sourceWords <= 1) {
        // tshark pads Source on the left and Destination on the right, with the arrow
        // and a blank on each side between them: either can be empty, and an empty
        // Destination leaves blanks right behind the arrow.
        std::size_t at = 0;
        number = nextWord(line, at);
        time = nextWord(line.substr(0, timeStop), at);
        std::size_t after = arrow + kArrow.size();
        if (after < line.size() && line[after] == ' ') {
            ++after;
        }
        rest = after;
        if (after < line.size() && !isBlank(line[after])) {
            destination = nextWord(line, rest);
        }
    } else {
        // Columns without the arrow (another layout): one word each.
        number = nextWord(line, rest);
        time = nextWord(line, rest);
        source = nextWord(line, rest);
        destination = nextWord(line, rest);
    }
    record.number = toInt(number);
    record.time = toFloat(time);
    record.setSource(source);
    record.setDestination(destination);
    // The protocol's words up to the first all-digit word, which is the length.
    std::size_t at = rest;
    std::size_t protocolEnd = rest;
    std::string_view length;
    for (std::string_view word = nextWord(line, at); !word.empty(); word = nextWord(line, at)) {
        if (allDigits(word)) {
            length = word;
            break;
        }
        protocolEnd = at;
    }
    // Joined with one blank, only as much as the fields hold (setText sees the same
    // bytes as with the whole text).
    char protocol[MsgRecord::kProtocolSize];
    char info[MsgRecord::kInfoSize];
    if (!length.empty()) {
        record.setProtocol(joinWords(line.substr(rest, protocolEnd - rest), protocol, sizeof protocol));
        record.length = toInt(length);
        record.setInfo(joinWords(line.substr(at), info, sizeof info));
    } else {
        std::size_t after = rest;
        record.setProtocol(nextWord(line, after));
        record.length = 0;
        record.setInfo(joinWords(line.substr(after), info, sizeof info));
    }
}

int TSharkParser::level(std::string_view line)
{
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') {
        ++n;
    }
    return static_cast<int>(n / 4);
}

void TSharkParser::appendDetail(std::string_view lines, std::string& detail)
{
    // One allocation for the block's lines, and one copy for each run of lines kept.
    detail.reserve(detail.size() + lines.size() + 1);
    const char* run = lines.data();
    std::size_t runLength = 0;
    while (!lines.empty()) {
        const std::size_t nl = lines.find('\n');
        const std::string_view line = lines.substr(0, nl);
        if (line.empty() || isHexDumpLine(line)) {
            detail.append(run, runLength);
            runLength = 0;
        } else {
            if (runLength == 0) {
                run = line.data();
            }
            runLength += nl == std::string_view::npos ? line.size() : nl + 1;
            if (nl == std::string_view::npos) {
                // The last line has no end of its own: it gets one.
                detail.append(run, runLength);
                detail += '\n';
                return;
            }
        }
        if (nl == std::string_view::npos) {
            break;
        }
        lines.remove_prefix(nl + 1);
    }
    detail.append(run, runLength);
}

void TSharkParser::closeOpen(std::vector<Row>& done)
{
    if (open_) {
        done.push_back(std::move(openRow_));
        openRow_ = Row();
        open_ = false;
    }
}

void TSharkParser::appendLines(std::string_view lines, bool hexDump, std::string& detail)
{
    if (hexDump) {
        appendDetail(lines, detail);
        return;
    }
    // No hex dump in it, and a block has no empty line but a first one: its lines are
    // kept as they are, in one copy.
    while (!lines.empty() && lines.front() == '\n') {
        lines.remove_prefix(1);
    }
    if (!lines.empty()) {
        detail.reserve(detail.size() + lines.size() + 1);
        detail.append(lines.data(), lines.size());
        if (lines.back() != '\n') {
            detail += '\n';
        }
    }
}

void TSharkParser::takeBlock(std::string_view block, bool hexDump, std::vector<Row>& done)
{
    std::string_view first = firstLine(block);
    if (first.empty()) {
        return;
    }
    if (isSummaryLine(first)) {
        closeOpen(done);
        parseSummary(first, openRow_.record);
        appendLines(afterFirstLine(block), hexDump, openRow_.detail);
        open_ = true;
    } else if (open_) {
        // The rest of the open packet after its hex dump.
        appendLines(block, hexDump, openRow_.detail);
    }
    // Text before any packet is not a row.
}

std::string_view TSharkParser::wholeTail() const
{
    std::size_t nl = buffer_.rfind('\n');
    return nl == std::string::npos ? std::string_view() : std::string_view(buffer_).substr(0, nl + 1);
}

void TSharkParser::feed(std::string_view bytes, std::vector<Row>& done)
{
    const std::size_t before = done.size();
    const std::size_t tailBefore = wholeTail().size();
    buffer_.reserve(buffer_.size() + bytes.size());
    // Runs between carriage returns in one copy each: a byte at a time was most of the
    // parse's cost.
    while (!bytes.empty()) {
        const std::size_t cr = bytes.find('\r');
        buffer_.append(bytes.data(), std::min(cr, bytes.size()));
        if (cr == std::string_view::npos) {
            break;
        }
        bytes.remove_prefix(cr + 1);
    }
    // One pass over the new whole lines: an empty line after the block's start ends the
    // block (its text up to the '\n' before), and each line is looked at for a hex dump
    // once, so that a block without one is taken as it stands.
    const char* text = buffer_.data();
    const std::size_t size = buffer_.size();
    std::size_t from = 0;  // the open block starts the buffer
    std::size_t at = scanned_;
    while (at < size) {
        const void* end = std::memchr(text + at, '\n', size - at);
        if (end == nullptr) {
            break;
        }
        const std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(end) - text);
        if (nl == at && nl > from) {
            takeBlock(std::string_view(text + from, nl - 1 - from), blockHexDump_, done);
            from = nl + 1;
            blockHexDump_ = false;
        } else if (!blockHexDump_ && isHexDumpLine(std::string_view(text + at, nl - at))) {
            blockHexDump_ = true;
        }
        at = nl + 1;
    }
    if (from > 0) {
        buffer_.erase(0, from);
    }
    scanned_ = at - from;
    // A new summary line in the tail closes the open packet.
    std::string_view first = firstLine(wholeTail());
    if (open_ && !first.empty() && isSummaryLine(first)) {
        closeOpen(done);
    }
    if (done.size() != before || from > 0 || wholeTail().size() != tailBefore) {
        ++stamp_;
    }
}

void TSharkParser::finish(std::vector<Row>& done)
{
    std::string rest;
    rest.swap(buffer_);
    scanned_ = 0;
    // Its last line may be cut short: every line is looked at again.
    takeBlock(rest, true, done);
    blockHexDump_ = false;
    closeOpen(done);
    ++stamp_;
}

bool TSharkParser::provisional(Row& row) const
{
    std::string_view tail = wholeTail();
    std::string_view first = firstLine(tail);
    if (!first.empty() && isSummaryLine(first)) {
        row = Row();
        parseSummary(first, row.record);
        appendDetail(afterFirstLine(tail), row.detail);
        return true;
    }
    if (!open_) {
        return false;
    }
    row = openRow_;
    appendDetail(tail, row.detail);
    return true;
}

void TSharkParser::reset()
{
    buffer_.clear();
    scanned_ = 0;
    blockHexDump_ = false;
    open_ = false;
    openRow_ = Row();
    ++stamp_;
}
