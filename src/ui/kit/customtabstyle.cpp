#include "ui/kit/customtabstyle.h"

#include <QPainter>
#include <QStyleOptionTab>

QSize CustomTabStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const
{
    if (type == QStyle::CT_TabBarTab)
        return QSize(120, 44);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void CustomTabStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const
{
    if (element == CE_TabBarTabLabel) {
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
            const bool selected = tab->state & QStyle::State_Selected;
            if (selected) {
                painter->save();
                painter->setPen(QColor(0x89, 0xcf, 0xff));
                painter->setBrush(QColor(0x89, 0xcf, 0xff));
                painter->drawRect(tab->rect.adjusted(6, 6, -6, -6));
                painter->restore();
            }
            painter->save();
            painter->setPen(selected ? QColor(0xf8, 0xfc, 0xff) : QColor(0x5d, 0x5d, 0x5d));
            painter->drawText(tab->rect, Qt::AlignCenter, tab->text);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
