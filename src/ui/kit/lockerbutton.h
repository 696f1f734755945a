#pragma once
// Header button of an accordion section: title at the left, open/closed mark at the right.
#include <QPushButton>

class QLabel;

class LockerButton : public QPushButton
{
    Q_OBJECT
public:
    explicit LockerButton(QWidget* parent = nullptr);

    void SetImageLabel(const QPixmap& pixmap);
    void SetTextLabel(QString text);
    QLabel* GetImageHandle();
    QLabel* GetTextHandle();

private:
    QLabel* imageLabel;
    QLabel* textLabel;
};
