#pragma once
// Item painter for NavListView: coloured rows, expand markers, bottom lines and a count
// badge, all taken from the view's settings.
#include <QStyledItemDelegate>

class NavListView;

class NavDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // parent is the NavListView whose settings are used (any other parent paints as the standard delegate).
    explicit NavDelegate(QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The badge text for a label: "999+" above 999, else cut to 4 characters and "..".
    static QString badgeText(const QString& label);

private:
    NavListView* nav;
};
