#pragma once
// How records reach the adapter inventory for their default addresses: the
// host's inventory (Adapter) unless a test installs another lookup. When the
// lookup knows no such adapter, records keep their plain defaults.

#include <string>

namespace records {

struct AdapterLookup {
    // Copies the hardware address of the adapter with that exact description
    // and returns its length; 0 when there is none.
    int (*mac)(std::string const& description, unsigned char* out) = nullptr;
    // The adapter's current IPv4 address as dotted text; empty when none.
    std::string (*ip)(std::string const& description) = nullptr;
};

void setAdapterLookup(AdapterLookup lookup);
AdapterLookup adapterLookup();
// Back to the host's adapter inventory.
void useAdapterInventory();

}  // namespace records
