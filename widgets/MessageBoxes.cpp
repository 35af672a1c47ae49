#include "widgets/MessageBoxes.h"

#include "widgets/TaskDialog.h"

#include <QApplication>
#include <QLoggingCategory>

// One debug line per box, so a trace (and the end-to-end tests) can tell
// which box was shown with which text.
Q_LOGGING_CATEGORY(lcBoxes, "cvsetup.boxes")

namespace {

int Show(const TBoxRequest& Request)
{
    qCDebug(lcBoxes) << "box" << static_cast<int>(Request.Kind) << Request.Caption << Request.Text;
    TTaskDialog Box(Request, QApplication::activeWindow());
    return Box.exec();
}

} // namespace

QString ApplicationTitle()
{
    return QStringLiteral("Corvantis Web Installer");
}

int ShowPlainBox(const QString& Text)
{
    return Show({TBoxKind::Plain, ApplicationTitle(), Text, bbOk});
}

int ShowInformationBox(const QString& Text)
{
    return Show({TBoxKind::Information, ApplicationTitle(), Text, bbOk});
}

int ShowTaskWarning(const QString& Text, TBoxButtons Buttons)
{
    return Show({TBoxKind::TaskWarning, QStringLiteral("Warning"), Text, Buttons});
}

int ShowTaskInfo(const QString& Text)
{
    return Show({TBoxKind::TaskInfo, QString(), Text, bbOk});
}
