#include "ui/config/devsetwidget.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QWheelEvent>

#include "records/protoset.h"
#include "ui/config/fieldcheck.h"

DevSetWidget::DevSetWidget(int id, QWidget* parent, bool scroll)
    : QScrollArea(parent), m_id(id)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!scroll)
        return;
    setUpdatesEnabled(false);
    // The panel stays the scroll area's own widget (a layout around it would take it out
    // of the viewport): it follows the viewport's width and keeps its fixed height, so
    // the bar appears once the form is taller than the page.
    m_inner = new QWidget(this);
    setWidget(m_inner);
    setWidgetResizable(true);
    setViewportMargins(10, 2, 10, 2);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    installEventFilter(this);
    setUpdatesEnabled(true);
}

QString DevSetWidget::getName() const
{
    return QString::fromUtf8(tProtoSet::name(static_cast<unsigned short>(m_id)).c_str());
}

void DevSetWidget::setStbHeight(int h)
{
    m_height = h;
    if (m_inner)
        m_inner->setFixedHeight(h);
    emit heightChanged(m_id, h);
}

void DevSetWidget::setScrollLayout(QLayout* layout, int rows)
{
    m_height = rows * 30;
    if (m_inner)
        m_inner->setLayout(layout);
}

void DevSetWidget::growToForm()
{
    QLayout* form = m_inner ? m_inner->layout() : nullptr;
    if (!form)
        return;
    const int width = viewport()->width();
    const int need = form->hasHeightForWidth() && width > 0 ? form->totalHeightForWidth(width)
                                                            : form->totalSizeHint().height();
    if (need <= m_height)
        return;
    m_height = need;
    m_inner->setFixedHeight(need);
    emit heightChanged(m_id, need);
}

int DevSetWidget::wholeHeight() const
{
    if (!m_inner)
        return suitableHeight();
    const QMargins margins = viewportMargins();
    return suitableHeight() + 2 * frameWidth() + margins.top() + margins.bottom();
}

bool DevSetWidget::checkInput(QString& err)
{
    for (QObject* child : findChildren<QObject*>()) {
        auto* field = dynamic_cast<FieldCheck*>(child);
        auto* widget = qobject_cast<QWidget*>(child);
        if (!field || (widget && !widget->isEnabled()))
            continue;
        QWidget* focus = widget;
        if (!field->checkField(err, focus)) {
            if (focus)
                focus->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    err.clear();
    return true;
}

bool DevSetWidget::refuse(QWidget* field, const QString& message, QString& err)
{
    err = message;
    if (field)
        field->setFocus(Qt::OtherFocusReason);
    return false;
}

void DevSetWidget::setVisible(bool visible)
{
    QScrollArea::setVisible(visible);
    if (visible) {
        m_entered = true;
        EnterIn();
        const int h = suitableHeight();
        m_height = h;
        if (m_inner)
            m_inner->setFixedHeight(h);
        emit heightChanged(m_id, h);
        growToForm();
    } else {
        if (m_entered)
            emit outputData(m_id, resultData());
        LeaveOut();
    }
}

bool DevSetWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A row shown while the page is open (UDP's payload editor for Custom); the scroll
    // area watches its panel already.
    if (watched == m_inner && event->type() == QEvent::LayoutRequest && isVisible())
        growToForm();
    if (watched == this && event->type() == QEvent::Wheel && verticalScrollBar()->isVisible()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = verticalScrollBar();
        const int step = wheel->angleDelta().y() >= 1 ? -50 : 50;
        bar->setValue(qBound(0, bar->value() + step, bar->maximum()));
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}
