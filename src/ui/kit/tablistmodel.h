#pragma once
// String-list model of tab titles.
#include <QAbstractListModel>
#include <QStringList>

class TabListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit TabListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void addData(const QString& title);
    // Nothing for an index outside the list.
    void removeData(int index);

private:
    QStringList titles;
};
