#pragma once
// A picture over a centred caption.
#include <QWidget>

class QLabel;
class QVBoxLayout;

class ImageLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ImageLabel(QWidget* parent = nullptr);

    QString text() const;
    bool hasImage() const;

public slots:
    void setImage(const QString& image);
    void setText(const QString& text);

private:
    QLabel* imageLabel;
    QLabel* textLabel;
    QVBoxLayout* mainLayout;
};
