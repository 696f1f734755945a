#pragma once
// One emulated port as the user interface sees it: a port of a host with the
// projects defined on it and the current one; and the process-wide registry
// that hands out one shared NetUser per (host, adapter name, description).

#include <memory>
#include <string>
#include <vector>

#include "records/devset.h"
#include "utils/lock.h"

class ProjectSet;
class ProtoAbstract;

class NetUser {
public:
    explicit NetUser(const tPortSet& port);
    NetUser(const tHostSet& host, int index, const char* name, const char* desc);
    NetUser(const NetUser&) = delete;
    NetUser& operator=(const NetUser&) = delete;

    bool Equal(const tHostSet& host, const std::string& name, const std::string& desc) const;
    bool IsLocal() const;
    void showHost() const;
    void showPort() const;
    tPortSet& PortSet() { return port_; }

    // A new project for this port; not added to the list.
    std::shared_ptr<ProjectSet> allocSet() const;
    void append(const std::shared_ptr<ProjectSet>& project);
    // Rows outside 0 … count-1 do nothing. The current index follows its
    // project: it drops by one when the removed row is at or below it.
    void remove(int i);
    // Every row holding the same project as row i now holds the given one.
    void replace(int i, const std::shared_ptr<ProjectSet>& project);
    std::shared_ptr<ProjectSet> at(int i) const;
    void setCurrentIndex(int i);
    int currentIndex() const;
    std::shared_ptr<ProjectSet> currentSet() const;
    int count() const;
    bool isEmpty() const;
    std::string currentName() const;

    std::shared_ptr<ProtoAbstract> ProtoHandle() const;
    bool IsStart() const;
    // Row -1 is the current project. A fresh packer with fresh users each time;
    // it runs only on an open, capturing port. False with the reason in `why`.
    bool Start(int row, std::string* why = nullptr);
    void Stop(int row);

    // Writes every project under base/<description>/<i>_<protocol>.ini.
    bool Export(const std::string& base, std::string* why = nullptr);
    // Reads one project file into a new project and appends it. note: as
    // ProjectSet::importDataSet.
    bool Import(const std::string& file, std::string* why = nullptr, std::string* note = nullptr);

    // A description is used as a folder name: one path component, no "." or
    // "..", no separator, no control characters.
    static bool safeFolderName(const std::string& name);

private:
    std::shared_ptr<ProjectSet> rowSet(int row) const;

    tPortSet port_;
    mutable Lock lock_{true};  // guards the list and the current index
    std::vector<std::shared_ptr<ProjectSet>> projects_;
    int current_ = -1;
};

class NetuserManager {
public:
    static NetuserManager* instance();

    // The first registered port that matches, else a new one (port index 0).
    std::shared_ptr<NetUser> AddUser(const tHostSet& host, const std::string& name,
                                     const std::string& desc);
    std::shared_ptr<NetUser> GetUser(const tHostSet& host, const std::string& name,
                                     const std::string& desc) const;
    int count() const;

    // Every project's packer of every port stopped, its observer dropped first
    // (waiting for a notice in flight), so nothing calls a page that is freed next.
    void StopAll();
    // Whether any project of any port has a running packer.
    bool AnyRunning() const;

private:
    NetuserManager() = default;
    std::vector<std::shared_ptr<NetUser>> snapshot() const;
    mutable Lock lock_{true};
    std::vector<std::shared_ptr<NetUser>> users_;
};
