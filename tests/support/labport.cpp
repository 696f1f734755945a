#include "support/labport.h"

#include "engine/protocolhandler.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "support/lab.h"

using namespace std::chrono_literals;

namespace lab {

std::string prepareEmulatorPort(const LabInfo& info)
{
    protocols::registerRecords();
    protocols::registerPackers();
    ProtocolHandler* reg = ProtocolHandler::instance();
    reg->UpdatePorts();
    if (!reg->GetDev(info.emuIf)) return "port " + info.emuIf + " not found";
    return {};
}

std::string remakeEmulatorLink(const LabInfo& info, const std::vector<std::string>& morePeerAddresses)
{
    const std::string p = "/" + std::to_string(info.prefix);
    const std::vector<std::vector<std::string>> emuSide = {
        {"ip", "link", "add", info.emuIf, "address", info.emuMac, "type", "veth", "peer", "name", info.peerIf,
         "address", info.peerMac, "netns", info.peerNs},
        {"ip", "-4", "addr", "add", info.emuIp + p, "dev", info.emuIf},
        {"ip", "link", "set", info.emuIf, "up"},
    };
    for (const auto& argv : emuSide) {
        RunResult r = run(argv, 10s);
        if (!r.ok()) return r.describe();
    }
    std::vector<std::vector<std::string>> peerSide = {{"ip", "-4", "addr", "add", info.peerIp + p, "dev", info.peerIf}};
    for (const std::string& a : morePeerAddresses) peerSide.push_back({"ip", "-4", "addr", "add", a, "dev", info.peerIf});
    peerSide.push_back({"ip", "link", "set", info.peerIf, "up"});
    for (const auto& argv : peerSide) {
        RunResult r = info.inPeer(argv, 10s);
        if (!r.ok()) return r.describe();
    }
    return {};
}

}  // namespace lab
