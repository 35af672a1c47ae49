// TTaskDialog: the dialog behind every message box (MessageBoxes.h). A white
// content area with an optional icon, an optional main instruction and the
// message, and a grey footer with the buttons. exec() answers mrOk, mrYes or
// mrCancel. Object names: "lbInstruction", "lbMessage", "btnOK", "btnYes",
// "btnCancel".
//
// Design names: none; every name here is the project's own.
#pragma once

#include "widgets/MessageBoxes.h"

#include <QDialog>

class QPushButton;

class TTaskDialog : public QDialog {
    Q_OBJECT
public:
    TTaskDialog(const TBoxRequest& Request, QWidget* Parent);

    int exec() override;

    // What the box was asked to show, as asked (line ends unchanged).
    const TBoxRequest& Request() const { return FRequest; }

protected:
    void reject() override;

private:
    void Answer(int Result);

    TBoxRequest FRequest;
    int FEscapeAnswer = mrOk;
    int FAnswer = 0;
};
