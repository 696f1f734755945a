#pragma once
// The base of a protocol's packer, in the manner of the records' tRecord: the
// protocol's user type is a template parameter, every user of the packer is
// made by GetInitUser here (so a user the engine hands back is always one of
// them), and the protocol's hooks receive its own user type. The order in
// which the engine calls the hooks is told once, in packetlayer.h.

#include "engine/packetlayer.h"

template <class User>
class tPacker : public PacketLayer {
public:
    using UserType = User;

    explicit tPacker(int proto) : PacketLayer(proto) {}

    // The engine's hooks, public so that tests can drive them one by one. Each
    // hands the protocol's own user to the typed hook below.
    PktUser* GetInitUser(PktUser* from) final
    {
        return from ? new User(static_cast<const User&>(*from)) : new User();
    }
    void CopyUser(PktUser* to, PktUser* from) final
    {
        if (to && from) to->copyState(from);
    }
    bool ParseUser(PktUser* user, wire::Layer* layer) final { return parseUser(own(user), layer); }
    bool SetPktUser(PktUser* user, int index, const tDataSet* layer) final
    {
        return user && setUser(own(user), index, layer);
    }
    void SetUserBeforeSend(PktUser* user) final { beforeSend(own(user)); }
    void SetUserAfterSend(PktUser* user) final { afterSend(own(user)); }
    bool TimeOut(PktUser* user, uint64_t waitedMs) final { return timeOut(own(user), waitedMs); }
    bool Receives(const PktUser* user) const final { return receives(static_cast<const User&>(*user)); }
    wire::Packet* UpdatePacket(PktUser* user) final { return updatePacket(own(user)); }
    BridgeProject* AddBridge(PktUser* user, const tPortSet& port) final
    {
        return user ? addBridge(own(user), port) : nullptr;
    }
    bool HoldsLink(const PktUser* user) const final { return holdsLink(static_cast<const User&>(*user)); }
    wire::Packet* HeldPacket(PktUser* user) final { return heldPacket(own(user)); }

protected:
    static User& own(PktUser* user) { return static_cast<User&>(*user); }

    // The typed hooks; by default each does what PacketLayer's does.
    virtual bool parseUser(User& user, wire::Layer* layer) { return PacketLayer::ParseUser(&user, layer); }
    virtual bool setUser(User& user, int index, const tDataSet* layer)
    {
        return PacketLayer::SetPktUser(&user, index, layer);
    }
    virtual void beforeSend(User&) {}
    virtual void afterSend(User&) {}
    virtual bool timeOut(User&, uint64_t) { return false; }
    virtual bool receives(const User& user) const { return PacketLayer::Receives(&user); }
    virtual wire::Packet* updatePacket(User& user) { return PacketLayer::UpdatePacket(&user); }
    virtual BridgeProject* addBridge(User&, const tPortSet&) { return nullptr; }
    virtual bool holdsLink(const User&) const { return false; }
    virtual wire::Packet* heldPacket(User&) { return nullptr; }
};
