#pragma once
// Tab painter for tabs standing on the left: fixed-size tabs with horizontal text and a
// filled marker behind the selected one.
#include <QProxyStyle>

class CustomTabStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
