#pragma once
// The observer through which a packer reports its users to the screen. The
// monitors implement it; the engine only calls Notify.

#include <memory>

class ProtoAbstract;

class UserAbstract {
public:
    // Called on an engine thread with the packer's user-list lock held (often the
    // queue lock too): record the event and hand it to your own thread; never call
    // back into the packer. act 1: user created, 2: user changed, 0: cleared (sent
    // only by Clear). index is the user's id; data is always null from the engine.
    // ProtoAbstract::dropObserver relies on the lock to wait out a call in flight.
    virtual void Notify(int act, int index, void* data) = 0;
    virtual void Clear() = 0;
    virtual void Bind(const std::shared_ptr<ProtoAbstract>& handle) = 0;

protected:
    // Observers are owned by the UI, never through this interface.
    ~UserAbstract() = default;
};
