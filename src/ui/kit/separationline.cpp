#include "ui/kit/separationline.h"

#include <QBoxLayout>
#include <QLabel>

QFrame* SeparationLine::makeLine(QFrame::Shape shape, QWidget* parent)
{
    auto* line = new QFrame(parent);
    const bool horizontal = shape == QFrame::HLine;
    line->setObjectName(horizontal ? "HLine" : "VLine");
    if (horizontal)
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    line->setStyleSheet("color:gray;");
    line->setFrameShape(shape);
    return line;
}

SeparationLine::SeparationLine(const QString& title, float ratio, QFrame::Shape shape,
                               QWidget* parent)
    : QWidget(parent)
{
    if (shape != QFrame::HLine && shape != QFrame::VLine)
        return;
    // Out-of-range ratios would give the second line a negative stretch.
    int s = static_cast<int>(ratio * 100.0f);
    s = qBound(0, s, 90);
    const bool horizontal = shape == QFrame::HLine;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    line1 = makeLine(shape, this);
    line2 = makeLine(shape, this);
    titleLabel = new QLabel(title, this);
    titleLabel->setAlignment(horizontal ? Qt::AlignHCenter : Qt::AlignVCenter);
    titleLabel->setStyleSheet("font:bold;");
    layout->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment align = horizontal ? Qt::AlignVCenter : Qt::AlignHCenter;
    layout->addWidget(line1, s, align);
    layout->addWidget(titleLabel, 10, align);
    layout->addWidget(line2, 90 - s, align);
}

SeparationLine::SeparationLine(QFrame::Shape shape, QWidget* parent) : QWidget(parent)
{
    if (shape != QFrame::HLine && shape != QFrame::VLine)
        return;
    const bool horizontal = shape == QFrame::HLine;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    line1 = makeLine(shape, this);
    layout->addWidget(line1, 0, horizontal ? Qt::AlignVCenter : Qt::AlignHCenter);
}

QString SeparationLine::title() const
{
    return titleLabel ? titleLabel->text() : QString();
}
