// TAdvProgressBar: a progress bar whose fill colour follows the level the
// position has reached, measured in percent of the range:
//   level 0 below Level1Percent (70), level 1 below Level2Percent (90),
//   level 2 below 100, level 3 at 100 (complete).
// Each level fills with a vertical gradient from its Color (top) to its
// ColorTo (bottom). Range and position are 64-bit, so any byte count of a
// download fits; the position is kept inside the range.
//
//   auto* Bar = new TAdvProgressBar(Form);
//   Bar->setGeometry(8, 80, 399, 18);
//   Bar->SetRange(0, Total);
//   Bar->SetPosition(50);
//   Bar->SetLevelColorTo(0, QColor(0xE1, 0xFF, 0xE1));
//
// Design names: TAdvProgressBar. The other names are the project's own.
#pragma once

#include <QColor>
#include <QWidget>

class TAdvProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int LevelCount = 4;
    struct TLevelColors {
        QColor Color;
        QColor ColorTo;
    };

    explicit TAdvProgressBar(QWidget* Parent = nullptr);

    void SetRange(qint64 Min, qint64 Max);
    void SetMin(qint64 Min) { SetRange(Min, FMax); }
    void SetMax(qint64 Max) { SetRange(FMin, Max); }
    qint64 Min() const { return FMin; }
    qint64 Max() const { return FMax; }

    void SetPosition(qint64 Position);
    qint64 Position() const { return FPosition; }

    // Percent of the range reached, 0..100 (rounded down); 0 for an empty range.
    int Percent() const;
    // The level of the current position, 0..3.
    int Level() const;

    // Thresholds in percent: level 1 starts at Level1Percent, level 2 at
    // Level2Percent.
    void SetLevelPercents(int Level1Percent, int Level2Percent);
    int Level1Percent() const { return FLevel1Percent; }
    int Level2Percent() const { return FLevel2Percent; }

    void SetLevelColors(int Level, const QColor& Color, const QColor& ColorTo);
    void SetLevelColorTo(int Level, const QColor& ColorTo);
    TLevelColors LevelColors(int Level) const;

    void SetShowBorder(bool Shown);
    bool ShowBorder() const { return FShowBorder; }
    // Smooth fill, or blocks with gaps when false.
    void SetSmooth(bool Smooth);
    bool Smooth() const { return FSmooth; }
    // Shows "NN%" centred on the bar in the widget's font.
    void SetShowPercentage(bool Shown);

    QSize sizeHint() const override { return {200, 18}; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    qint64 FMin = 0;
    qint64 FMax = 100;
    qint64 FPosition = 0;
    int FLevel1Percent = 70;
    int FLevel2Percent = 90;
    TLevelColors FLevels[LevelCount];
    bool FShowBorder = true;
    bool FSmooth = true;
    bool FShowPercentage = false;
};
