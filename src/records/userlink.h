#pragma once
// The per-user link and network values that the template's Ethernet and IPv4
// records fill for user i and read back when they build that user's packet.
// The engine's user derives from it. Host byte order except the addresses.

#include <cstdint>

struct tUserLink {
    // Polymorphic so that a record can ask a user for its protocol's own values.
    virtual ~tUserLink() = default;

    uint16_t outer_type = 0;  // EtherType, or the first tag's TPID
    uint8_t own_mac[6] = {};
    uint8_t peer_mac[6] = {};
    uint8_t vlan_count = 0;
    uint16_t next_type[2] = {};  // the type that follows tag k
    uint16_t vlan_id[2] = {};
    uint32_t own_ip = 0;   // network order
    uint32_t peer_ip = 0;  // network order
    int index = 0;         // the user's number: which step value applies
};
