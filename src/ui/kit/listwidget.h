#pragma once
// List view whose rows and data come from its owner: the owner answers the invoke*
// signals through their reference arguments (connect them directly).
#include <QListView>

class ListModel;

class ListWidget : public QListView
{
    Q_OBJECT
public:
    explicit ListWidget(QWidget* parent = nullptr);

    ListModel* listModelHandle() const { return listModel; }

signals:
    void invokeRowCount(QModelIndex parent, int& count);
    void invokeData(QModelIndex index, int role, QVariant& variant);

private:
    ListModel* listModel;
};
