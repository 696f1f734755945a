#include "ui/kit/xstatuswidget.h"

#include "ui/kit/iconhelper.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QFrame* makeRule(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setObjectName("VLine");
    rule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    rule->setStyleSheet("color:gray;");
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedWidth(1);
    return rule;
}

} // namespace

XStatusWidget::XStatusWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame* left = makeRule(this);
    QFrame* right = makeRule(this);

    iconLabel = new QLabel(this);
    iconLabel->setFixedWidth(10);
    iconLabel->setStyleSheet("color:#1296db");
    IconHelper::Instance()->setIcon(iconLabel, QChar(0xf061), 9); // an arrow

    messageLabel = new QLabel(this);
    messageLabel->setScaledContents(true);
    // Log lines may hold "<" and ">": shown as typed, never as markup.
    messageLabel->setTextFormat(Qt::PlainText);

    layout->addWidget(left, 1, Qt::AlignRight);
    layout->addWidget(iconLabel, 1, Qt::AlignCenter);
    layout->addWidget(right, 1, Qt::AlignLeft);
    layout->addWidget(messageLabel, 30, Qt::AlignLeft | Qt::AlignVCenter);
}

void XStatusWidget::showMessage(const QString& text)
{
    messageLabel->setText(text);
}

QString XStatusWidget::message() const
{
    return messageLabel->text();
}
