/*
 * Turns a QLabel into a focusable, link-like control. A left-button release inside the label, or
 * Return, Enter or Space, goes through Click(), which runs OnClick under RunGuarded. paintEvent
 * adds the focus frame on top of the label's own painting.
 */
#include "widgets/ClickLabel.h"

#include "widgets/AppException.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TClickLabel::TClickLabel(QWidget* Parent) : QLabel(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void TClickLabel::Click()
{
    // A copy, so the running callable stays alive even if the handler reassigns OnClick; an empty
    // OnClick does nothing.
    const std::function<void()> Handler = OnClick;
    if (Handler)
        RunGuarded(Handler);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event)
{
    // A release outside rect() means the press was dragged off the label, so no click happens and
    // the event goes to QLabel.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) {
        Click();
        return;
    }
    QLabel::mouseReleaseEvent(Event);
}

void TClickLabel::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Click();
        return;
    default:
        QLabel::keyPressEvent(Event);
    }
}

void TClickLabel::paintEvent(QPaintEvent* Event)
{
    QLabel::paintEvent(Event);
    if (hasFocus()) {
        QPainter Painter(this);
        Painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        // Shrunk by one pixel on the right and bottom so the one-pixel pen stays inside the
        // widget.
        Painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
