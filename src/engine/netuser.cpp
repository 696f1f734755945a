#include "engine/netuser.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "utils/errcode.h"
#include "utils/log.h"
#include "utils/utils.h"

namespace {
const utils::Logger logger("NetUser");
}

NetUser::NetUser(const tPortSet& port) : port_(port) {}

NetUser::NetUser(const tHostSet& host, int index, const char* name, const char* desc)
    : port_(host, index, name ? name : "", desc ? desc : "")
{
}

bool NetUser::Equal(const tHostSet& host, const std::string& name, const std::string& desc) const
{
    return port_.Equal(host, name, desc);
}

bool NetUser::IsLocal() const
{
    const char* h = port_.host.host;
    return std::strcmp(h, "127.0.0.1") == 0 || std::strcmp(h, "localhost") == 0;
}

void NetUser::showHost() const
{
    LOG_INFO(logger) << "主机:" << port_.host.host;
}

void NetUser::showPort() const
{
    LOG_INFO(logger) << "端口:" << port_.description;
}

std::shared_ptr<ProjectSet> NetUser::allocSet() const
{
    return std::make_shared<ProjectSet>(port_);
}

void NetUser::append(const std::shared_ptr<ProjectSet>& project)
{
    if (!project) return;
    {
        AutoLock g(lock_);
        projects_.push_back(project);
    }
    LOG_INFO(logger) << "添加配置协议:" << project->getProto().name();
}

void NetUser::remove(int i)
{
    std::shared_ptr<ProjectSet> gone;  // released after the lock: it may stop a packer
    {
        AutoLock g(lock_);
        if (i < 0 || i >= int(projects_.size())) return;
        gone = projects_[size_t(i)];
        projects_.erase(projects_.begin() + i);
        if (current_ >= i) --current_;
    }
    LOG_INFO(logger) << "删除配置";
}

void NetUser::replace(int i, const std::shared_ptr<ProjectSet>& project)
{
    std::vector<std::shared_ptr<ProjectSet>> gone;
    AutoLock g(lock_);
    if (i < 0 || i >= int(projects_.size()) || !project) return;
    std::shared_ptr<ProjectSet> old = projects_[size_t(i)];
    for (auto& p : projects_)
        if (p == old) {
            gone.push_back(p);
            p = project;
        }
}

std::shared_ptr<ProjectSet> NetUser::at(int i) const
{
    AutoLock g(lock_);
    if (i < 0 || i >= int(projects_.size())) return nullptr;
    return projects_[size_t(i)];
}

void NetUser::setCurrentIndex(int i)
{
    AutoLock g(lock_);
    current_ = i;
}

int NetUser::currentIndex() const
{
    AutoLock g(lock_);
    return current_;
}

std::shared_ptr<ProjectSet> NetUser::currentSet() const
{
    AutoLock g(lock_);
    return at(current_);
}

int NetUser::count() const
{
    AutoLock g(lock_);
    return int(projects_.size());
}

bool NetUser::isEmpty() const
{
    return count() == 0;
}

std::string NetUser::currentName() const
{
    std::shared_ptr<ProjectSet> p = currentSet();
    return p ? p->getProto().name() : std::string();
}

std::shared_ptr<ProjectSet> NetUser::rowSet(int row) const
{
    AutoLock g(lock_);
    return at(row == -1 ? current_ : row);
}

std::shared_ptr<ProtoAbstract> NetUser::ProtoHandle() const
{
    std::shared_ptr<ProjectSet> p = currentSet();
    return p ? p->getPacker() : nullptr;
}

bool NetUser::IsStart() const
{
    std::shared_ptr<ProtoAbstract> packer = ProtoHandle();
    return packer && packer->IsStart();
}

bool NetUser::Start(int row, std::string* why)
{
    std::string reason;
    std::shared_ptr<ProjectSet> p = rowSet(row);
    std::shared_ptr<ProtoAbstract> packer = p ? p->allocPacker() : nullptr;
    if (!p)
        reason = "没有选择配置";
    else if (!packer)
        reason = "协议不支持:" + p->getProto().name();
    else if (!p->portReady())
        reason = port_.description + std::string(": ") + packer->portError();
    else if (packer->Start())
        return true;
    else
        reason = "仿真器启动失败";
    LOG_ERROR(logger) << "启动失败," << reason;
    if (why) *why = reason;
    return false;
}

