#include "protocols/packerregistry.h"

#include "protocols/descriptors.h"

namespace protocols {

void registerPackers() { registerProtocols(); }

}  // namespace protocols
