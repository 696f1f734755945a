#include "ui/kit/animationbutton.h"

#include <QPainter>
#include <QVariantAnimation>

AnimationButton::AnimationButton(QWidget* parent) : QWidget(parent)
{
    // Plain value animations: only the steps are wanted, no property is animated.
    enterAnimation = new QVariantAnimation(this);
    enterAnimation->setStartValue(0);
    enterAnimation->setEndValue(5);
    enterAnimation->setDuration(200);
    connect(enterAnimation, SIGNAL(valueChanged(QVariant)), this, SLOT(enterImageChanged(QVariant)));

    leaveAnimation = new QVariantAnimation(this);
    leaveAnimation->setStartValue(0);
    leaveAnimation->setEndValue(5);
    leaveAnimation->setDuration(200);
    connect(leaveAnimation, SIGNAL(valueChanged(QVariant)), this, SLOT(leaveImageChanged(QVariant)));
}

void AnimationButton::setImage(const QString& path)
{
    image = path;
    pixWidth = oldWidth = width();
    pixHeight = oldHeight = height();
    targetWidth = pixWidth - 25;
    targetHeight = pixHeight - 25;
    update();
}

void AnimationButton::setText(const QString& caption)
{
    text = caption;
    update();
}

void AnimationButton::enterImageChanged(QVariant index)
{
    const int i = index.toInt();
    targetWidth = pixWidth + 5 * i;
    targetHeight = pixHeight + 5 * i;
    update();
}

void AnimationButton::leaveImageChanged(QVariant index)
{
    const int i = index.toInt();
    targetWidth = pixWidth - 5 * i;
    targetHeight = pixHeight - 5 * i;
    update();
}

void AnimationButton::enterEvent(QEvent*)
{
    pixWidth -= 25;
    pixHeight -= 25;
    enter = true;
    leave = false;
    enterAnimation->start();
}

void AnimationButton::leaveEvent(QEvent*)
{
    pixWidth = oldWidth;
    pixHeight = oldHeight;
    enter = false;
    leave = true;
    leaveAnimation->start();
}

void AnimationButton::paintEvent(QPaintEvent*)
{
    if (image.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPixmap pix(image);
    if (pix.isNull() || targetWidth <= 0 || targetHeight <= 0)
        return;
    pix = pix.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (enter || leave) {
        const int x = (width() - targetWidth) / 2;
        const int y = (height() - targetHeight) / 2 - 10;
        painter.drawPixmap(x, y, pix);
        painter.drawText(QRect(0, height() - 19, width(), 20), Qt::AlignCenter, text);
    }
}
