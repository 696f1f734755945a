#pragma once
// The INI reader and writer used by project files and user files.
//
// Format: "[section]" lines open sections, "key=value" lines are fields, "#" starts a
// comment unless escaped as "\#". Sections and keys are kept (and written) in byte-wise
// ascending order. The writer refuses content that would not read back unchanged.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ini {

// A malformed line: what() reads "第<line>行: 配置文件格式错误, <reason>".
class ParseError : public std::logic_error {
public:
    ParseError(std::size_t line, const std::string& reason);
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// Text conversion per value type. decode() throws std::invalid_argument on bad text.
template <typename T>
struct Convert;

template <>
struct Convert<std::string> {
    static void encode(const std::string& value, std::string& text) { text = value; }
    static void decode(const std::string& text, std::string& value) { value = text; }
};

template <>
struct Convert<int> {
    // Decimal text.
    static void encode(int value, std::string& text);
    // Base 10, else base 8, else base 16 (with an optional "0x"); empty text is 0.
    // Text that none of them reads whole, or a value outside int, throws
    // std::invalid_argument("field is not an int").
    static void decode(const std::string& text, int& value);
};

class IniField {
public:
    IniField() = default;
    explicit IniField(std::string value) : value_(std::move(value)) {}

    // The line the reader took the value from (0 when it was set otherwise).
    std::size_t line() const { return line_; }
    void setLine(std::size_t line) { line_ = static_cast<unsigned>(line); }

    const std::string& value() const { return value_; }
    void setValue(std::string value) { value_ = std::move(value); }

    template <typename T>
    T get() const
    {
        T out{};
        Convert<T>::decode(value_, out);
        return out;
    }
    template <typename T>
    void set(const T& value)
    {
        Convert<T>::encode(value, value_);
    }

    bool operator==(const IniField& o) const { return value_ == o.value_; }
    bool operator!=(const IniField& o) const { return !(*this == o); }

private:
    friend class IniFileBase;  // the reader counts the repeats

    std::string value_;
    // Kept in the field, not in a map beside it: a file of many keys must not
    // cost each key twice. Both fit where the field had padding.
    unsigned line_ = 0;
    unsigned repeats_ = 0;  // lines after the first that gave this key again
};

class IniSectionBase {
public:
    using Fields = std::map<std::string, IniField, std::less<std::string>>;

    // The field of that key, created empty when missing.
    IniField& operator[](const std::string& key) { return fields_[key]; }
    // The field of that key, or null; never creates one.
    const IniField* find(const std::string& key) const;
    bool has(const std::string& key) const { return fields_.count(key) != 0; }
    bool erase(const std::string& key) { return fields_.erase(key) != 0; }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    Fields::const_iterator begin() const { return fields_.begin(); }
    Fields::const_iterator end() const { return fields_.end(); }

    bool operator==(const IniSectionBase& o) const { return fields_ == o.fields_; }
    bool operator!=(const IniSectionBase& o) const { return !(*this == o); }

private:
    friend class IniFileBase;  // the reader inserts with one lookup per line
    Fields fields_;
};

class IniFileBase {
public:
    using Sections = std::map<std::string, IniSectionBase, std::less<std::string>>;

    static constexpr char kFieldSeparator = '=';
    static constexpr char kEscape = '\\';
    // A line longer than this is refused rather than read into memory whole.
    static constexpr std::size_t kMaxLineLength = 1u << 20;
    // load() refuses larger files.
    static constexpr std::size_t kMaxFileSize = 64u << 20;
    // Repeated keys past this many are only counted.
    static constexpr std::size_t kMaxWarnings = 20;

    // What one decode may hold. A file that shows more is refused at the line
    // that does, so that no file costs more memory than the largest one its
    // caller can use.
    struct SectionLimit {
        std::string name;
        std::size_t keys;
    };
    struct Limits {
        // Sections the caller knows, each with the most keys it may hold.
        std::vector<SectionLimit> known;
        // Besides them, at most this many sections (0: none), of at most this
        // many keys all together.
        std::size_t sections = 64;
        std::size_t keys = std::size_t(1) << 20;
    };

    IniFileBase();

    char fieldSeparator() const { return kFieldSeparator; }
    char escapeChar() const { return kEscape; }
    const std::vector<std::string>& commentPrefixes() const { return commentPrefixes_; }

    // The section of that name, created empty when missing.
    IniSectionBase& operator[](const std::string& name) { return sections_[name]; }
    // The section of that name, or null; never creates one.
    const IniSectionBase* find(const std::string& name) const;
    bool has(const std::string& name) const { return sections_.count(name) != 0; }
    bool erase(const std::string& name) { return sections_.erase(name) != 0; }
    void clear();
    std::size_t size() const { return sections_.size(); }
    bool empty() const { return sections_.empty(); }

    Sections::const_iterator begin() const { return sections_.begin(); }
    Sections::const_iterator end() const { return sections_.end(); }

    // Writes every section in name order, every field in key order. Throws
    // std::invalid_argument, before writing anything, when a name, key or value
    // cannot be written so that it reads back unchanged (a line feed, blanks at
    // either end, '=' in a key, ']' in a section name, an empty section name, a key
    // starting with '[').
    void encode(std::ostream& out) const;

    // Decodes from now on refuse files past these.
    void setLimits(Limits limits) { limits_ = std::move(limits); }
    const Limits& limits() const { return limits_; }

    // Replaces the content with what the stream holds. On a malformed line, or
    // the first line past the limits, throws ParseError and keeps the previous
    // content. A UTF-8 byte-order mark at the start is skipped. A repeated key
    // replaces the earlier value and is noted in warnings().
    void decode(std::istream& in);

    // File helpers that report failures instead of throwing. load() refuses an
    // empty file and one over kMaxFileSize, saying so. save() writes an exclusive
    // temporary file beside the target (owner-only: it may hold a password) and
    // renames it into place, so a failed write keeps the old file.
    bool load(const std::string& path, std::string& error);
    bool save(const std::string& path, std::string& error) const;

    // Notes from the last decode (repeated keys), each "l.<line>: ...", the
    // first kMaxWarnings of them and one note counting the rest.
    const std::vector<std::string>& warnings() const { return warnings_; }
    std::size_t repeatedKeys() const { return repeatedKeys_; }
    // One line for the operator on the last decode's repeated keys: the key given
    // most often, how often, and how many other keys were given more than once.
    // Empty when no key was.
    const std::string& repeatNote() const { return repeatNote_; }
    // Sections and keys the last decode held when it ended or was refused.
    std::size_t entriesHeld() const { return entriesHeld_; }

    bool operator==(const IniFileBase& o) const { return sections_ == o.sections_; }
    bool operator!=(const IniFileBase& o) const { return !(*this == o); }

private:
    std::string escape(const std::string& text) const;
    // Cuts the comment off a line and drops the escapes in front of comment prefixes.
    std::string stripComment(const std::string& line) const;
    const SectionLimit* knownSection(const std::string& name) const;

    Sections sections_;
    std::vector<std::string> commentPrefixes_;
    std::vector<std::string> warnings_;
    std::string repeatNote_;
    std::size_t repeatedKeys_ = 0;
    std::size_t entriesHeld_ = 0;
    Limits limits_;
};

}  // namespace ini