void NetUser::Stop(int row)
{
    std::shared_ptr<ProjectSet> p = rowSet(row);
    if (!p) return;
    std::shared_ptr<ProtoAbstract> packer = p->getPacker();
    if (!packer) return;
    packer->setUser(nullptr);
    packer->Stop();
}

bool NetUser::safeFolderName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

namespace {
bool fail(std::string* why, const std::string& reason)
{
    LOG_ERROR(logger) << reason;
    if (why) *why = reason;
    return false;
}

// The reason the failed call on this thread logged last.
bool failLogged(std::string* why)
{
    if (why) *why = ErrCode::getErrString();
    return false;
}
}  // namespace

bool NetUser::Export(const std::string& base, std::string* why)
{
    const std::string desc(port_.description, strnlen(port_.description, sizeof port_.description));
    if (!safeFolderName(desc))
        return fail(why, "无法创建导出目录," + base + "/" + desc + ": 端口描述不能用作目录名");
    const std::string folder = base + "/" + desc;
    // The base is the operator's choice; the port's folder in it is made ours only and
    // held open, so that what is written below it stays there.
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return fail(why, "无法创建导出目录," + folder + ": " + std::strerror(errno));
    utils::OwnDir held;
    std::string reason;
    const bool opened = held.open(baseFd, desc, 0700, folder, reason);
    ::close(baseFd);
    if (!opened) return fail(why, "无法创建导出目录," + folder + ": " + reason);
    std::vector<std::shared_ptr<ProjectSet>> list;
    {
        AutoLock g(lock_);
        list = projects_;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string name = std::to_string(i) + "_" + list[i]->getProto().name();
        if (!list[i]->exportDataSet(held.path(name), folder + "/" + name)) return failLogged(why);
    }
    return true;
}

bool NetUser::Import(const std::string& file, std::string* why, std::string* note)
{
    std::shared_ptr<ProjectSet> project = allocSet();
    if (!project->importDataSet(file, note)) return failLogged(why);
    append(project);
    return true;
}

NetuserManager* NetuserManager::instance()
{
    static NetuserManager registry;
    return &registry;
}

std::shared_ptr<NetUser> NetuserManager::AddUser(const tHostSet& host, const std::string& name,
                                                 const std::string& desc)
{
    AutoLock g(lock_);
    for (const auto& u : users_)
        if (u->Equal(host, name, desc)) return u;
    auto made = std::make_shared<NetUser>(host, 0, name.c_str(), desc.c_str());
    users_.push_back(made);
    return made;
}

std::shared_ptr<NetUser> NetuserManager::GetUser(const tHostSet& host, const std::string& name,
                                                 const std::string& desc) const
{
    AutoLock g(lock_);
    for (const auto& u : users_)
        if (u->Equal(host, name, desc)) return u;
    return nullptr;
}

int NetuserManager::count() const
{
    AutoLock g(lock_);
    return int(users_.size());
}

std::vector<std::shared_ptr<NetUser>> NetuserManager::snapshot() const
{
    AutoLock g(lock_);
    return users_;
}

void NetuserManager::StopAll()
{
    // Packers are stopped outside the registry's lock: stopping joins their threads.
    for (const auto& port : snapshot()) {
        for (int i = 0; i < port->count(); ++i) {
            std::shared_ptr<ProjectSet> project = port->at(i);
            std::shared_ptr<ProtoAbstract> packer = project ? project->getPacker() : nullptr;
            if (!packer) continue;
            if (UserAbstract* observer = packer->getObserver()) packer->dropObserver(observer);
            packer->Stop();
        }
    }
}

bool NetuserManager::AnyRunning() const
{
    for (const auto& port : snapshot()) {
        for (int i = 0; i < port->count(); ++i) {
            std::shared_ptr<ProjectSet> project = port->at(i);
            std::shared_ptr<ProtoAbstract> packer = project ? project->getPacker() : nullptr;
            if (packer && packer->IsStart()) return true;
        }
    }
    return false;
}
