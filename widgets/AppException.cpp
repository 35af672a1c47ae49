/*
 * Turns an exception caught at the top level into a log line in the "cvsetup.exception" category
 * plus the plain box: a std::exception shows its 8-bit ANSI message, any other type shows a fixed
 * text.
 */
#include "widgets/AppException.h"

#include "platform/Platform.h"
#include "widgets/MessageBoxes.h"
#include "widgets/QtAnsi.h"

#include <QLoggingCategory>
#include <QString>

Q_LOGGING_CATEGORY(lcAppException, "cvsetup.exception")

void ApplicationHandleException(const std::exception& E)
{
    const QString Message = AnsiToQString(E.what());
    qCInfo(lcAppException) << "exception shown:" << Message;
    ShowPlainBox(Message);
}

void ApplicationHandleUnknownException()
{
    qCWarning(lcAppException) << "exception of unknown type";
    ShowPlainBox(QStringLiteral("An unexpected error occurred."));
}
