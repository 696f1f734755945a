#include "ui/kit/lqstartwidget.h"

#include "ui/kit/kitresources.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

LQStartWidget::LQStartWidget(QWidget* parent) : QDialog(parent)
{
    mainLayout = new QGridLayout(this);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(70, 70, 70, 70);

    countLabel = new QLabel(this);
    countLabel->setAlignment(Qt::AlignCenter);
    countLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    countLabel->setStyleSheet("color: rgb(255, 255, 255);\nfont: 75 45pt \"楷体\";\n"
                              "background-color: rgb(55, 55, 55);");

    tipLabel = new QLabel(QStringLiteral("程序加载中"), this);
    tipLabel->setMinimumHeight(40);
    tipLabel->setMaximumHeight(40);
    tipLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tipLabel->setStyleSheet("color: rgb(255, 255, 255);\nfont: 75 12pt \"楷体\";\n"
                            "background-color: rgb(55, 55, 55);");

    mainLayout->addWidget(countLabel, 1, 0);
    mainLayout->addWidget(tipLabel, 2, 0);
    setStyleSheet("QLabel{color:rgb(255,255,255);font:45 25pt \"楷体\";"
                  "background-color:rgb(55,55,55)}");
    resize(300, 300);

    setWindowOpacity(1.0);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    pixWidth = width();
    pixHeight = height();

    loadingTimer = new QTimer(this);
    loadingTimer->setInterval(100);
    connect(loadingTimer, SIGNAL(timeout()), this, SLOT(slotLoading()));
    countTimer = new QTimer(this);
    countTimer->setInterval(1001);
    connect(countTimer, SIGNAL(timeout()), this, SLOT(slotCountShow()));
    angle = 0;
    countLabel->setText(QStringLiteral("0"));
}

void LQStartWidget::setLoadText(const QString& text)
{
    if (text.isEmpty())
        return;
    tipLabel->setText(text);
    tipLabel->setWordWrap(true);
    tipLabel->adjustSize();
    tipLabel->setScaledContents(true);
}

void LQStartWidget::setLoadTime(int seconds)
{
    countdown = seconds;
    countLabel->setText(QString::number(seconds));
}

void LQStartWidget::setStartShow(int seconds)
{
    setLoadTime(seconds);
    // Nothing to count down: a modal splash would otherwise never close.
    if (countdown <= 0) {
        loading = false;
        emit signalLoadFinish();
        return;
    }
    countTimer->start();
    loading = true;
    exec();
}

bool LQStartWidget::isLoading()
{
    return isVisible();
}

QString LQStartWidget::loadText() const
{
    return tipLabel->text();
}

QString LQStartWidget::countText() const
{
    return countLabel->text();
}

void LQStartWidget::finish()
{
    loadingTimer->stop();
    countTimer->stop();
    loading = false;
    emit signalLoadFinish();
    close();
}

void LQStartWidget::stopLoading()
{
    finish();
}

void LQStartWidget::slotLoading()
{
    countTimer->start();
    loading = true;
    show();
}

void LQStartWidget::slotCountShow()
{
    --countdown;
    countLabel->setText(QString::number(countdown));
    if (countdown <= 0)
        finish();
    update();
}

void LQStartWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(pixWidth / 2, pixHeight / 2);
    painter.rotate(angle);
    painter.translate(-pixWidth / 2, -pixHeight / 2);
    const QRect area(0, 0, pixWidth, pixHeight);
    initKitResources();
    const QPixmap emblem(QStringLiteral(":/intiloading.png"));
    if (!emblem.isNull()) {
        painter.drawPixmap(area, emblem);
    } else {
        // No emblem built in: a plain arc turns instead.
        painter.setPen(QPen(QColor(0x12, 0x96, 0xdb), 8));
        painter.drawArc(area.adjusted(10, 10, -10, -10), 0, 270 * 16);
    }
    angle = angle >= 359 ? 0 : angle + 1;
}

void LQStartWidget::mousePressEvent(QMouseEvent* event)
{
    pressWindowPos = pos();
    pressGlobalPos = event->globalPos();
    pressOffset = pressGlobalPos - pressWindowPos;
    QDialog::mousePressEvent(event);
}

void LQStartWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPos() - pressOffset);
    QDialog::mouseMoveEvent(event);
}
