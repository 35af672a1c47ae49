#include "widgets/MessageBoxes.h"

#include "widgets/TaskDialog.h"

#include <QApplication>
#include <QLoggingCategory>
#include <utility>

// One debug line per box, so a trace (and the end-to-end tests) can tell
// which box was shown with which text.
Q_LOGGING_CATEGORY(lcBoxes, "cvsetup.boxes")

namespace {

TBoxAnswerer& Answerer()
{
    static TBoxAnswerer answerer;
    return answerer;
}

int Show(const TBoxRequest& request)
{
    qCDebug(lcBoxes) << "box" << static_cast<int>(request.Kind) << request.Caption << request.Text;
    if (Answerer())
        return Answerer()(request);
    TTaskDialog box(request, QApplication::activeWindow());
    return box.exec();
}

} // namespace

void SetBoxAnswerer(TBoxAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

QString ApplicationTitle()
{
    return QStringLiteral("Corvantis Web Installer");
}

int ShowPlainBox(const QString& text)
{
    return Show({TBoxKind::Plain, ApplicationTitle(), text, bbOk});
}

int ShowInformationBox(const QString& text)
{
    return Show({TBoxKind::Information, ApplicationTitle(), text, bbOk});
}

int ShowTaskWarning(const QString& text, TBoxButtons buttons)
{
    return Show({TBoxKind::TaskWarning, QStringLiteral("Warning"), text, buttons});
}

int ShowTaskInfo(const QString& text)
{
    return Show({TBoxKind::TaskInfo, QString(), text, bbOk});
}
