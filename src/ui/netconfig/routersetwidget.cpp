#include "ui/netconfig/routersetwidget.h"

#include "ui/kit/tablewidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RouterSetWidget::RouterSetWidget(QWidget* parent) : AdapterSetWgt(parent), model_(this)
{
    QGridLayout* grid = buildPage(tr("当前路由"), &model_, tr("路由设置"), &table_);
    table_->setObjectName("routeTable");
    // Dotted masks and gateways need their room; the metric takes what is left.
    for (int column = 0; column < 4; ++column)
        table_->setRatorForColumn(column, 20);
    QWidget* setBox = grid->parentWidget();
    struct Row {
        const char* label;
        const char* name;
        QLineEdit** edit;
    } rows[] = {
        {QT_TR_NOOP("目的地址:"), "destinationEdit", &destinationEdit_},
        {QT_TR_NOOP("子网掩码:"), "maskEdit", &maskEdit_},
        {QT_TR_NOOP("网关地址:"), "gatewayEdit", &gatewayEdit_},
    };
    int r = 0;
    for (const Row& row : rows) {
        *row.edit = new QLineEdit(setBox);
        (*row.edit)->setObjectName(row.name);
        grid->addWidget(new QLabel(tr(row.label), setBox), r, 0);
        grid->addWidget(*row.edit, r, 1, 1, 2);
        ++r;
    }
    result_ = addResultLabel(grid, 3);
    auto* add = new QPushButton(tr("添加路由"), setBox);
    add->setObjectName("addButton");
    auto* del = new QPushButton(tr("删除路由"), setBox);
    del->setObjectName("deleteButton");
    grid->addWidget(add, 4, 1);
    grid->addWidget(del, 4, 2);
    connect(add, &QPushButton::pressed, this, &RouterSetWidget::onAddRouter);
    connect(del, &QPushButton::pressed, this, &RouterSetWidget::onDelRouter);
}

void RouterSetWidget::updateHmi()
{
    selected_.reset();
    model_.setAdapter(adapter_.routes);
}

void RouterSetWidget::onSelect(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    selected_ = model_.index(index.row(), 1).data(Qt::UserRole).value<tRouter>();
    destinationEdit_->setText(model_.index(index.row(), 1).data().toString());
    maskEdit_->setText(model_.index(index.row(), 2).data().toString());
    gatewayEdit_->setText(model_.index(index.row(), 3).data().toString());
}

void RouterSetWidget::onAddRouter()
{
    platform::CommandResult r =
        runner().addRoute(adapter_.name, destinationEdit_->text().toStdString(), maskEdit_->text().toStdString(),
                          gatewayEdit_->text().toStdString());
    showResult(result_, r, tr("添加路由成功!"), tr("添加路由失败,%1!").arg(errString(r)));
}

void RouterSetWidget::onDelRouter()
{
    // The gateway picks one of several routes to the same destination, and the
    // clicked row's metric the one of several through the same gateway, as long
    // as the edits still show that row.
    long long metric = -1;
    if (selected_ && destinationEdit_->text() == RouterModel::iptoString(selected_->destination) &&
        maskEdit_->text() == RouterModel::iptoString(selected_->mask) &&
        gatewayEdit_->text() == RouterModel::iptoString(selected_->nextHop))
        metric = static_cast<long long>(selected_->metric1);
    platform::CommandResult r =
        runner().delRoute(adapter_.name, destinationEdit_->text().toStdString(), maskEdit_->text().toStdString(),
                          gatewayEdit_->text().toStdString(), metric);
    showResult(result_, r, tr("删除路由成功!"), tr("删除路由失败,%1!").arg(errString(r)));
}
