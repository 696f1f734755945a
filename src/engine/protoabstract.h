#pragma once
// One protocol instance (a packer) as the rest of the system sees it: protocol,
// port, strategy, template, the emulated users and one observer. PacketLayer is
// its engine.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/devset.h"
#include "utils/lock.h"

class DataSetLayer;
class PktUser;
namespace ini {
class IniFileBase;
}
class UserAbstract;

// The users' images a file holds, decoded and packed in one buffer (the reader
// holds each as text in a map node of its own: several times as much), so that an
// import can let the reader go before it makes a packer of as many users.
class StoredUsers {
public:
    // Takes the images of users 0 to count-1 out of the file's USER section,
    // erasing each key once it is decoded. Stops at the first user whose key is
    // missing or whose value is no Base64: LoadUsers reports that (label names
    // the file) after loading the users before it.
    void take(ini::IniFileBase& file, std::size_t count, const std::string& label);
    // User id's image; null past the users taken.
    const uint8_t* image(std::size_t id, std::size_t& size) const;
    // Why take stopped before count; empty when it did not.
    const std::string& failure() const { return failure_; }

private:
    std::string bytes_;
    std::vector<uint32_t> ends_;  // where each user's image ends in bytes_
    std::string failure_;
};

class ProtoAbstract {
public:
    explicit ProtoAbstract(int proto);
    // Does not destroy the users: PacketLayer's destructor does.
    virtual ~ProtoAbstract();
    ProtoAbstract(const ProtoAbstract&) = delete;
    ProtoAbstract& operator=(const ProtoAbstract&) = delete;

    virtual uint32_t failCount();
    virtual uint32_t succCount();
    // Mean total wait (ms) over the users that are done; 0 when none is.
    virtual uint32_t aveSecs();
    virtual bool Start() = 0;
    virtual bool StartBrige(PktUser* user, const std::shared_ptr<DataSetLayer>& chain) = 0;
    virtual void Stop() = 0;
    virtual bool IsStart() { return false; }
    virtual void AddPktUser(const tDevSet* dev) = 0;
    // Attaches to the port of that description: true when the port is open and capturing.
    virtual bool setDesc(const std::string& desc);
    // Why the port of the last setDesc is not open and capturing.
    virtual std::string portError() { return std::string(); }
    virtual void Notify(int act, int index, void* data);
    virtual std::string LogStr() { return std::string(); }
    // Writes base + ".ini" (section "USER": id = Base64 of the user's image) and
    // base/<id>.pcap per user; the folder must exist. The users are copied under
    // the locks first, so a running packer can be saved.
    virtual bool SavePacket(const std::string& base);
    // The same with the file and the folder named apart (the folder may be one held
    // open, utils::OwnDir::path()).
    bool SavePacket(const std::string& iniPath, const std::string& folder);
    // Loads the users it has from the file; the packet files are looked for in
    // the file's name without its trailing ".ini".
    virtual bool LoadPacket(const std::string& file);
    // The same from images already taken out of the file; error names the file
    // (label) and the user that failed. A user's stored id must equal its key.
    // Users before the failing one are already loaded: load into a packer that is
    // thrown away on failure.
    bool LoadUsers(const StoredUsers& users, const std::string& folder, const std::string& label,
                   std::string& error);

    void setProto(int proto) { proto_ = proto; }
    int getID() const { return proto_; }
    void setPort(const std::string& port) { port_ = port; }
    const std::string& getPort() const { return port_; }
    const std::string& getDesc() const { return desc_; }
    tDevSet* getDev() { return &dev_; }
    const std::shared_ptr<DataSetLayer>& getLayer() const { return layer_; }

    // Copies the settings, destroys the users, keeps the chain and builds new
    // users. Stop the packer first: its queue points at the users replaced here.
    void setDev(const tDevSet& dev, const std::shared_ptr<DataSetLayer>& chain);

    void setUser(UserAbstract* observer) { observer_ = observer; }
    // Drops the observer when it is still `observer`, then waits until no engine
    // thread is inside its Notify (each is made with the user-list lock held): the
    // observer may be destroyed once this returns.
    void dropObserver(UserAbstract* observer);
    UserAbstract* getObserver() const { return observer_; }

    int getUserCount();
    // The list is in id order for good (user i at position i; views sort their own
    // rows), so finding a user by id is an index.
    PktUser* getUser(int pos);
    PktUser* idat(int id);
    // Deletes every user. Refuses (false) while the packer runs: its queue still
    // points at them.
    bool clearUsers();

    // The user-list lock (recursive): monitors hold it while they read a user.
    Lock& userLock() { return userLock_; }

protected:
    // The engine's queue lock, taken before the user-list lock; none here.
    virtual Lock* queueLockPtr() { return nullptr; }
    // The users are about to be deleted (queue lock held): the engine lets go of them.
    virtual void forgetUsers() {}

    // Writers hold this lock (after the queue lock where both are taken).
    std::vector<PktUser*> users_;

private:
    int proto_;
    std::shared_ptr<DataSetLayer> layer_;
    std::string port_;
    std::string desc_;
    tDevSet dev_;
    std::atomic<UserAbstract*> observer_{nullptr};
    Lock userLock_{true};
};
