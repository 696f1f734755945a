#include "engine/protoabstract.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "engine/pktuser.h"
#include "engine/useabstract.h"
#include "records/datasetlayer.h"
#include "engine/ini.h"
#include "engine/projectfile.h"
#include "utils/base64.h"
#include "utils/log.h"

namespace {
utils::Logger logger("Packet");
}

ProtoAbstract::ProtoAbstract(int proto) : proto_(proto) {}

ProtoAbstract::~ProtoAbstract() = default;

uint32_t ProtoAbstract::succCount()
{
    AutoLock guard(userLock_);
    uint32_t n = 0;
    for (PktUser* u : users_)
        if (u->state == PS_SUCCESS) ++n;
    return n;
}

// A user has failed when it is finished and its last attempt did not succeed; an
// endless user (never finished) counts while its last attempt failed. Users still
// waiting are not failures yet.
static bool hasFailed(const PktUser* u)
{
    if (u->state == PS_SUCCESS) return false;
    if (u->loop == LOOP_ENDLESS) return u->state == PS_TIMEOUT || u->state == PS_FAILED;
    return u->IsFinished() && u->state != PS_SEND && u->state != PS_BRIGE_PROCESS;
}

uint32_t ProtoAbstract::failCount()
{
    AutoLock guard(userLock_);
    uint32_t n = 0;
    for (PktUser* u : users_)
        if (hasFailed(u)) ++n;
    return n;
}

uint32_t ProtoAbstract::aveSecs()
{
    AutoLock guard(userLock_);
    uint64_t sum = 0;
    uint32_t done = 0;
    for (PktUser* u : users_) {
        if (u->state == PS_SUCCESS || hasFailed(u)) {
            sum += u->total_wait;
            ++done;
        }
    }
    return done ? uint32_t(sum / done) : 0;
}

bool ProtoAbstract::setDesc(const std::string& desc)
{
    desc_ = desc;
    return true;
}

void ProtoAbstract::Notify(int act, int index, void* data)
{
    if (UserAbstract* o = observer_.load()) o->Notify(act, index, data);
}

void ProtoAbstract::setDev(const tDevSet& dev, const std::shared_ptr<DataSetLayer>& chain)
{
    // Changes nothing on a running packer.
    if (!clearUsers()) return;
    dev_ = dev;
    layer_ = chain;
    AddPktUser(&dev_);
}

int ProtoAbstract::getUserCount()
{
    AutoLock guard(userLock_);
    return int(users_.size());
}

PktUser* ProtoAbstract::getUser(int pos)
{
    AutoLock guard(userLock_);
    if (pos < 0 || size_t(pos) >= users_.size()) return nullptr;
    return users_[size_t(pos)];
}

PktUser* ProtoAbstract::idat(int id)
{
    AutoLock guard(userLock_);
    // A user whose stored id a refused load changed is not the user of that id.
    if (id >= 0 && size_t(id) < users_.size() && users_[size_t(id)]->id == uint32_t(id))
        return users_[size_t(id)];
    return nullptr;
}

bool ProtoAbstract::clearUsers()
{
    Lock* queue = queueLockPtr();
    if (queue) queue->Acquire();
    const bool running = IsStart();
    if (!running) {
        AutoLock guard(userLock_);
        forgetUsers();
        for (PktUser* u : users_) delete u;
        users_.clear();
    }
    if (queue) queue->Release();
    if (running) LOG_WARN(logger) << "仿真器运行中, 用户未清除: 请先停止";
    return !running;
}

void ProtoAbstract::dropObserver(UserAbstract* observer)
{
    UserAbstract* expected = observer;
    observer_.compare_exchange_strong(expected, nullptr);
    // A Notify that loaded the old pointer runs under this lock: wait it out.
    AutoLock guard(userLock_);
}

namespace {
struct UserSnapshot {
    uint32_t id;
    std::vector<uint8_t> image;
    std::vector<PktRecord> history;
};

// Holds the queue lock (when the packer has one), then the user-list lock.
class SnapshotLock {
public:
    SnapshotLock(Lock* queue, Lock& users) : queue_(queue), users_(users)
    {
        if (queue_) queue_->Acquire();
        users_.Acquire();
    }
    ~SnapshotLock()
    {
        users_.Release();
        if (queue_) queue_->Release();
    }

private:
    Lock* queue_;
    Lock& users_;
};

using projectfile::kUser;
}  // namespace

bool ProtoAbstract::SavePacket(const std::string& base)
{
    return SavePacket(base + ".ini", base);
}

