#pragma once
// How records reach the adapter inventory for their default addresses. The
// host's inventory (engine/adapter.cpp) installs itself here when the program
// starts, so that this folder needs nothing above it; a test may put another
// lookup in its place. When the lookup knows no such adapter, or no inventory
// was installed, records keep their plain defaults.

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
// The inventory's own lookup; it becomes the current one unless a test put
// another in place.
void setInventoryLookup(AdapterLookup lookup);

}  // namespace records
