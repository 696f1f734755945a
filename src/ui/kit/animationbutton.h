#pragma once
// Picture button whose image grows back to full size while hovered and shrinks on leave.
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

class AnimationButton : public QWidget
{
    Q_OBJECT
public:
    explicit AnimationButton(QWidget* parent = nullptr);

    QSize targetSize() const { return QSize(targetWidth, targetHeight); }

public slots:
    void setImage(const QString& image);
    void setText(const QString& text);
    void enterImageChanged(QVariant index);
    void leaveImageChanged(QVariant index);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool enter = true;
    bool leave = false;
    int pixWidth = 0;
    int pixHeight = 0;
    int oldWidth = 0;
    int oldHeight = 0;
    QVariantAnimation* enterAnimation;
    QVariantAnimation* leaveAnimation;
    int targetWidth = 0;
    int targetHeight = 0;
    QString text;
    QString image;
};
