#include "ui/kit/lockerwidget.h"

#include "ui/kit/kitresources.h"
#include "ui/kit/lockerbutton.h"

#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// The open / closed marks; drawn when the image resources are not built in.
QPixmap markPixmap(bool open)
{
    initKitResources();
    QPixmap pix(open ? QStringLiteral(":/jian.png") : QStringLiteral(":/jia.png"));
    if (!pix.isNull())
        return pix;
    pix = QPixmap(20, 20);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x70, 0xf3), 2));
    p.drawLine(5, 10, 15, 10);
    if (!open)
        p.drawLine(10, 5, 10, 15);
    return pix;
}

} // namespace

LockerWidget::LockerWidget(QWidget* parent) : QWidget(parent)
{
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->setAlignment(Qt::AlignTop);
}

int LockerWidget::find(const LockerButton* b) const
{
    if (!b)
        return -1;
    for (int i = 0; i < sections.size(); ++i)
        if (sections[i].button == b)
            return i;
    return -1;
}

LockerButton* LockerWidget::button(int index) const
{
    return index >= 0 && index < sections.size() ? sections[index].button : nullptr;
}

QWidget* LockerWidget::widget(int index) const
{
    return index >= 0 && index < sections.size() ? sections[index].widget.data() : nullptr;
}

void LockerWidget::addItem(const QString& title, QWidget* w)
{
    auto* b = new LockerButton;
    b->setFixedHeight(35);
    b->setObjectName("LockerButton");
    b->SetTextLabel(title);
    b->SetImageLabel(markPixmap(false));
    if (w)
        w->hide();
    mainLayout->addWidget(b);
    if (w)
        mainLayout->addWidget(w);
    sections.append({b, w});
    connect(b, SIGNAL(clicked(bool)), this, SLOT(onButtonClick(bool)));
}

void LockerWidget::addStrech(int stretch)
{
    mainLayout->addStretch(stretch);
}

void LockerWidget::remeveAll()
{
    for (const Section& s : sections) {
        disconnect(s.button, SIGNAL(clicked(bool)), this, SLOT(onButtonClick(bool)));
        mainLayout->removeWidget(s.button);
        // A click may be what led here: the button goes once its signal has returned.
        s.button->hide();
        s.button->deleteLater();
        if (s.widget) {
            mainLayout->removeWidget(s.widget);
            delete s.widget.data();
        }
    }
    sections.clear();
    for (int i = 0; i < mainLayout->count();) {
        QLayoutItem* item = mainLayout->itemAt(i);
        if (item->spacerItem()) {
            delete mainLayout->takeAt(i);
            continue;
        }
        ++i;
    }
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->setAlignment(Qt::AlignTop);
}

QWidget* LockerWidget::removeItem(int index)
{
    if (index < 0 || index >= sections.size())
        return nullptr;
    const Section s = sections.takeAt(index);
    disconnect(s.button, SIGNAL(clicked(bool)), this, SLOT(onButtonClick(bool)));
    mainLayout->removeWidget(s.button);
    s.button->hide();
    s.button->deleteLater();
    if (s.widget) {
        mainLayout->removeWidget(s.widget);
        s.widget->hide();
    }
    return s.widget;
}

void LockerWidget::setVisible(LockerButton* b, bool visible)
{
    const int i = find(b);
    if (i < 0)
        return;
    QWidget* w = sections[i].widget;
    if (w)
        w->setVisible(visible);
    b->SetImageLabel(markPixmap(visible));
    if (visible)
        emit activeItem(w);
}

void LockerWidget::setHeight(LockerButton* b, int h)
{
    const int i = find(b);
    if (i < 0)
        return;
    QWidget* w = sections[i].widget;
    if (w)
        w->setMinimumHeight(h);
    emit changeHeight(w, h);
}

void LockerWidget::onButtonClick(bool)
{
    auto* b = qobject_cast<LockerButton*>(sender());
    const int i = find(b);
    if (i < 0)
        return;
    QWidget* w = sections[i].widget;
    if (w && w->isVisibleTo(this)) {
        setVisible(b, false);
        emit activeItem(nullptr);
        return;
    }
    setVisible(b, true);
    for (const Section& s : sections)
        if (s.button != b)
            setVisible(s.button, false);
    setHeight(b, freeHeight());
}

int LockerWidget::freeHeight() const
{
    int h = height();
    for (const Section& s : sections)
        h -= s.button->height();
    return h < 0 ? 0 : h;
}
