#pragma once
// The bridge of a user that must learn its peer's MAC before it sends: a
// one-user ARP project on the owner's port. The request announces the user's
// own IP at the user's own MAC, so the peer learns the address it will answer.

#include <memory>
#include <string>

#include "engine/pktuser.h"

class ArpPktLayer;
class PortLink;
class tPortSet;

class ArpBridge : public BridgeProject {
public:
    // link: where the bridge's packer sends; null for the system's port registry.
    ArpBridge(const PktUser& user, const tPortSet& port, PortLink* link);
    ~ArpBridge() override;

    std::shared_ptr<ProtoAbstract> bridgePacker() const override;
    std::shared_ptr<DataSetLayer> bridgeLayer() const override { return chain_; }
    void prepareBridge() override;

    const std::string& portDesc() const { return desc_; }

private:
    std::shared_ptr<DataSetLayer> chain_;
    std::shared_ptr<ArpPktLayer> packer_;
    std::string desc_;
    PortLink* link_;
};
