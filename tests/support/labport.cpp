#include "support/labport.h"

#include "engine/protocolhandler.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "support/lab.h"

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

}  // namespace lab
