#pragma once
// Tab widget with its tabs on the left; re-emits every change of the current tab.
#include <QModelIndex>
#include <QTabWidget>

class TabListWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit TabListWidget(QWidget* parent = nullptr);

    int addPage(const QString& title, QWidget* page);
    void setCurrentPage(int index);

signals:
    void activeItem(int index);

public slots:
    void onTabSelect(const QModelIndex& index);
};
