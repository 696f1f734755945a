#include "ui/main/monitorpages.h"

#include <utility>

namespace {

std::vector<MonitorEntry>& table()
{
    static std::vector<MonitorEntry> entries;
    return entries;
}

}  // namespace

void registerMonitorPage(int protoId, std::function<MonitorPage(QWidget* parent)> make)
{
    for (MonitorEntry& e : table()) {
        if (e.protoId == protoId) {
            e.make = std::move(make);
            return;
        }
    }
    table().push_back({protoId, std::move(make)});
}

const std::vector<MonitorEntry>& monitorPages()
{
    return table();
}

void clearMonitorPages()
{
    table().clear();
}
