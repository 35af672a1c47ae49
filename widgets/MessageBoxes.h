// The installer's message boxes.
//
// Four looks, all modal over the active window:
//   ShowPlainBox        caption "Corvantis Web Installer", the message, OK
//   ShowInformationBox  as the plain box, with the information icon
//   ShowTaskWarning     task-dialog style: main instruction "Warning" in large
//                       blue type beside the warning icon, the message below,
//                       the buttons (OK, or YES and CANCEL) in a grey footer
//   ShowTaskInfo        task-dialog style: information icon, the message, OK,
//                       no instruction text
// Texts may end lines with CR LF or LF. Esc and the close box answer CANCEL
// where the box has one, else OK.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QString>

class QWidget;

// Button sets and answers, with the values of the Windows dialogs.
enum : int {
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};
enum TBoxButtons : int {
    bbOk = 1,        // OK
    bbYesCancel = 2, // YES, CANCEL
};

enum class TBoxKind {
    Plain,       // message, OK, caption "Corvantis Web Installer"
    Information, // as Plain, with the information icon (the information box of the utilities)
    TaskWarning, // task-dialog style: title "Warning", warning icon, given buttons
    TaskInfo,    // task-dialog style: information icon, OK, no title text
};

struct TBoxRequest {
    TBoxKind Kind;
    QString Caption; // window caption; for TaskWarning the main instruction "Warning"
    QString Text;
    TBoxButtons Buttons;
};

// The application title, the caption of the plain boxes.
QString ApplicationTitle();

int ShowPlainBox(const QString& Text);                         // answers mrOk
int ShowInformationBox(const QString& Text);                   // answers mrOk
int ShowTaskWarning(const QString& Text, TBoxButtons Buttons); // mrOk, mrCancel or mrYes
int ShowTaskInfo(const QString& Text);                         // answers mrOk
