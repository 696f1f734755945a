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

}  // namespace wire
