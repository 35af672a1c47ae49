#include "app/Application.h"

#include "widgets/AppException.h"
#include "widgets/MessageBoxes.h"

#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcApplication, "cvsetup.application")

namespace {

bool& TerminateFlag()
{
    static bool Flag = false;
    return Flag;
}

} // namespace

TcvsApplication::TcvsApplication(int& Argc, char** Argv) : QApplication(Argc, Argv)
{
    // Only the name: a display name would be appended to every window title.
    setApplicationName(ApplicationTitle());
    setQuitOnLastWindowClosed(true);
    // The program's own trace stays quiet unless QT_LOGGING_RULES asks for it.
    QLoggingCategory::setFilterRules(QStringLiteral("cvsetup.*.debug=false"));
}

bool TcvsApplication::notify(QObject* Receiver, QEvent* Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        ApplicationHandleException(E);
    } catch (...) {
        ApplicationHandleUnknownException();
    }
    return false;
}

void ApplicationTerminate()
{
    qCInfo(lcApplication) << "termination requested";
    TerminateFlag() = true;
    QCoreApplication::exit(0);
}

bool ApplicationTerminated()
{
    return TerminateFlag();
}

void ResetApplicationTerminated()
{
    TerminateFlag() = false;
}
