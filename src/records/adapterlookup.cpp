#include "records/adapterlookup.h"

#include <mutex>

namespace records {
namespace {
std::mutex lock;
AdapterLookup current;
}  // namespace

void setAdapterLookup(AdapterLookup lookup) {
    std::lock_guard<std::mutex> g(lock);
    current = lookup;
}

AdapterLookup adapterLookup() {
    std::lock_guard<std::mutex> g(lock);
    return current;
}

}  // namespace records
