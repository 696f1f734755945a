#pragma once
// A progress bar (0..100) with a title before it.
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QProgressBar;

class myProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit myProgressBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    int value() const;

public slots:
    // Truncated toward zero; values outside 0..100 (or not a number) are held at the ends.
    void setValue(double value);

private:
    QLabel* titleLabel;
    QProgressBar* progressBar;
    QHBoxLayout* mainLayout;
};
