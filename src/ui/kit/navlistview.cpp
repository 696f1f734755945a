#include "ui/kit/navlistview.h"

#include <QScrollBar>

#include "ui/kit/navmodel.h"

NavListView::NavListView(QWidget* parent) : QTreeView(parent)
{
    setAutoExpandDelay(10);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
}

int NavListView::contentWidth() const
{
    const int bar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    return sizeHintForColumn(0) + 2 * frameWidth() + bar;
}

void NavListView::refresh()
{
    if (auto* nav = qobject_cast<NavModel*>(model()))
        nav->updateModel(true);
}

void NavListView::setInfoVisible(bool visible)
{
    infoVisible = visible;
}

void NavListView::setLineVisible(bool visible)
{
    lineVisible = visible;
}

void NavListView::setIcoColorBg(bool bg)
{
    icoColorBg = bg;
}

void NavListView::setIcoStyle(NavListView::IcoStyle style)
{
    icoStyle = style;
}

void NavListView::setColorLine(QColor line)
{
    colorLine = line;
}

void NavListView::setColorBg(QColor normal, QColor selected, QColor hover)
{
    colorBgNormal = normal;
    colorBgSelected = selected;
    colorBgHover = hover;
}

void NavListView::setColorText(QColor normal, QColor selected, QColor hover)
{
    colorTextNormal = normal;
    colorTextSelected = selected;
    colorTextHover = hover;
}
