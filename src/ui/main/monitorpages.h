#pragma once
// The one place where the simulation-results page finds the monitor of a protocol.
// Each monitor page is a widget and at the same time the engine's observer of one
// packer; it has a signal showTree(QAbstractItemModel*) that the results page forwards
// to the main window's packet-analysis dock. The monitors register theirs at start-up,
// in the order the results page stacks them.

#include <functional>
#include <vector>

class QWidget;
class UserAbstract;

struct MonitorPage {
    QWidget* widget = nullptr;          // owned by the parent given to the factory
    UserAbstract* observer = nullptr;   // the same object, seen by the engine
};

struct MonitorEntry {
    int protoId = 0;
    std::function<MonitorPage(QWidget* parent)> make;
};

// A second registration of one protocol replaces the first in its place.
void registerMonitorPage(int protoId, std::function<MonitorPage(QWidget* parent)> make);
const std::vector<MonitorEntry>& monitorPages();
// For tests: forget every registration.
void clearMonitorPages();
