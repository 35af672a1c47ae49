// The installer's application object and its top-level error handler: an
// exception that leaves an event handler is shown with its message in the
// plain box (widgets/AppException.h) and the program goes on.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QApplication>

class TcvsApplication : public QApplication {
    Q_OBJECT
public:
    TcvsApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Tells the application to end: the message loop ends at once if it runs, and
// the start-up does not enter it when asked before (ApplicationTerminated).
void ApplicationTerminate();
bool ApplicationTerminated();
// Tests start afresh.
void ResetApplicationTerminated();
