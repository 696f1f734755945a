#include "engine/ini.h"

#include "utils/utils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace ini {

namespace {

const char kBlanks[] = " \t\n\r\f\v";

bool isBlank(char c)
{
    return c != '\0' && std::strchr(kBlanks, c) != nullptr;
}

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(kBlanks, 0, sizeof(kBlanks) - 1);
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = s.find_last_not_of(kBlanks, std::string::npos, sizeof(kBlanks) - 1);
    return s.substr(first, last - first + 1);
}

bool hasLineBreak(const std::string& s)
{
    return s.find('\n') != std::string::npos;
}

bool blankAtEnds(const std::string& s)
{
    return !s.empty() && (isBlank(s.front()) || isBlank(s.back()));
}

// Reads one line ending at '\n' (not kept). Returns false at the end of the stream when
// nothing was read. Sets tooLong (and stops reading) when the line passes the limit.
bool readLine(std::streambuf* buf, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            return any;
        }
        any = true;
        if (c == '\n') {
            return true;
        }
        if (line.size() >= IniFileBase::kMaxLineLength) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

// Parses the whole text in one base; false when characters remain.
bool parseWhole(const std::string& text, int base, long& value, bool& outOfRange)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtol(start, &end, base);
    if (end == start || static_cast<std::size_t>(end - start) != text.size()) {
        return false;
    }
    outOfRange = errno == ERANGE || value < INT_MIN || value > INT_MAX;
    return true;
}

}  // namespace

ParseError::ParseError(std::size_t line, const std::string& reason)
    : std::logic_error("第" + std::to_string(line) + "行: 配置文件格式错误, " + reason),
      line_(line)
{
}

void Convert<int>::encode(int value, std::string& text)
{
    text = std::to_string(value);
}

void Convert<int>::decode(const std::string& text, int& value)
{
    if (text.empty()) {
        value = 0;
        return;
    }
    for (const int base : {10, 8, 16}) {
        long v = 0;
        bool outOfRange = false;
        if (parseWhole(text, base, v, outOfRange)) {
            if (outOfRange) {
                break;
            }
            value = static_cast<int>(v);
            return;
        }
    }
    throw std::invalid_argument("字段不是整数");
}

const IniField* IniSectionBase::find(const std::string& key) const
{
    const auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &it->second;
}

IniFileBase::IniFileBase() : commentPrefixes_{"#"} {}

const IniSectionBase* IniFileBase::find(const std::string& name) const
{
    const auto it = sections_.find(name);
    return it == sections_.end() ? nullptr : &it->second;
}

void IniFileBase::clear()
{
    sections_.clear();
    warnings_.clear();
    repeatNote_.clear();
    repeatedKeys_ = 0;
    entriesHeld_ = 0;
}

std::string IniFileBase::escape(const std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (const auto& prefix : commentPrefixes_) {
            if (!prefix.empty() && text.compare(i, prefix.size(), prefix) == 0) {
                out.push_back(kEscape);
                out.append(prefix);
                i += prefix.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            out.push_back(text[i++]);
        }
    }
    return out;
}

std::string IniFileBase::stripComment(const std::string& line) const
{
    std::string out = line;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = std::string::npos;
        std::size_t len = 0;
        for (const auto& prefix : commentPrefixes_) {
            if (prefix.empty()) {
                continue;
            }
            const auto p = out.find(prefix, from);
            if (p < at) {
                at = p;
                len = prefix.size();
            }
        }
        if (at == std::string::npos) {
            return out;
        }
        if (at > 0 && out[at - 1] == kEscape) {
            out.erase(at - 1, 1);
            from = at - 1 + len;
            continue;
        }
        out.resize(at);
        return out;
    }
}

void IniFileBase::encode(std::ostream& out) const
{
    // Check everything first: a refused file writes nothing at all.
    for (const auto& [name, section] : sections_) {
        const std::string where = "节'" + name + "'";
        if (name.empty()) {
            throw std::invalid_argument("配置文件: 节名为空");
        }
        if (hasLineBreak(name) || name.find(']') != std::string::npos) {
            throw std::invalid_argument("配置文件: " + where + "含有换行或']'");
        }
        for (const auto& [key, field] : section) {
            const std::string what = where + "的键'" + key + "'";
            if (hasLineBreak(key) || key.find(kFieldSeparator) != std::string::npos) {
                throw std::invalid_argument("配置文件: " + what + "含有换行或'='");
            }
            if (blankAtEnds(key) || (!key.empty() && key.front() == '[')) {
                throw std::invalid_argument("配置文件: " + what + "以空白开始或结束, 或以'['开始");
            }
            if (hasLineBreak(field.value())) {
                throw std::invalid_argument("配置文件: " + what + "的值含有换行");
            }
            if (blankAtEnds(field.value())) {
                throw std::invalid_argument("配置文件: " + what + "的值以空白开始或结束");
            }
        }
    }
    for (const auto& [name, section] : sections_) {
        out << '[' << escape(name) << "]\n";
        for (const auto& [key, field] : section) {
            out << escape(key) << kFieldSeparator << escape(field.value()) << '\n';
        }
    }
}

const IniFileBase::SectionLimit* IniFileBase::knownSection(const std::string& name) const
{
    for (const SectionLimit& k : limits_.known)
        if (k.name == name) return &k;
    return nullptr;
}