bool ProtoAbstract::SavePacket(const std::string& iniPath, const std::string& folder)
{
    ini::IniFileBase file;
    file.setLimits(projectfile::userFileLimits());
    std::ifstream existing(iniPath);
    if (existing.good()) {
        existing.close();
        std::string error;
        // A file we cannot read is not overwritten: its content would be lost.
        if (!file.load(iniPath, error)) {
            LOG_ERROR(logger) << iniPath << ": " << error;
            return false;
        }
    }

    std::vector<UserSnapshot> users;
    {
        SnapshotLock lock(queueLockPtr(), userLock_);
        users.reserve(users_.size());
        for (const PktUser* u : users_) users.push_back({u->id, u->storeImage(), u->history()});
    }
    ini::IniSectionBase& section = file[kUser];
    for (const UserSnapshot& u : users) {
        section[std::to_string(u.id)].setValue(base64_encode(u.image.data(), u.image.size()));
        if (!PktUser::exportRecords(folder + "/" + std::to_string(u.id) + ".pcap", u.history))
            return false;
    }
    std::string error;
    if (!file.save(iniPath, error)) {
        LOG_ERROR(logger) << iniPath << ": " << error;
        return false;
    }
    return true;
}

bool ProtoAbstract::LoadPacket(const std::string& path)
{
    static const std::string kExt = ".ini";
    std::string folder = path;
    if (folder.size() >= kExt.size() && folder.compare(folder.size() - kExt.size(), kExt.size(), kExt) == 0)
        folder.resize(folder.size() - kExt.size());

    ini::IniFileBase file;
    file.setLimits(projectfile::userFileLimits());
    std::string error;
    if (!file.load(path, error)) {
        LOG_ERROR(logger) << error;
        return false;
    }
    StoredUsers users;
    users.take(file, size_t(getUserCount()), path);
    file.clear();
    if (!LoadUsers(users, folder, path, error)) {
        LOG_ERROR(logger) << error;
        return false;
    }
    return true;
}

namespace {
std::string missingUser(const std::string& label, size_t id)
{
    return "配置文件格式错误,配置数据不完整! " + label + ": " + kUser + " " + std::to_string(id) + " 缺失";
}

std::string badUser(const std::string& label, size_t id, const std::string& why)
{
    return "配置数据格式错误: " + label + ": " + kUser + " " + std::to_string(id) + ": " + why;
}

// A file is never larger than this: every offset into its decoded images fits 32 bits.
static_assert(ini::IniFileBase::kMaxFileSize <= UINT32_MAX, "image offsets are 32 bits");
}  // namespace

void StoredUsers::take(ini::IniFileBase& file, size_t count, const std::string& label)
{
    bytes_.clear();
    ends_.clear();
    failure_.clear();
    if (count == 0) return;
    if (!file.has(kUser)) {
        failure_ = missingUser(label, 0);
        return;
    }
    ini::IniSectionBase& section = file[kUser];
    // Base64 is 3 bytes for 4 characters: all of the images fit without a move.
    size_t text = 0;
    for (const auto& field : section) text += field.second.value().size();
    bytes_.reserve(text / 4 * 3 + 3);
    ends_.reserve(count);
    std::string image;
    for (size_t id = 0; id < count; ++id) {
        const std::string key = std::to_string(id);
        const ini::IniField* field = section.find(key);
        if (!field) {
            failure_ = missingUser(label, id);
            return;
        }
        if (!base64_decode(field->value(), image) || image.empty()) {
            failure_ = badUser(label, id, "不是Base64编码");
            return;
        }
        bytes_ += image;
        ends_.push_back(uint32_t(bytes_.size()));
        section.erase(key);
    }
}

const uint8_t* StoredUsers::image(size_t id, size_t& size) const
{
    if (id >= ends_.size()) return nullptr;
    const size_t begin = id == 0 ? 0 : ends_[id - 1];
    size = ends_[id] - begin;
    return reinterpret_cast<const uint8_t*>(bytes_.data()) + begin;
}

bool ProtoAbstract::LoadUsers(const StoredUsers& users, const std::string& folder, const std::string& label,
                              std::string& error)
{
    SnapshotLock lock(queueLockPtr(), userLock_);
    for (PktUser* u : users_) {
        const uint32_t expected = u->id;
        size_t size = 0;
        const uint8_t* image = users.image(expected, size);
        if (!image) {
            error = users.failure().empty() ? missingUser(label, expected) : users.failure();
            return false;
        }
        std::string why;
        if (u->loadImage(image, size, &why)) {
            if (u->id == expected) {
                u->importUser(folder);  // a missing packet file is only logged
                continue;
            }
            why = "保存的编号" + std::to_string(u->id) + "与键不符";
        }
        error = badUser(label, expected, why);
        return false;
    }
    return true;
}
