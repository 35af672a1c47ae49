// TClickLabel: a label that acts like a link. A mouse click, or Enter/Space
// while it has keyboard focus (it takes part in the Tab order), runs OnClick;
// an exception that leaves OnClick goes to the top-level error handler. Focus
// is shown with a dotted frame.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QLabel>
#include <functional>

class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(QWidget* Parent = nullptr);

    std::function<void()> OnClick;

    // Runs OnClick as a user click would.
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
};
