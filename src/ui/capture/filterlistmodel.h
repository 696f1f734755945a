#pragma once
// The words of the capture-filter language that the capture page's filter edit offers.
#include <QStringList>

class FilterListModel {
public:
    // Every word, in the order the popup lists them.
    static QStringList getModelList();
};
