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
        FDialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
        FDialog->setObjectName(QStringLiteral("ShellDeleteProgress"));
        FDialog->setWindowTitle(ApplicationTitle());
        FDialog->setLabelText(QStringLiteral("Deleting..."));
        FDialog->setCancelButton(nullptr);
        FDialog->setWindowModality(Qt::ApplicationModal);
        FDialog->setMinimumDuration(400);
        FDialog->setRange(0, 0);
        FDialog->setValue(0);
        FClock.start();
    }

    void Step()
    {
        if (FDialog && FClock.elapsed() >= 50) {
            FDialog->setValue(0);
            FClock.restart();
        }
    }

private:
    std::unique_ptr<QProgressDialog> FDialog;
    QElapsedTimer FClock;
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

bool ShellDeleteFiles(const TFolderHandle& Folder, const std::string& Mask, bool AllowUndo)
{
    (void)AllowUndo; // a prefix has no recycle bin
    TDeleteProgress Progress;
    return DeleteMatchingFiles(Folder, Mask, [&Progress] { Progress.Step(); });
}
