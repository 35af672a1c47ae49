// TAdvToolButton: a rounded button filled with a vertical two-colour gradient
// that changes under the mouse and while pressed, with its own text font and
// colour and a hint shown on hover.
//
// Clicks (mouse, Space, Enter/Return) run OnClick with the button as sender.
// OnClick may be replaced at any time, also from inside the running handler
// (a Pause button that turns itself into a Resume button does exactly that):
// the handler that runs is a copy taken when the click began. An exception
// that leaves OnClick goes to the top-level error handler.
//
//   auto* Btn = new TAdvToolButton(Form);
//   Btn->setGeometry(62, 122, 114, 26);
//   Btn->setText("Pause");
//   Btn->setFont(MakeFont(TFontFace::SegoeUI, 16, true));
//   Btn->SetTextColor(clWhite);
//   Btn->SetGradients({clRed, clBlack}, {clRed, QColor(0xE98C01)}, {QColor(0xE98C01), clRed});
//   Btn->OnClick = [this](TAdvToolButton* Sender) { btnPauseClick(Sender); };
//
// With SetAction the button shows the action's text (unless told to keep its
// own caption) and its click triggers the action.
//
// Design names: TAdvToolButton with Tag. The other names are the project's own.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

class QAction;

class TAdvToolButton : public QAbstractButton {
    Q_OBJECT
public:
    struct TGradient {
        QColor From; // top
        QColor To;   // bottom
    };
    using TClickHandler = std::function<void(TAdvToolButton* Sender)>;

    explicit TAdvToolButton(QWidget* Parent = nullptr);

    // The click handler; may be empty.
    TClickHandler OnClick;

    // Free number for the owner, like a product slot.
    int Tag = 0;

    // Fill of the button: normal, under the mouse, pressed.
    void SetGradients(const TGradient& Normal, const TGradient& Hot, const TGradient& Down);
    TGradient Normal() const { return FNormal; }
    TGradient Hot() const { return FHot; }
    TGradient Down() const { return FDown; }
    // The fill that is painted now, following mouse and press state.
    TGradient CurrentGradient() const;

    void SetTextColor(const QColor& Color);
    QColor TextColor() const { return FTextColor; }

    // The hint shown on hover; also the accessible description.
    void SetHint(const QString& Hint);
    QString Hint() const { return toolTip(); }

    void SetRounding(int Radius);
    int Rounding() const { return FRadius; }

    void SetAction(QAction* Action, bool TakeCaption = true);
    QAction* Action() const { return FAction; }

    // Runs the click as a user click would (handler or action).
    void Click();

    bool IsHot() const { return FHovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    TGradient FNormal;
    TGradient FHot;
    TGradient FDown;
    QColor FTextColor;
    int FRadius = 7;
    bool FHovered = false;
    QAction* FAction = nullptr;
};
