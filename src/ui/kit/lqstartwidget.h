#pragma once
// Frameless start-up splash: a count-down over a turning emblem, closed when it reaches 0.
#include <QDialog>
#include <QPoint>

class QGridLayout;
class QLabel;
class QTimer;

class LQStartWidget : public QDialog
{
    Q_OBJECT
public:
    explicit LQStartWidget(QWidget* parent = nullptr);

    void setLoadText(const QString& text);
    void setLoadTime(int seconds);
    // Counts down from seconds, modally; returns when the splash closes. A count of 0 or
    // less finishes at once.
    void setStartShow(int seconds);
    bool isLoading();

    QString loadText() const;
    QString countText() const;

signals:
    void signalLoadFinish();

public slots:
    void stopLoading();
    void slotLoading();
    void slotCountShow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void finish();

    QGridLayout* mainLayout;
    QLabel* countLabel;
    QLabel* tipLabel;
    QPoint pressWindowPos;
    QPoint pressGlobalPos;
    QPoint pressOffset;
    QTimer* loadingTimer;
    QTimer* countTimer;
    int pixWidth = 0;
    int pixHeight = 0;
    int angle = 0;
    int countdown = 0;
    bool loading = false;
};