void IniFileBase::decode(std::istream& in)
{
    Sections parsed;
    std::vector<std::string> notes;
    IniSectionBase* current = nullptr;
    std::string currentName;
    const std::string* currentKey = nullptr;  // currentName, as held in parsed
    const SectionLimit* currentLimit = nullptr;  // of the open section, when the limits name it
    std::streambuf* buf = in.rdbuf();
    std::string raw;
    std::size_t lineNo = 0;
    bool tooLong = false;
    std::size_t repeats = 0;
    // The key given most often so far (held in parsed), and how many keys repeat.
    const std::string* mostSection = nullptr;
    const std::string* mostKey = nullptr;
    unsigned most = 0;
    std::size_t keysRepeated = 0;
    std::size_t otherSections = 0;  // sections the limits do not name, and their keys
    std::size_t otherKeys = 0;
    std::size_t keys = 0;
    // Refused at the first line past a limit: what a file costs is bounded by
    // what its caller can use, not by the file's size.
    auto refuse = [&](const std::string& reason) {
        entriesHeld_ = parsed.size() + keys;
        throw ParseError(lineNo, reason);
    };

    while (buf != nullptr && readLine(buf, raw, tooLong)) {
        ++lineNo;
        if (tooLong) {
            throw ParseError(lineNo, "行长超过" + std::to_string(kMaxLineLength) + "字节");
        }
        if (lineNo == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            raw.erase(0, 3);
        }
        const std::string line = trim(stripComment(raw));
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string::npos) {
                throw ParseError(lineNo, "节未闭合");
            }
            if (close == 1) {
                throw ParseError(lineNo, "节名为空");
            }
            currentName = line.substr(1, close - 1);
            auto it = parsed.find(currentName);
            const SectionLimit* known = knownSection(currentName);
            if (it == parsed.end()) {
                if (known == nullptr && limits_.sections == 0) {
                    refuse("节'" + currentName + "'不属于此文件");
                }
                if (known == nullptr && otherSections++ >= limits_.sections) {
                    refuse("节'" + currentName + "'超出此文件可有的" + std::to_string(limits_.sections) + "个节");
                }
                it = parsed.emplace(currentName, IniSectionBase()).first;
            }
            current = &it->second;
            currentKey = &it->first;
            currentLimit = known;
            continue;
        }
        if (current == nullptr) {
            throw ParseError(lineNo, "字段不在任何节中");
        }
        const auto sep = line.find(kFieldSeparator);
        if (sep == std::string::npos) {
            throw ParseError(lineNo, std::string("没有'") + kFieldSeparator + "'");
        }
        std::string key = trim(line.substr(0, sep));
        IniSectionBase::Fields& fields = current->fields_;
        auto at = fields.lower_bound(key);
        if (at == fields.end() || at->first != key) {
            if (currentLimit && fields.size() >= currentLimit->keys) {
                refuse("节'" + currentName + "'的键多于可有的" + std::to_string(currentLimit->keys) + "个");
            }
            if (!currentLimit && otherKeys++ >= limits_.keys) {
                refuse("节'" + currentName + "'使文件的键超过可有的" + std::to_string(limits_.keys) + "个");
            }
            at = fields.emplace_hint(at, std::move(key), IniField());
            ++keys;
        } else {
            IniField& again = at->second;
            if (again.repeats_++ == 0) ++keysRepeated;
            if (again.repeats_ > most) {
                most = again.repeats_;
                mostSection = currentKey;
                mostKey = &at->first;
            }
            // Counted past the first few: a file of one repeated key must not
            // cost a note per line.
            if (++repeats <= kMaxWarnings)
                notes.push_back("第" + std::to_string(lineNo) + "行: 节'" + currentName + "'的键'" + at->first +
                                "'重复第" + std::to_string(again.line()) + "行, 取代其值");
        }
        at->second.setValue(trim(line.substr(sep + 1)));
        at->second.setLine(lineNo);
    }
    if (repeats > kMaxWarnings)
        notes.push_back("另有" + std::to_string(repeats - kMaxWarnings) + "个重复的键");
    std::string repeatNote;
    if (mostKey) {
        repeatNote = "节'" + *mostSection + "'的键'" + *mostKey + "'出现" + std::to_string(std::size_t(most) + 1) +
                     "次, 只取最后一个值";
        if (keysRepeated > 1) repeatNote += ", 另有" + std::to_string(keysRepeated - 1) + "个键重复";
    }
    entriesHeld_ = parsed.size() + keys;
    sections_.swap(parsed);
    warnings_.swap(notes);
    repeatNote_.swap(repeatNote);
    repeatedKeys_ = repeats;
}

bool IniFileBase::load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        error = "无法打开" + path + ": " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > std::streamoff(kMaxFileSize)) {
        error = path + ": 文件有" + std::to_string(size) + "字节, 超过配置文件可有的" +
                std::to_string(kMaxFileSize) + "字节";
        return false;
    }
    if (size == 0) {
        error = path + ": 文件为空";
        return false;
    }
    try {
        decode(in);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    if (in.bad()) {
        error = "无法读取" + path;
        return false;
    }
    return true;
}

bool IniFileBase::save(const std::string& path, std::string& error) const
{
    std::ostringstream text;
    try {
        encode(text);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Project files can hold a password: readable by the owner only.
    return utils::replaceFile(path, text.str(), 0600, error);
}

}  // namespace ini
