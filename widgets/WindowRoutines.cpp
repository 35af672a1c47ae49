// The information box, label centring and the deletion's progress window.
#include "widgets/WindowRoutines.h"

#include "support/QelUtils.h"
#include "widgets/MessageBoxes.h"
#include "widgets/QtAnsi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <memory>

namespace {

// Shown only when the deletion takes long; a busy bar, since the count of
// what is deleted is known only at the end.
class TDeleteProgress {
public:
    TDeleteProgress()
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return;
        Dialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
        Dialog->setObjectName(QStringLiteral("ShellDeleteProgress"));
        Dialog->setWindowTitle(ApplicationTitle());
        Dialog->setLabelText(QStringLiteral("Deleting..."));
        Dialog->setCancelButton(nullptr);
        Dialog->setWindowModality(Qt::ApplicationModal);
        Dialog->setMinimumDuration(400);
        Dialog->setRange(0, 0);
        Dialog->setValue(0);
        Clock.start();
    }

    void Step()
    {
        if (Dialog && Clock.elapsed() >= 50) {
            Dialog->setValue(0);
            Clock.restart();
        }
    }

private:
    std::unique_ptr<QProgressDialog> Dialog;
    QElapsedTimer Clock;
};

} // namespace

void ShowInfoBox(const std::string& Message)
{
    ShowInformationBox(AnsiToQString(Message));
}

void CenterLabel(QLabel* Label)
{
    if (Label == nullptr || Label->parentWidget() == nullptr)
        return;
    const int ParentWidth = Label->parentWidget()->frameGeometry().width();
    Label->move((ParentWidth - Label->width()) / 2, Label->y());
}

bool ShellDeleteFiles(const std::string& Path, bool AllowUndo)
{
    (void)AllowUndo; // a prefix has no recycle bin
    TDeleteProgress Progress;
    return DeleteMatchingFiles(Path, [&Progress] { Progress.Step(); });
}
