#pragma once
// Makes the protocol layer records known to the record factory
// (DataSetLayer::newDataSet), so that templates, project files and received
// packets get the protocol's own record: registers the protocols' descriptors
// (protocols/descriptors.h), packers included. Call once at start-up; calling
// again changes nothing.

namespace protocols {

void registerRecords();

}  // namespace protocols
