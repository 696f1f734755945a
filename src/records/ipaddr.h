#pragma once
// An IPv4 address step value, kept as dotted text as the pages edit it.

#include <initializer_list>
#include <string>
#include <utility>

#include "records/stepvalue.h"

class tIpAddr : public tStepValue {
public:
    static constexpr size_t kImageSize = 152;
    static constexpr size_t kTextSize = 128;

    tIpAddr();
    tIpAddr(unsigned hostOrderAddress, int step, int count);
    // The text is kept as given (bounded to 127 bytes); pages validate it.
    tIpAddr(char const* text, int step, int count);

    // User i's address in network order; out is not used.
    unsigned At(int i, void* out = nullptr) const override;
    std::string tostr(unsigned short format, int i) const override;
    std::string addr(int i) const { return tostr(0, i); }
    // The base as a network-order address (all ones when the text is no address).
    unsigned addr_int() const;
    // Whether the text is an address as the pages take one from the operator
    // (records::parseDottedStrict).
    bool isAddress() const;
    void Plusplus(int n);
    // Replaces the text and its length; false when it had to be cut.
    bool setText(char const* text);
    std::string text() const;

    void store(records::ImageWriter& w, size_t off) const;
    bool load(records::ImageReader& r, size_t off);
    bool operator==(tIpAddr const& o) const;
    bool operator!=(tIpAddr const& o) const { return !(*this == o); }

    char ip[kTextSize];
    int length;

private:
    bool loadInto(records::ImageReader& r, size_t off);
    // Packets are built per user from the base: the text is parsed when it is
    // set, not per build. `parsedText_` is the text the base was read from, so a
    // text written straight into `ip` is still read correctly (parsed again).
    void parseBase();
    static constexpr size_t kParsedTextSize = 16;  // "255.255.255.255" and its NUL
    char parsedText_[kParsedTextSize] = {};
    unsigned parsedBase_ = 0;
    bool parsed_ = false;  // false: the text was too long to keep, parse it each time
};

namespace records {
// The pages' address fields refuse any text that is no address: a record read
// from a file must not bring one in. False, with the first such field's name,
// text and why in `error`, when one of `named` is no address.
bool allAddresses(std::initializer_list<std::pair<const char*, const tIpAddr*>> named, std::string& error);
}  // namespace records
