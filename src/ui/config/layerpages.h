#pragma once
// The one table of layer setting pages: protocol number -> factory. Each page's own
// file holds a registration function that adds its entry (registerLayerPage); the
// list of those functions below is run once, on the table's first use. Numbers
// without an entry (TCP, VLAN, unknown) get no page.

#include <functional>
#include <vector>

class DevSetWidget;
class QWidget;

using LayerPageFactory = std::function<DevSetWidget*(QWidget* parent)>;

// A second registration of one number replaces the first.
void registerLayerPage(unsigned short proto, LayerPageFactory make);
// For tests: takes an entry out again.
void unregisterLayerPage(unsigned short proto);
bool hasLayerPage(unsigned short proto);
// A new page for the number, or null when it has none.
DevSetWidget* createLayerPage(unsigned short proto, QWidget* parent);
// The numbers that have a page, in increasing order.
std::vector<unsigned short> layerPageNumbers();
