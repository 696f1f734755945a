#include "records/adapterlookup.h"

#include <mutex>

namespace records {
namespace {
bool same(AdapterLookup const& a, AdapterLookup const& b) { return a.mac == b.mac && a.ip == b.ip; }

// Constant-initialised: the inventory may install itself before main.
std::mutex lock;
AdapterLookup current;
AdapterLookup inventory;
}  // namespace

void setAdapterLookup(AdapterLookup lookup) {
    std::lock_guard<std::mutex> g(lock);
    current = lookup;
}

void useAdapterInventory() {
    std::lock_guard<std::mutex> g(lock);
    current = inventory;
}

void setInventoryLookup(AdapterLookup lookup) {
    std::lock_guard<std::mutex> g(lock);
    if (same(current, inventory)) current = lookup;
    inventory = lookup;
}

AdapterLookup adapterLookup() {
    std::lock_guard<std::mutex> g(lock);
    return current;
}

}  // namespace records
