#include "ui/config/layerpages.h"

#include <map>
#include <utility>

#include "ui/config/devsetwidget.h"

// Each layer page's file defines its registration function, declared here and listed
// in builtinPages (one line each). Static libraries drop self-registering objects that
// nothing references, so the functions are called from here.

// The pages' registration functions:
void registerEthernetPage();
void registerIPv4Page();
void registerIcmpPage();
void registerUdpPage();
void registerArpPage();
void registerDhcpPage();
void registerPppoePage();
void registerIgmpPage();

namespace {

using Registration = void (*)();

const std::vector<Registration>& builtinPages()
{
    static const std::vector<Registration> pages = {
        &registerEthernetPage, &registerIPv4Page, &registerIcmpPage, &registerUdpPage,
        &registerArpPage,
        &registerDhcpPage,
        &registerPppoePage,
        &registerIgmpPage,
    };
    return pages;
}

std::map<unsigned short, LayerPageFactory>& table()
{
    static std::map<unsigned short, LayerPageFactory> entries;
    static bool filled = false;
    if (!filled) {
        filled = true;  // before the calls: they come back through registerLayerPage
        for (Registration r : builtinPages())
            r();
    }
    return entries;
}

}  // namespace

void registerLayerPage(unsigned short proto, LayerPageFactory make)
{
    table()[proto] = std::move(make);
}

void unregisterLayerPage(unsigned short proto)
{
    table().erase(proto);
}

bool hasLayerPage(unsigned short proto)
{
    const auto& t = table();
    auto it = t.find(proto);
    return it != t.end() && it->second;
}

DevSetWidget* createLayerPage(unsigned short proto, QWidget* parent)
{
    const auto& t = table();
    auto it = t.find(proto);
    if (it == t.end() || !it->second)
        return nullptr;
    return it->second(parent);
}

std::vector<unsigned short> layerPageNumbers()
{
    std::vector<unsigned short> out;
    for (const auto& e : table())
        if (e.second)
            out.push_back(e.first);
    return out;
}
