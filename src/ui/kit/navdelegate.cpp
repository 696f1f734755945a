#include "ui/kit/navdelegate.h"

#include "ui/kit/navlistview.h"
#include "ui/kit/navmodel.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

NavDelegate::NavDelegate(QObject* parent)
    : QStyledItemDelegate(parent), nav(qobject_cast<NavListView*>(parent))
{
}

QSize NavDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    TreeNode* node = NavModel::nodeFromIndex(index);
    if (node && node->level == 1)
        return QSize(50, 35);
    return QSize(50, 28);
}

QString NavDelegate::badgeText(const QString& label)
{
    bool ok = false;
    const int value = label.toInt(&ok);
    if (ok && value > 999)
        return QStringLiteral("999+");
    if (label.size() >= 5)
        return label.left(4) + QStringLiteral("..");
    return label;
}

void NavDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const
{
    TreeNode* node = NavModel::nodeFromIndex(index);
    if (!node || !nav) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const NavListView* view = nav;

    const bool selected = option.state & QStyle::State_Selected;
    const bool hover = !selected && (option.state & QStyle::State_MouseOver);
    const QColor bg = selected ? view->getColorBgSelected()
                      : hover  ? view->getColorBgHover()
                               : view->getColorBgNormal();
    const QColor fg = selected ? view->getColorTextSelected()
                      : hover  ? view->getColorTextHover()
                               : view->getColorTextNormal();
    const QRect rect = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, bg);

    if (!node->children.empty()) {
        QPixmap marker(18, 16);
        marker.fill(Qt::transparent);
        QPainter p(&marker);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor markColor = view->getIcoColorBg() ? bg : fg;
        if (view->getIcoStyle() == NavListView::IcoStyle_Cross) {
            p.setPen(QPen(markColor, 2));
            p.drawLine(8, 8, 18, 8);
            if (node->collapsed)
                p.drawLine(12, 4, 12, 12);
        } else if (view->getIcoStyle() == NavListView::IcoStyle_Triangle) {
            p.setPen(Qt::NoPen);
            p.setBrush(markColor);
            QPolygon tri;
            if (node->collapsed)
                tri << QPoint(6, 4) << QPoint(6, 12) << QPoint(16, 8);
            else
                tri << QPoint(6, 4) << QPoint(18, 4) << QPoint(12, 10);
            p.drawPolygon(tri);
        }
        p.end();
        painter->drawPixmap(rect.left() + 4, rect.top() + (rect.height() - 16) / 2, marker);
    }

    const int inset = node->level == 2 ? 45 : 25;
    QFont font(QStringLiteral("Microsoft Yahei"));
    font.setPointSize(9);
    painter->setFont(font);
    painter->setPen(fg);
    painter->drawText(rect.adjusted(inset, 0, -inset, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());

    if (view->getLineVisible()
        && (node->level == 1 || (node->level == 2 && node->children.empty()))) {
        painter->setPen(QPen(view->getColorLine(), 1));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    }

    const QString info = node->label(0);
    if (view->getInfoVisible() && !info.isEmpty()) {
        const int cy = rect.center().y();
        const QRect badge(QPoint(rect.right() - 45, cy - 7), QPoint(rect.right() - 5, cy + 7));
        const QColor fill = selected ? view->getColorTextSelected() : view->getColorBgSelected();
        const QColor text = selected ? view->getColorBgSelected() : view->getColorTextSelected();
        QPainterPath path;
        path.addRoundedRect(badge, 7, 7);
        painter->fillPath(path, fill);
        QFont small(QStringLiteral("Microsoft Yahei"));
        small.setPointSize(8);
        painter->setFont(small);
        painter->setPen(text);
        painter->drawText(badge, Qt::AlignCenter, badgeText(info));
    }
    painter->restore();
}
