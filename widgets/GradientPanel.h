// TGradientPanel: a panel filled with a two-colour gradient, framed by a thin
// border and (optionally) a soft drop shadow, with an optional caption strip.
// Child widgets are placed on it as on any QWidget; ContentRect() is the area
// inside border, shadow and caption.
//
//   auto* Row = new TGradientPanel(Page);
//   Row->setGeometry(19, 10, 582, 37);
//   Row->SetColors(clCream, clSilver);       // top -> bottom
//   Row->SetBorder(clGray); Row->SetShadow(true);
//   Row->SetCaption("Downloads");            // optional caption strip
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class TGradientPanel : public QWidget {
    Q_OBJECT
public:
    enum TDirection { Vertical, Horizontal };

    explicit TGradientPanel(QWidget* Parent = nullptr);

    void SetColors(const QColor& From, const QColor& To, TDirection Direction = Vertical);
    QColor ColorFrom() const { return FColorFrom; }
    QColor ColorTo() const { return FColorTo; }

    // A border of one pixel; an invalid colour hides it.
    void SetBorder(const QColor& Color);
    QColor BorderColor() const { return FBorderColor; }

    // A shadow along the right and bottom edges; the panel's face shrinks by
    // ShadowSize() pixels on those sides.
    void SetShadow(bool Shown);
    bool ShadowShown() const { return FShadow; }
    static constexpr int ShadowSize() { return 3; }

    // Caption strip along the top edge; hidden while the caption is empty.
    void SetCaption(const QString& Text);
    QString Caption() const { return FCaption; }
    void SetCaptionColors(const QColor& From, const QColor& To, const QColor& TextColor);
    void SetCaptionFont(const QFont& Font);
    void SetCaptionHeight(int Height);
    int CaptionHeight() const { return FCaption.isEmpty() ? 0 : FCaptionHeight; }

    // The area inside border, shadow and caption.
    QRect ContentRect() const;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QRect FaceRect() const;

    QColor FColorFrom;
    QColor FColorTo;
    TDirection FDirection = Vertical;
    QColor FBorderColor;
    bool FShadow = false;
    QString FCaption;
    QColor FCaptionFrom;
    QColor FCaptionTo;
    QColor FCaptionText;
    QFont FCaptionFont;
    int FCaptionHeight = 22;
};
