#include "engine/pktrecord.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "records/dataset.h"
#include "records/datasetlayer.h"
#include "utils/log.h"
#include "utils/utils.h"

namespace {
utils::Logger logger("PktUser");
constexpr size_t kRowBytes = 16;

// A packet built from a template has no capture time; a sent one gets the time it
// is recorded, just before it goes out, as a received one carries its capture time.
timespec stamp(unsigned char direction, timespec ts)
{
    if (direction == PktRecord::kSent && ts.tv_sec == 0 && ts.tv_nsec == 0)
        clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

std::string rowText(const wire::Layer* layer, int row)
{
    const size_t len = layer->headerLen();
    if (row < 0 || size_t(row) * kRowBytes >= len) return std::string();
    const size_t at = size_t(row) * kRowBytes;
    const size_t n = std::min(kRowBytes, len - at);
    return tDataSet::formatString(int(at), 2) + ": " +
           utils::hexcmdtostr(layer->data() + at, int(n), ' ');
}

// The packet's bytes, or none: a reference either way (a conditional between a
// reference and a temporary would copy the frame).
const wire::RawPacket& rawOf(const wire::Packet* packet)
{
    static const wire::RawPacket none;
    return packet ? packet->rawPacket() : none;
}
}  // namespace

PktRecord::PktRecord(unsigned attempt, unsigned char direction, unsigned char status,
                     const wire::Packet* packet)
    : attempt_(attempt), direction_(direction), status_(status)
{
    keep(rawOf(packet));
    LogOut();
}

PktRecord::PktRecord(unsigned attempt, unsigned char direction, unsigned char status,
                     wire::Packet&& packet)
    : attempt_(attempt), direction_(direction), status_(status)
{
    keep(packet.rawPacket());
    LogOut();
}

PktRecord::PktRecord(const PktRecord& other)
    : bytes_(other.size_ ? new uint8_t[other.size_] : nullptr),
      seconds_(other.seconds_),
      nanoseconds_(other.nanoseconds_),
      size_(other.size_),
      frameLength_(other.frameLength_),
      attempt_(other.attempt_),
      capacity_(other.size_),
      linkType_(other.linkType_),
      direction_(other.direction_),
      status_(other.status_)
{
    if (size_) std::memcpy(bytes_.get(), other.bytes_.get(), size_);
}

PktRecord& PktRecord::operator=(const PktRecord& other)
{
    if (this != &other) *this = PktRecord(other);
    return *this;
}

void PktRecord::assign(unsigned attempt, unsigned char direction, unsigned char status, const wire::Packet* packet)
{
    attempt_ = attempt;
    direction_ = direction;
    status_ = status;
    keep(rawOf(packet));
    LogOut();
}

void PktRecord::keep(const wire::RawPacket& raw)
{
    size_ = uint32_t(raw.size());
    if (size_ && (size_ > capacity_ || !bytes_)) {
        // A moved-from record has no buffer whatever its capacity said.
        bytes_.reset(new uint8_t[size_]);
        capacity_ = size_;
    }
    if (size_) std::memcpy(bytes_.get(), raw.data(), size_);
    frameLength_ = uint32_t(raw.frameLength());
    linkType_ = uint16_t(raw.linkType());
    const timespec ts = stamp(direction_, raw.timestamp());
    seconds_ = ts.tv_sec;
    nanoseconds_ = uint32_t(ts.tv_nsec);
}

wire::RawPacket PktRecord::getRawPacket() const
{
    wire::RawPacket raw(bytes_.get(), size_, timespec{time_t(seconds_), long(nanoseconds_)}, linkType_);
    raw.setFrameLength(frameLength_);
    return raw;
}

wire::Packet PktRecord::getPacket() const
{
    return wire::Packet(getRawPacket());
}

std::string PktRecord::hdrString() const
{
    std::string text = "Packet length: " + std::to_string(size_) + " bytes" + ",time: ";
    const timespec ts{time_t(seconds_), long(nanoseconds_)};
    time_t secs = ts.tv_sec;
    struct tm local;
    char when[64];
    if (ts.tv_sec >= 0 && ts.tv_nsec >= 0 && localtime_r(&secs, &local) &&
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local) > 0) {
        char full[96];
        std::snprintf(full, sizeof full, "%s.%06lu", when,
                      static_cast<unsigned long>(ts.tv_nsec / 1000));
        text += full;
    } else {
        text += "0000-00-00 00:00:00.000000";
    }
    return text;
}

std::string PktRecord::toString() const
{
    if (direction_ == kImported) return "[导入]" + hdrString();
    return "[第" + std::to_string(attempt_) + "次]" + (direction_ == kSent ? "发送: " : "接收: ") +
           hdrString();
}

int PktRecord::itemCount(int level, int index, int) const
{
    if (level != 1 && level != 2) return 0;
    const wire::Packet packet = getPacket();
    switch (level) {
    case 1:
        return int(packet.layerCount());
    case 2: {
        const wire::Layer* layer = index >= 0 ? packet.layerAt(size_t(index)) : nullptr;
        if (!layer) return 0;
        return int((layer->headerLen() + kRowBytes - 1) / kRowBytes);
    }
    default:
        return 0;
    }
}

std::string PktRecord::toString(int level, int index, int row, int) const
{
    if (level == 0) return toString();
    const wire::Packet packet = getPacket();
    const wire::Layer* layer = index >= 0 ? packet.layerAt(size_t(index)) : nullptr;
    if (!layer) return std::string();
    if (level == 1) return layer->toString();
    if (level == 2) return rowText(layer, row);
    return std::string();
}

void PktRecord::LogOut() const
{
    // A dump per packet and user: at interval 0 it alone rolls the log over in
    // seconds, so only when detail logging is asked for.
    if (!utils::LogFile::debugEnabled()) return;
    LOG_DEBUG(logger) << toString();
    const char* mark = direction_ == kSent ? ">>" : "<<";
    const wire::Packet packet = getPacket();
    for (size_t i = 0; i < packet.layerCount(); ++i) {
        const wire::Layer* layer = packet.layerAt(i);
        LOG_DEBUG(logger) << "  " << mark << layer->toString();
        const int rows = int((layer->headerLen() + kRowBytes - 1) / kRowBytes);
        for (int r = 0; r < rows; ++r) LOG_DEBUG(logger) << "    " << mark << rowText(layer, r);
    }
}

std::shared_ptr<DataSetLayer> PktRecord::buildLayer() const
{
    // The records point into the packet's layers: keep a copy with the chain,
    // destroyed after it.
    struct Held {
        wire::Packet packet;
        DataSetLayer chain;
    };
    auto held = std::make_shared<Held>();
    held->packet = getPacket();
    held->chain.fromPacket(held->packet);
    held->chain.setPacketInfo(toString(), status_);
    return std::shared_ptr<DataSetLayer>(held, &held->chain);
}
