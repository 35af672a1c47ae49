#include "widgets/MessageBoxes.h"

#include "widgets/TaskDialog.h"

#include <QApplication>
#include <utility>

namespace {

TBoxAnswerer& Answerer()
{
    static TBoxAnswerer answerer;
    return answerer;
}

int Show(const TBoxRequest& request)
{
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
