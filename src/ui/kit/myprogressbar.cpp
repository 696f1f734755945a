#include "ui/kit/myprogressbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

myProgressBar::myProgressBar(QWidget* parent) : QWidget(parent)
{
    titleLabel = new QLabel(this);
    titleLabel->setFixedHeight(15);
    progressBar = new QProgressBar(this);
    progressBar->setOrientation(Qt::Horizontal);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    mainLayout = new QHBoxLayout(this);
    mainLayout->addWidget(titleLabel);
    mainLayout->addWidget(progressBar);
}

void myProgressBar::setTitle(const QString& title)
{
    titleLabel->setText(title);
}

QString myProgressBar::title() const
{
    return titleLabel->text();
}

int myProgressBar::value() const
{
    return progressBar->value();
}

void myProgressBar::setValue(double value)
{
    // The bar ignores values outside its range, and a NaN has no integer value at all.
    if (!(value >= 0.0))
        value = 0.0;
    else if (value > 100.0)
        value = 100.0;
    progressBar->setValue(static_cast<int>(value));
}
