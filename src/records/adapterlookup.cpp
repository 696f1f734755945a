#include "records/adapterlookup.h"

#include <mutex>

#include "engine/adapter.h"

namespace records {
namespace {
int inventoryMac(std::string const& description, unsigned char* out) {
    return Adapter::instance()->Mac(description, out);
}
std::string inventoryIp(std::string const& description) {
    return Adapter::instance()->IpAddr(description);
}
std::mutex lock;
AdapterLookup current{&inventoryMac, &inventoryIp};
}  // namespace

void setAdapterLookup(AdapterLookup lookup) {
    std::lock_guard<std::mutex> g(lock);
    current = lookup;
}

void useAdapterInventory() { setAdapterLookup({&inventoryMac, &inventoryIp}); }

AdapterLookup adapterLookup() {
    std::lock_guard<std::mutex> g(lock);
    return current;
}

}  // namespace records
