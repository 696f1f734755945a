#include "ui/kit/groupitem.h"

GroupItem::GroupItem() : QGroupBox(nullptr)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
}

void GroupItem::setSelect(bool select)
{
    selected = select;
    setStyleSheet(select ? "QGroupBox{border-color:#FF0000;}" : "QGroupBox{border-color:#000000;}");
    setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
}

QString GroupItem::titleText()
{
    return QStringLiteral("%1").arg(index + 1);
}

void GroupItem::onSelect(bool select)
{
    setChecked(select);
    if (select)
        emit selectIt();
}

void GroupItem::mousePressEvent(QMouseEvent* event)
{
    QGroupBox::mousePressEvent(event);
    if (!selected) {
        setSelect(true);
        emit selectIt();
    }
}
