#include "ui/kit/tablistwidget.h"

#include "ui/kit/customtabstyle.h"

#include <QTabBar>

TabListWidget::TabListWidget(QWidget* parent) : QTabWidget(parent)
{
    setTabPosition(QTabWidget::West);
    // A widget does not own its style: this one lives as long as the widget, and goes after
    // the tab bar that was created before it.
    auto* style = new CustomTabStyle;
    style->setParent(this);
    tabBar()->setStyle(style);
    setObjectName("tabWidget");
    connect(this, SIGNAL(currentChanged(int)), this, SIGNAL(activeItem(int)));
}

int TabListWidget::addPage(const QString& title, QWidget* page)
{
    return addTab(page, title);
}

void TabListWidget::setCurrentPage(int index)
{
    setCurrentIndex(index);
}

void TabListWidget::onTabSelect(const QModelIndex&) {}
