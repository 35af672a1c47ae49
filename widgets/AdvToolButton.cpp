/*
 * Paints a rounded button with a vertical two-colour gradient picked from pressed, hovered and
 * normal state, plus its text, an optional focus ring and a one-pixel press offset. Every click
 * reaches Click through the clicked signal, which calls OnClick or, when that is empty, triggers
 * the attached action. Hover state is tracked by enterEvent and leaveEvent and read at paint time.
 */
#include "widgets/AdvToolButton.h"

#include "widgets/AppException.h"
#include "widgets/Colors.h"

#include <QAction>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

TAdvToolButton::TAdvToolButton(QWidget* Parent)
    : QAbstractButton(Parent), FNormal{clRed, clBlack}, FHot{clMaroon, clRed}, FDown{clRed,
                                                                                     clMaroon},
      FTextColor(clWhite)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Routes mouse, Space, animateClick and Enter/Return clicks through one path.
    connect(this, &QAbstractButton::clicked, this, [this] { Click(); });
}

void TAdvToolButton::SetGradients(const TGradient& Normal, const TGradient& Hot,
                                  const TGradient& Down)
{
    FNormal = Normal;
    FHot = Hot;
    FDown = Down;
    update();
}

TAdvToolButton::TGradient TAdvToolButton::CurrentGradient() const
{
    // Pressed takes priority over hovered.
    if (isDown())
        return FDown;
    return FHovered ? FHot : FNormal;
}

void TAdvToolButton::SetTextColor(const QColor& Color)
{
    FTextColor = Color;
    update();
}

void TAdvToolButton::SetHint(const QString& Hint)
{
    setToolTip(Hint);
    setAccessibleDescription(Hint);
}

void TAdvToolButton::SetRounding(int Radius)
{
    FRadius = Radius;
    update();
}

void TAdvToolButton::SetAction(QAction* Action, bool TakeCaption)
{
    FAction = Action;
    // The caption is copied once; later changes to the action's text are not followed.
    if (Action != nullptr && TakeCaption)
        setText(Action->text());
}

void TAdvToolButton::Click()
{
    // A copy: the handler may replace OnClick while it runs.
    const TClickHandler Handler = OnClick;
    // The action is also captured before the handler runs, so a handler calling SetAction does not
    // change what this click does.
    QAction* const Target = FAction;
    RunGuarded([&] {
        // The action is triggered only when no handler is set.
        if (Handler)
            Handler(this);
        else if (Target != nullptr)
            Target->trigger();
    });
}

QSize TAdvToolButton::sizeHint() const
{
    const QSize Text = fontMetrics().size(Qt::TextSingleLine, text());
    // Pads the text by 12 pixels on each side and 5 above and below.
    return {Text.width() + 24, Text.height() + 10};
}

void TAdvToolButton::enterEvent(QEnterEvent* Event)
{
    FHovered = true;
    update();
    QAbstractButton::enterEvent(Event);
}

void TAdvToolButton::leaveEvent(QEvent* Event)
{
    FHovered = false;
    update();
    QAbstractButton::leaveEvent(Event);
}

void TAdvToolButton::keyPressEvent(QKeyEvent* Event)
{
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) &&
        Event->modifiers() == Qt::NoModifier) {
        // animateClick shows the pressed state briefly and then emits clicked, so Enter behaves
        // like Space.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(Event);
}

void TAdvToolButton::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel antialiased outline on pixel centres so it stays
    // inside the widget.
    const QRectF Face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath Shape;
    Shape.addRoundedRect(Face, FRadius, FRadius);

    TGradient Fill = CurrentGradient();
    // A disabled button ignores its gradients and uses fixed greys.
    if (!isEnabled())
        Fill = {QColor(0xD0, 0xD0, 0xD0), QColor(0x90, 0x90, 0x90)};
    QLinearGradient Gradient(Face.topLeft(), Face.bottomLeft());
    Gradient.setColorAt(0, Fill.From);
    Gradient.setColorAt(1, Fill.To);
    Painter.fillPath(Shape, Gradient);
    Painter.setPen(QPen(Fill.To.darker(130), 1));
    Painter.drawPath(Shape);

    if (hasFocus()) {
        QPen Focus(FTextColor, 1, Qt::DotLine);
        Painter.setPen(Focus);
        // The focus ring sits 2.5 pixels inside the face, with a radius reduced by 2 to stay
        // parallel to the outline.
        Painter.drawRoundedRect(Face.adjusted(2.5, 2.5, -2.5, -2.5), FRadius - 2, FRadius - 2);
    }

    Painter.setFont(font());
    Painter.setPen(isEnabled() ? FTextColor : QColor(0x60, 0x60, 0x60));
    const int Shift = isDown() ? 1 : 0;
    // TextShowMnemonic underlines the character after an ampersand instead of drawing the
    // ampersand.
    Painter.drawText(rect().translated(Shift, Shift), Qt::AlignCenter | Qt::TextShowMnemonic,
                     text());
}
