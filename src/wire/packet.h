#pragma once
// A frame parsed into layers, or built layer by layer, over one owned buffer.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "wire/layer.h"
#include "wire/layerlist.h"
#include "wire/rawpacket.h"

namespace wire {

class Packet {
public:
    // Parsing stops adding layers after this many; the rest stays one payload.
    static constexpr size_t kMaxLayers = 32;

    Packet() = default;  // empty, to be built
    explicit Packet(const RawPacket& raw);
    explicit Packet(RawPacket&& raw);
    Packet(const uint8_t* data, size_t length, timespec ts = {0, 0});
    Packet(const Packet& other);
    Packet& operator=(const Packet& other);
    Packet(Packet&& other) noexcept;
    Packet& operator=(Packet&& other) noexcept;
    ~Packet() = default;

    const RawPacket& rawPacket() const { return raw_; }
    const uint8_t* data() const { return raw_.data(); }
    size_t size() const { return raw_.size(); }
    timespec timestamp() const { return raw_.timestamp(); }
    void setTimestamp(timespec ts) { raw_.setTimestamp(ts); }

    size_t layerCount() const { return layers_.size(); }
    Layer* layerAt(size_t i) const { return i < layers_.size() ? layers_[i] : nullptr; }
    Layer* firstLayer() const { return layerAt(0); }
    Layer* lastLayer() const { return layers_.empty() ? nullptr : layers_.back(); }
    // The n-th layer (from 0) of that kind, or null.
    Layer* getLayerOfType(ProtocolType type, size_t n = 0) const;
    bool isPacketOfType(ProtocolType type) const { return getLayerOfType(type) != nullptr; }
    // The n-th layer of that class, or null.
    template <class T>
    T* getLayer(size_t n = 0) const
    {
        for (Layer* l : layers_)
            if (auto* t = dynamic_cast<T*>(l))
                if (n-- == 0)
                    return t;
        return nullptr;
    }

    // Appends a layer on top; the packet takes its bytes. Returns the layer as it
    // now lives in the packet, or null for a null layer or one of another packet.
    Layer* addLayer(std::unique_ptr<Layer> layer);
    template <class T, class... Args>
    T* emplaceLayer(Args&&... args)
    {
        return static_cast<T*>(addLayer(std::make_unique<T>(std::forward<Args>(args)...)));
    }

    // Lengths, checksums and next-protocol fields of every layer, top layer first.
    void computeCalculateFields();
    // One line per layer.
    std::string toString() const;

private:
    friend class Layer;
    void parse();
    void attach(Layer* layer, size_t offset, size_t length, size_t index);
    void resizeAt(size_t layerIndex, size_t pos, size_t count, bool grow);
    void adoptLayers();

    RawPacket raw_;
    LayerList layers_;
};

}  // namespace wire
