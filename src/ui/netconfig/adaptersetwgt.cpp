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

QString AdapterSetWgt::errString(const platform::CommandResult& result)
{
    if (result.accessDenied || result.code == platform::kAccessDenied)
        return tr("无访问权限");
    if (result.timedOut)
        return tr("超时未完成");
    if (!result.started)
        return result.code == platform::kInvalidParameter ? tr("无效参数") : QString::fromStdString(result.error);
    const QStringList lines = QString::fromStdString(result.output).split('\n', Qt::SkipEmptyParts);
    for (int i = lines.size() - 1; i >= 0; --i)
        if (!lines[i].trimmed().isEmpty())
            return lines[i].trimmed();
    return tr("退出码%1").arg(result.code);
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
