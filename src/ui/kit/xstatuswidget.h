#pragma once
// Message area of the main window's status bar: an arrow glyph and the latest message.
#include <QWidget>

class QLabel;

class XStatusWidget : public QWidget
{
    Q_OBJECT
public:
    explicit XStatusWidget(QWidget* parent = nullptr);

    // Shows text until the next call; no time-out.
    void showMessage(const QString& text);
    QString message() const;

private:
    QLabel* iconLabel;
    QLabel* messageLabel;
};
