#pragma once
// A MAC address step value: the step is added to bytes 2..5 (big-endian);
// bytes 0 and 1 never take a carry.

#include <cstdint>
#include <string>

#include "records/stepvalue.h"

class tMacAddr : public tStepValue {
public:
    static constexpr size_t kImageSize = 56;

    tMacAddr();
    tMacAddr(char const* text, int step, int count);
    tMacAddr(unsigned char const* six, int step, int count);

    // Writes user i's six bytes to out (when given); returns 6.
    unsigned At(int i, void* out = nullptr) const override;
    std::string tostr(unsigned short format, int i) const override;
    std::string addr(int i) const { return tostr(0, i); }
    void Plusplus(int n);

    void store(records::ImageWriter& w, size_t off) const;
    bool load(records::ImageReader& r, size_t off);
    bool operator==(tMacAddr const& o) const;
    bool operator!=(tMacAddr const& o) const { return !(*this == o); }

    unsigned char mac[32];
    int length;

private:
    bool loadInto(records::ImageReader& r, size_t off);
};
