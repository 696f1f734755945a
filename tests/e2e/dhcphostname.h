#pragma once
// Types option 12 (Host Name) as text into the DHCP page's option table, adding the
// row when the template has none; `typed` says whether the table now holds it.
#include "ui/config/dhcppage.h"
#include "ui/config/magicoptionmodel.h"
#include "ui/config/tablebox.h"
#include "ui/kit/tablewidget.h"
#include "ui/pagedriver.h"
#include "ui/tablecells.h"

namespace e2e {

inline void typeDhcpHostName(DevSetWidget* layer, const char* name, bool& typed)
{
    auto* dhcp = dynamic_cast<DhcpDev*>(layer);
    if (!dhcp)
        return;
    MagicOptionModel* options = dhcp->optionModel();
    int row = -1;
    for (int r = 0; r < options->rowCount(); ++r)
        if (options->getOpts().at(r).code == 12)
            row = r;
    TableCells cells(dhcp->optionBox()->table());
    if (row < 0) {
        clickOn(dhcp->optionBox()->addButton());
        row = options->rowCount() - 1;
        cells.choose(row, 0, 11);  // 0x000c (Host Name)
    }
    if (options->getOpts().at(row).hex)
        cells.toggle(row, 1);
    typed = cells.type(row, 3, name) && options->getOpts().at(row).code == 12 &&
            options->index(row, 3).data().toString() == name;
}

}  // namespace e2e
