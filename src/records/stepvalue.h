#pragma once
// Per-user step values: a base with a step and a count; user i gets
// base + step * ((i + count) mod count). Step 0 is a fixed value.

#include <cstdint>
#include <string>

#include "records/treeindex.h"

namespace records {
class ImageReader;
class ImageWriter;
}  // namespace records

class tStepValue {
public:
    tStepValue() = default;
    tStepValue(int step, int count) : step(step), count(count) {}
    virtual ~tStepValue() = default;

    unsigned Start(void* out = nullptr) const { return At(0, out); }
    unsigned End(void* out = nullptr) const { return At(count > 0 ? count - 1 : 0, out); }
    virtual unsigned At(int i, void* out = nullptr) const;
    // 0 fixed, 1 rising, 2 falling.
    virtual int tMode() const;
    // step * ((i + count) mod count), computed in 64 bits and wrapped to 32.
    virtual int tDelta(int i) const;
    virtual std::string tostr(unsigned short format, int i) const;
    virtual std::string fieldName(tTreeIndex const& path) const;
    virtual std::string valueString(tTreeIndex const& path, unsigned short format) const;
    virtual int itemCount(tTreeIndex const& path) const;

    bool varies() const { return step != 0; }
    // One value per user: fixed for a single user, else stepping (by 1 unless a
    // step is set) across every user.
    void spreadOver(int users)
    {
        if (users > 1) {
            count = users;
            if (step == 0) step = 1;
        } else {
            step = 0;
            count = 1;
        }
    }

    int step = 0;
    int count = 1;

protected:
    // Class word (zero), step and count: the first 16 bytes of every stored step value.
    void storeHead(records::ImageWriter& w, size_t off) const;
    void loadHead(records::ImageReader& r, size_t off);
};

class tIntGroup : public tStepValue {
public:
    static constexpr size_t kImageSize = 24;
    explicit tIntGroup(unsigned base = 0) : value(base) {}
    unsigned At(int i, void* out = nullptr) const override;
    std::string tostr(unsigned short format, int i) const override;
    void store(records::ImageWriter& w, size_t off) const;
    bool load(records::ImageReader& r, size_t off);
    bool operator==(tIntGroup const& o) const {
        return step == o.step && count == o.count && value == o.value;
    }
    bool operator!=(tIntGroup const& o) const { return !(*this == o); }

    unsigned value;

private:
    bool loadInto(records::ImageReader& r, size_t off);
};

class tShortGroup : public tStepValue {
public:
    static constexpr size_t kImageSize = 24;
    explicit tShortGroup(unsigned short base = 0) : value(base) {}
    unsigned At(int i, void* out = nullptr) const override;
    std::string tostr(unsigned short format, int i) const override;
    void store(records::ImageWriter& w, size_t off) const;
    bool load(records::ImageReader& r, size_t off);
    bool operator==(tShortGroup const& o) const {
        return step == o.step && count == o.count && value == o.value;
    }
    bool operator!=(tShortGroup const& o) const { return !(*this == o); }

    unsigned short value;

private:
    bool loadInto(records::ImageReader& r, size_t off);
};
