#pragma once
// The protocol numbers of the emulations (and TCP, a name a project may
// carry). Ethernet, IPv4 and the VLAN tag are numbered with their records
// (records/protoset.h). What each number means is its descriptor
// (protocols/descriptors.h).

#include "records/protoset.h"

// Of the same type as the records' own numbers, so that the two mix in one list.
constexpr ProtoNumber PROTO_ICMP = ProtoNumber(7);
constexpr ProtoNumber PROTO_UDP = ProtoNumber(8);
constexpr ProtoNumber PROTO_TCP = ProtoNumber(9);
constexpr ProtoNumber PROTO_DHCPV4 = ProtoNumber(10);
constexpr ProtoNumber PROTO_ARP = ProtoNumber(11);
constexpr ProtoNumber PROTO_PPPOE = ProtoNumber(12);
constexpr ProtoNumber PROTO_IGMP = ProtoNumber(13);
