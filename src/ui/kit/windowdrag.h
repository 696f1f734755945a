#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

// Mouse dragging of a frameless window. The caller keeps the drag state; returns true when
// the event was consumed. `movable` false (a maximised window) leaves moves unconsumed.
inline bool dragWindow(QWidget *window, QEvent *event, bool &pressed, QPoint &offset,
                       bool movable = true)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed = true;
        offset = e->globalPos() - window->pos();
        return true;
    }
    case QEvent::MouseButtonRelease:
        pressed = false;
        return true;
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (movable && pressed && e->buttons() != Qt::NoButton) {
            window->move(e->globalPos() - offset);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
