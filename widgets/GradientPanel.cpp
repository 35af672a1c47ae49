/*
 * Paints a panel in a fixed order: drop shadow, gradient face, caption strip with its text, then
 * border. Each setter stores its value and calls update(), so several settings made in a row cost
 * only one repaint. FaceRect and ContentRect work out the geometry from the same state paintEvent
 * uses. Children can therefore be placed inside the border, shadow and caption.
 */
#include "widgets/GradientPanel.h"

#include "widgets/Colors.h"

#include <QLinearGradient>
#include <QPainter>

TGradientPanel::TGradientPanel(QWidget* Parent)
    : QWidget(Parent), FColorFrom(clCream), FColorTo(clSilver), FBorderColor(clGray),
      FCaptionFrom(QColor(0x3A, 0x6E, 0xA5)), FCaptionTo(clNavy), FCaptionText(clWhite),
      FCaptionFont(font())
{
    // The caption font starts as the widget's own font made bold, until SetCaptionFont replaces
    // it.
    FCaptionFont.setBold(true);
}

void TGradientPanel::SetColors(const QColor& From, const QColor& To, TDirection Direction)
{
    FColorFrom = From;
    FColorTo = To;
    FDirection = Direction;
    update();
}

void TGradientPanel::SetBorder(const QColor& Color)
{
    FBorderColor = Color;
    update();
}

void TGradientPanel::SetShadow(bool Shown)
{
    FShadow = Shown;
    update();
}

void TGradientPanel::SetCaption(const QString& Text)
{
    FCaption = Text;
    update();
}

void TGradientPanel::SetCaptionColors(const QColor& From, const QColor& To, const QColor& TextColor)
{
    FCaptionFrom = From;
    FCaptionTo = To;
    FCaptionText = TextColor;
    update();
}

void TGradientPanel::SetCaptionFont(const QFont& Font)
{
    FCaptionFont = Font;
    update();
}

void TGradientPanel::SetCaptionHeight(int Height)
{
    FCaptionHeight = Height;
    update();
}

// The part of the widget the panel paints itself, without the shadow strip: a 582x37 panel with a
// shadow gives a 579x34 face.
QRect TGradientPanel::FaceRect() const
{
    const int Shadow = FShadow ? ShadowSize() : 0;
    return QRect(0, 0, width() - Shadow, height() - Shadow);
}

// The border counts only while its colour is valid, and CaptionHeight() is 0 while the caption is
// empty. For example, a 582x37 panel with shadow and border and no caption gives a content area at
// (1,1) of size 577x32.
QRect TGradientPanel::ContentRect() const
{
    const int Border = FBorderColor.isValid() ? 1 : 0;
    return FaceRect().adjusted(Border, Border + CaptionHeight(), -Border, -Border);
}

void TGradientPanel::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    const QRect Face = FaceRect();

    // Each of the three layers has alpha 36 and is shifted one pixel further. Pixels near the face
    // are covered by more layers and come out darker. The face painted next hides the parts of
    // each layer that fall under it.
    if (FShadow) {
        // Stacked translucent layers: the shadow fades with the distance from
        // the face, a soft edge without a blur pass.
        for (int I = 1; I <= ShadowSize(); ++I)
            Painter.fillRect(Face.translated(I, I), QColor(0, 0, 0, 36));
    }

    // The gradient runs from the top-left corner to the bottom-left for Vertical, or to the
    // top-right for Horizontal.
    const QPointF End = FDirection == Vertical ? QPointF(Face.left(), Face.bottom())
                                               : QPointF(Face.right(), Face.top());
    QLinearGradient Fill(Face.topLeft(), End);
    Fill.setColorAt(0, FColorFrom);
    Fill.setColorAt(1, FColorTo);
    Painter.fillRect(Face, Fill);

    if (!FCaption.isEmpty()) {
        // Uses FCaptionHeight directly; this matches CaptionHeight(), because this block runs only
        // while the caption is not empty.
        QRect Strip(Face.left(), Face.top(), Face.width(), FCaptionHeight);
        QLinearGradient CaptionFill(Strip.topLeft(), Strip.bottomLeft());
        CaptionFill.setColorAt(0, FCaptionFrom);
        CaptionFill.setColorAt(1, FCaptionTo);
        Painter.fillRect(Strip, CaptionFill);
        Painter.setPen(FCaptionText);
        Painter.setFont(FCaptionFont);
        // A 6-pixel inset on each side keeps the text away from the strip's edges; the text is
        // vertically centred in the strip.
        Painter.drawText(Strip.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, FCaption);
    }

    // Drawn last so the frame lies over both the face gradient and the caption strip.
    if (FBorderColor.isValid()) {
        Painter.setPen(FBorderColor);
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRect(Face.adjusted(0, 0, -1, -1));
    }
}
