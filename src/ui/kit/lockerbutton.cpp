#include "ui/kit/lockerbutton.h"

#include <QHBoxLayout>
#include <QLabel>

LockerButton::LockerButton(QWidget* parent) : QPushButton(parent)
{
    imageLabel = new QLabel(this);
    imageLabel->setFixedWidth(20);
    imageLabel->setScaledContents(true);
    imageLabel->setStyleSheet("QLabel{background-color:transparent;}");

    textLabel = new QLabel(this);
    textLabel->setStyleSheet("QLabel{color:#0070f3;font:bold;}");

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(textLabel, 1, Qt::AlignLeft);
    layout->addStretch();
    layout->addWidget(imageLabel, 1, Qt::AlignRight);
}

void LockerButton::SetImageLabel(const QPixmap& pixmap)
{
    imageLabel->setPixmap(pixmap);
}

void LockerButton::SetTextLabel(QString text)
{
    textLabel->setText(text);
}

QLabel* LockerButton::GetImageHandle()
{
    return imageLabel;
}

QLabel* LockerButton::GetTextHandle()
{
    return textLabel;
}
