#include "records/datasetlayer.h"

#include "records/protodesc.h"
#include "wire/layer.h"
#include "wire/packet.h"

DataSetLayer::~DataSetLayer() { clear(); }

void DataSetLayer::clear() {
    deleteLayer(first_);
    first_ = nullptr;
}

int DataSetLayer::layerCount() const {
    int n = 0;
    for (tDataSet* p = first_; p; p = p->next) ++n;
    return n;
}

int DataSetLayer::indexOfLayer(tDataSet const* record) const {
    int i = 0;
    for (tDataSet* p = first_; p; p = p->next, ++i)
        if (p == record) return i;
    return -1;
}

tDataSet* DataSetLayer::getLayerByIndex(int i) const {
    if (i <= 0) return i == 0 ? first_ : nullptr;
    tDataSet* p = first_;
    for (; p && i > 0; --i) p = p->next;
    return p;
}

tDataSet* DataSetLayer::getLayer(unsigned short number) const { return getLayer(first_, number); }

tDataSet* DataSetLayer::getLayer(tDataSet const* from, unsigned short number) {
    for (tDataSet const* p = from; p; p = p->next)
        if (static_cast<unsigned short>(p->proto) == number) return const_cast<tDataSet*>(p);
    return nullptr;
}

void DataSetLayer::registerRecord(unsigned short number, RecordFactory factory) {
    records::setRecordStandIn(number, factory);
}

tDataSet* DataSetLayer::newDataSet(int number, char const* adapter) {
    if (number <= PROTO_UNDEFINED || number > 0xFFFF) return nullptr;
    RecordFactory f = records::recordFactory(static_cast<unsigned short>(number));
    return f ? f(adapter) : nullptr;
}

tDataSet* DataSetLayer::allocDataSet(int number, char const* adapter) const {
    tDataSet* have = getLayer(static_cast<unsigned short>(number));
    tDataSet* rec = have ? have->copy() : newDataSet(number, adapter);
    if (rec) rec->next = nullptr;
    return rec;
}

DataSetLayer* DataSetLayer::copyLayer(tDataSet const* from) {
    if (!from) return nullptr;
    auto* chain = new DataSetLayer();
    for (tDataSet const* p = from; p; p = p->next)
        if (tDataSet* c = p->copy()) chain->appendLayer(c);
    return chain;
}

void DataSetLayer::setLayer(tDataSet const* record) {
    if (!record || !first_) return;
    tDataSet* prev = nullptr;
    tDataSet* old = first_;
    for (; old; prev = old, old = old->next)
        if (old->proto == record->proto) break;
    if (!old) return;
    tDataSet* fresh = record->copy();
    if (!fresh) return;
    fresh->next = old->next;
    old->next = nullptr;
    if (prev) prev->next = fresh;
    else first_ = fresh;
    delete old;
}

void DataSetLayer::deleteLayer(tDataSet* record) {
    while (record) {
        tDataSet* above = record->next;
        delete record;
        record = above;
    }
}

void DataSetLayer::appendLayer(tDataSet* record) {
    if (!record) return;
    record->next = nullptr;
    if (!first_) first_ = record;
    else first_->addNextLayer(record);
}

void DataSetLayer::buildLayers(std::queue<unsigned short> numbers, char const* adapter) {
    tDataSet* built = nullptr;
    tDataSet* top = nullptr;
    for (; !numbers.empty(); numbers.pop()) {
        unsigned short n = numbers.front();
        tDataSet* have = getLayer(n);
        tDataSet* rec = have ? have->copy() : newDataSet(n, adapter);
        if (!rec) continue;
        rec->next = nullptr;
        if (top) top->next = rec;
        else built = rec;
        top = rec;
    }
    clear();
    first_ = built;
}

void DataSetLayer::computeCalculateFields(tDevSet& device) {
    if (!first_) return;
    tDataSet* top = first_;
    while (top->next) top = top->next;
    for (tDataSet* p = first_; p; p = p->next) top->computeCalculateFields(&device, p);
}

std::string DataSetLayer::toString(tTreeIndex const& path) const {
    if (path.isNull()) return packetText_;
    tDataSet* layer = getLayerByIndex(path.index());
    if (!layer || path.index() < 0) return "No Layer";
    return layer->toString(path.treeIndex());
}

int DataSetLayer::itemCount(tTreeIndex const& path) const {
    if (path.isNull()) return layerCount();
    tDataSet* layer = path.index() < 0 ? nullptr : getLayerByIndex(path.index());
    return layer ? layer->itemCount(path.treeIndex()) : 0;
}

void DataSetLayer::setPacketInfo(std::string text, unsigned char status) {
    packetText_ = std::move(text);
    status_ = status;
}

int DataSetLayer::getProtoId(wire::ProtocolType type) { return records::protocolOfLayer(type); }

void DataSetLayer::fromPacket(wire::Packet const& packet) {
    clear();
    for (size_t i = 0; i < packet.layerCount(); ++i) {
        wire::Layer* layer = packet.layerAt(i);
        int number = getProtoId(layer->protocol());
        tDataSet* rec = newDataSet(number, nullptr);
        if (!rec) rec = new tDataSet(0);
        rec->src_layer = layer;
        rec->buildFromPacket();
        appendLayer(rec);
    }
}
