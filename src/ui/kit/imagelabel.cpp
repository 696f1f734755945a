#include "ui/kit/imagelabel.h"

#include <QLabel>
#include <QVBoxLayout>

ImageLabel::ImageLabel(QWidget* parent) : QWidget(parent)
{
    imageLabel = new QLabel(this);
    textLabel = new QLabel(this);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setFixedHeight(15);
    mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(imageLabel);
    mainLayout->addWidget(textLabel);
}

void ImageLabel::setImage(const QString& image)
{
    imageLabel->setPixmap(QPixmap(image));
}

void ImageLabel::setText(const QString& text)
{
    textLabel->setText(text);
}

QString ImageLabel::text() const
{
    return textLabel->text();
}

bool ImageLabel::hasImage() const
{
    return !imageLabel->pixmap(Qt::ReturnByValue).isNull();
}
