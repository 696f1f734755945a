#pragma once
// The observer through which a packer reports its users to the screen. The
// monitors implement it; the engine only calls Notify.

#include <memory>

class ProtoAbstract;

class UserAbstract {
public:
    // Called on an engine thread, often with the packer's queue lock held: record
    // the event and hand it to your own thread; never call back into the packer.
    // act 1: user added, 2: user changed, 0: cleared (sent only by Clear). index is
    // the user's id; data is always null from the engine.
    virtual void Notify(int act, int index, void* data) = 0;
    virtual void Clear() = 0;
    virtual void Bind(const std::shared_ptr<ProtoAbstract>& handle) = 0;

protected:
    // Observers are owned by the UI, never through this interface.
    ~UserAbstract() = default;
};
