#include "protocols/recordregistry.h"

#include "protocols/descriptors.h"

namespace protocols {

void registerRecords() { registerProtocols(); }

}  // namespace protocols
