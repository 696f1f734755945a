#pragma once
// A grey rule dividing the sections of a form, optionally with a bold title in it.
#include <QFrame>
#include <QWidget>

class QLabel;

class SeparationLine : public QWidget
{
    Q_OBJECT
public:
    // Titled rule: the title sits after ratio (0..0.9) of the line's length.
    SeparationLine(const QString& title, float ratio, QFrame::Shape shape = QFrame::HLine,
                   QWidget* parent = nullptr);
    // Plain rule. A shape other than HLine or VLine leaves the widget empty.
    explicit SeparationLine(QFrame::Shape shape = QFrame::HLine, QWidget* parent = nullptr);

    QString title() const;

private:
    static QFrame* makeLine(QFrame::Shape shape, QWidget* parent);

    QFrame* line1 = nullptr;
    QFrame* line2 = nullptr;
    QLabel* titleLabel = nullptr;
};
