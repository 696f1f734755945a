#include "ui/netconfig/adaptersetwgt.h"

#include "ui/kit/tablewidget.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcNetConfig, "NetConfig")

AdapterSetWgt::AdapterSetWgt(QWidget* parent) : QWidget(parent)
{
    // sudo asks for the password through this program's password-prompt mode.
    options_.askpassProgram = QCoreApplication::applicationFilePath().toStdString();
}

void AdapterSetWgt::setAdapter(const tAdapter& adapter)
{
    adapter_ = adapter;
    updateHmi();
}

void AdapterSetWgt::updateAdapter()
{
    emit updateData(static_cast<int>(adapter_.index));
}

void AdapterSetWgt::showResult(QLabel* label, const platform::CommandResult& result, const QString& success,
                               const QString& failure)
{
    QString detail = QString::fromStdString(result.output).trimmed();
    if (!result.error.empty())
        detail = (detail.isEmpty() ? QString() : detail + '\n') + QString::fromStdString(result.error);
    label->setToolTip(detail);
    if (!result.ok()) {
        label->setStyleSheet("color:red;");
        label->setText(failure);
        qCWarning(lcNetConfig).noquote() << adapter_.name.c_str() << failure << detail;
        return;
    }
    label->setStyleSheet("color:blue;");
    label->setText(success);
    qCInfo(lcNetConfig).noquote() << adapter_.name.c_str() << success << detail;
    updateAdapter();
}

QGridLayout* AdapterSetWgt::buildPage(const QString& listTitle, QAbstractItemModel* model, const QString& setTitle,
                                      TableWidget** table)
{
    auto* listBox = new QGroupBox(listTitle, this);
    *table = new TableWidget(listBox);
    (*table)->setModel(model);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->addWidget(*table);
    connect(*table, &QAbstractItemView::clicked, this, &AdapterSetWgt::onSelect);

    auto* setBox = new QGroupBox(setTitle, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listBox, 70);
    layout->addWidget(setBox, 30);
    return new QGridLayout(setBox);
}

QLabel* AdapterSetWgt::addResultLabel(QGridLayout* grid, int row)
{
    auto* label = new QLabel(grid->parentWidget());
    label->setObjectName("resultLabel");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet("color:red;");
    grid->addWidget(label, row, 1, 1, 6);
    return label;
}
