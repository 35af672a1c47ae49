/*
 * Draws a horizontal bar whose filled width is the position's share of a 64-bit range, painted
 * with the gradient of one of four colour levels. SetRange and SetPosition keep the position
 * clamped into the range and ask for a repaint. Percent turns the position into a whole percentage
 * without overflowing, and Level maps that percentage onto the two configurable thresholds.
 * paintEvent reads all of this state each time it runs, so every setter ends with update().
 */
#include "widgets/AdvProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

TAdvProgressBar::TAdvProgressBar(QWidget* Parent)
    : QWidget(Parent), FLevels{{QColor(0x4C, 0xC9, 0x4C), QColor(0xE1, 0xFF, 0xE1)},
                               {QColor(0xF2, 0xD6, 0x00), QColor(0xFF, 0xFF, 0xCA)},
                               {QColor(0xFF, 0xA9, 0x53), QColor(0xFF, 0xD3, 0xA8)},
                               {QColor(0xF0, 0x3C, 0x3C), QColor(0xFF, 0xCA, 0xCA)}}
{
    // The widget promises to paint every pixel itself, so Qt skips erasing the background; the
    // white fill in paintEvent is what clears stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TAdvProgressBar::SetRange(qint64 Min, qint64 Max)
{
    FMin = Min;
    // A Max below Min becomes an empty range at Min, which also keeps std::clamp's
    // low-not-above-high precondition.
    FMax = std::max(Min, Max);
    FPosition = std::clamp(FPosition, FMin, FMax);
    update();
}

void TAdvProgressBar::SetPosition(qint64 Position)
{
    const qint64 Clamped = std::clamp(Position, FMin, FMax);
    // Skips the repaint when clamping leaves the position where it was, for example repeated
    // values above Max.
    if (Clamped == FPosition)
        return;
    FPosition = Clamped;
    update();
}

int TAdvProgressBar::Percent() const
{
    const qint64 Span = FMax - FMin;
    if (Span <= 0)
        return 0;
    // Span and the offset fit in 63 bits; the product by 100 could not, so
    // divide first where it would.
    const qint64 Done = FPosition - FMin;
    // Any Done above this bound implies Span is at least as large, so Span / 100 is far from zero
    // here. Example: Min 0, Max 200, Position 150 takes the other path and gives 150 * 100 / 200 =
    // 75.
    if (Done > INT64_MAX / 100)
        return static_cast<int>(Done / (Span / 100));
    return static_cast<int>(Done * 100 / Span);
}

int TAdvProgressBar::Level() const
{
    const int P = Percent();
    // Only a full range counts as level 3; otherwise Level2Percent is tested before Level1Percent,
    // so 75 with the defaults 70 and 90 gives level 1.
    if (P >= 100)
        return 3;
    if (P >= FLevel2Percent)
        return 2;
    if (P >= FLevel1Percent)
        return 1;
    return 0;
}

void TAdvProgressBar::SetLevelPercents(int Level1Percent, int Level2Percent)
{
    FLevel1Percent = Level1Percent;
    FLevel2Percent = Level2Percent;
    update();
}

void TAdvProgressBar::SetLevelColors(int Level, const QColor& Color, const QColor& ColorTo)
{
    // Out-of-range levels are ignored silently rather than written past the four entries.
    if (Level < 0 || Level >= LevelCount)
        return;
    FLevels[Level] = {Color, ColorTo};
    update();
}

void TAdvProgressBar::SetLevelColorTo(int Level, const QColor& ColorTo)
{
    if (Level < 0 || Level >= LevelCount)
        return;
    FLevels[Level].ColorTo = ColorTo;
    update();
}

TAdvProgressBar::TLevelColors TAdvProgressBar::LevelColors(int Level) const
{
    // An out-of-range level yields default-constructed, invalid colours.
    return Level >= 0 && Level < LevelCount ? FLevels[Level] : TLevelColors{};
}

void TAdvProgressBar::SetShowBorder(bool Shown)
{
    FShowBorder = Shown;
    update();
}

void TAdvProgressBar::SetSmooth(bool Smooth)
{
    FSmooth = Smooth;
    update();
}

void TAdvProgressBar::SetShowPercentage(bool Shown)
{
    FShowPercentage = Shown;
    update();
}

void TAdvProgressBar::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.fillRect(rect(), Qt::white);
    // With a border the fill area is inset by one pixel on each side, so the grey frame drawn
    // later does not cover it.
    const QRect Track = FShowBorder ? rect().adjusted(1, 1, -1, -1) : rect();

    const qint64 Span = FMax - FMin;
    int FillWidth = 0;
    if (Span > 0) {
        const double Fraction = static_cast<double>(FPosition - FMin) / static_cast<double>(Span);
        // Rounds to the nearest pixel: half of a 397-pixel track gives 198.5 + 0.5, which is 199.
        FillWidth = static_cast<int>(Fraction * Track.width() + 0.5);
    }
    if (FillWidth > 0) {
        // The gradient runs top to bottom, so its colours change with height, not with progress.
        const TLevelColors& Colors = FLevels[Level()];
        QLinearGradient Fill(Track.topLeft(), Track.bottomLeft());
        Fill.setColorAt(0, Colors.Color);
        Fill.setColorAt(1, Colors.ColorTo);
        const QRect Done(Track.left(), Track.top(), FillWidth, Track.height());
        if (FSmooth) {
            Painter.fillRect(Done, Fill);
        } else {
            // Blocks are half the track height but at least 4 pixels, separated by 2-pixel gaps;
            // an 18-pixel bar with a border has a 16-pixel track, giving 8-pixel blocks every 10
            // pixels, with the last block cut at the fill's right edge.
            const int Block = std::max(4, Track.height() / 2);
            for (int X = Done.left(); X < Done.right(); X += Block + 2)
                Painter.fillRect(
                    QRect(X, Done.top(), std::min(Block, Done.right() - X + 1), Done.height()),
                    Fill);
        }
    }

    if (FShowBorder) {
        Painter.setPen(QColor(0x8C, 0x8C, 0x8C));
        Painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (FShowPercentage) {
        Painter.setPen(Qt::black);
        Painter.drawText(rect(), Qt::AlignCenter, QString::number(Percent()) + '%');
    }
}
