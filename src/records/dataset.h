#pragma once
// The base of every packet-template layer record. A record appends its layer
// to a user's packet, fills itself from a received layer, answers the field
// tree questions, copies itself and has a fixed-size stored image.
//
// A record never owns the record above it: the chain (DataSetLayer) does.

#include <cstddef>
#include <cstdint>
#include <queue>
#include <typeinfo>
#include <string>
#include <vector>

#include "records/treeindex.h"
#include "records/userlink.h"

namespace wire {
class Layer;
class Packet;
}  // namespace wire
namespace records {
class ImageReader;
class ImageWriter;
}  // namespace records
class tDevSet;

class tDataSet {
public:
    static constexpr size_t kImageSize = 32;

    tDataSet() = default;
    explicit tDataSet(int number) : proto(number) {}
    tDataSet(tDataSet const&) = default;
    tDataSet& operator=(tDataSet const&) = default;
    virtual ~tDataSet() = default;

    virtual bool checkSet(std::string& error) const;
    virtual std::queue<unsigned short> buildLayers();
    virtual std::string name() const;
    // Also the length of the stored image.
    virtual size_t struct_size() const { return kImageSize; }
    // Called on the top record once for each layer of its chain.
    virtual void computeCalculateFields(tDevSet* device, tDataSet* layer);
    virtual void buildFromPacket();
    // Appends this record's layer(s) for the user; true when a layer was added.
    virtual bool buildPacket(wire::Packet* packet, tUserLink* user, bool last);
    virtual std::string fieldName(tTreeIndex const& path) const;
    virtual std::string valueString(tTreeIndex const& path) const;
    virtual std::string hdrString() const;
    virtual std::string toString(tTreeIndex const& path) const;
    virtual int itemCount(tTreeIndex const& path) const;
    virtual bool itemCheck(tTreeIndex const& path) const;
    virtual bool fieldCheck(tTreeIndex const& path) const;

    // With a source of the same class: takes every field of it and returns
    // this record; a source of another class is refused (null, no change).
    tDataSet* copyDataSet(tDataSet const* source);
    // A new record of this class holding a deep copy (next link as it stands).
    tDataSet* copyDataSet() const { return cloneRecord(); }
    // Without a source: a new copy whose next link is cleared.
    tDataSet* copy(tDataSet const* source);
    tDataSet* copy() const;

    tDataSet* NextLayer() const { return next; }
    // Links layer after this record and frees the record it replaces (and
    // what hung above it, unless layer carries that on).
    void setNextLayer(tDataSet* layer);
    void addNextLayer(tDataSet* layer);

    // The stored image: struct_size() bytes, little-endian, field by field.
    std::vector<uint8_t> storeImage() const;
    // Takes a stored image of this record's kind. The image must have the
    // exact size, this record's protocol number and sound counts and lengths;
    // otherwise nothing changes, false is returned and error says why. The
    // record keeps its own next link and source layer.
    bool loadImage(uint8_t const* data, size_t size, std::string* error = nullptr);
    // Lists the record owns that its image has no room for (empty: none); a
    // project file keeps them beside the image.
    virtual std::vector<uint8_t> storeLists() const { return {}; }
    // Takes lists that storeLists wrote; when they are not sound nothing changes,
    // false is returned and error says why.
    virtual bool loadLists(uint8_t const* data, size_t size, std::string* error = nullptr);

    static std::string formatString(int value, unsigned short code);
    static std::string pwdString(char const* text);

    int proto = 0;
    wire::Layer const* src_layer = nullptr;  // not owned; null in templates
    tDataSet* next = nullptr;               // owned by the chain

protected:
    // The received layer's own text, else the summary.
    std::string sourceText() const;
    virtual tDataSet* cloneRecord() const;
    // Exact class match required; copies everything (the base part included).
    virtual bool assignFrom(tDataSet const& source);
    virtual void writeFields(records::ImageWriter& w) const;
    virtual bool readFields(records::ImageReader& r);
};

// Boilerplate for concrete records: cloning and same-class assignment
// through the record's own (deep-copying) copy operations.
template <class T, class Base = tDataSet>
class tRecord : public Base {
public:
    using Base::Base;

    // The record as this class when it is exactly one, else null.
    static T const* of(tDataSet const* record) {
        return record && typeid(*record) == typeid(T) ? static_cast<T const*>(record) : nullptr;
    }
    static T* of(tDataSet* record) {
        return record && typeid(*record) == typeid(T) ? static_cast<T*>(record) : nullptr;
    }

protected:
    tDataSet* cloneRecord() const override { return new T(static_cast<T const&>(*this)); }
    bool assignFrom(tDataSet const& source) override {
        if (typeid(source) != typeid(*this)) return false;
        static_cast<T&>(*this) = static_cast<T const&>(source);
        return true;
    }
};
