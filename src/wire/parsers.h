#pragma once
// Which layer follows which: the dispatch the layer kinds share.

#include <memory>

#include "wire/layer.h"

namespace wire {

std::unique_ptr<Layer> parseByEtherType(uint16_t etherType, const LayerSpan& rest);
std::unique_ptr<Layer> parseByIpProtocol(uint8_t protocol, const LayerSpan& rest);
std::unique_ptr<Layer> parseByUdpPorts(uint16_t srcPort, uint16_t dstPort, const LayerSpan& rest);

// The EtherType that announces a layer of this kind, or 0 when there is none.
uint16_t etherTypeOf(const Layer* layer);

// A layer kind defined outside this library (numbered from FirstCustom) that
// rides straight on Ethernet: its parser for an EtherType none of ours claims
// (null removes it). Meant for start-up; safe against parsing on other threads.
using EtherTypeParser = std::unique_ptr<Layer> (*)(const LayerSpan& rest);
void registerEtherTypeParser(uint16_t etherType, EtherTypeParser parser);

}  // namespace wire
