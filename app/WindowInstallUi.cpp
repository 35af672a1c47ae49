// The window's face of the installer.
#include "app/WindowInstallUi.h"

#include "app/DownloadLoop.h"
#include "widgets/MessageBoxes.h"
#include "widgets/QtAnsi.h"
#include "widgets/WindowRoutines.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The small window shown while Wine makes its prefix. It has no buttons:
// wineboot cannot be interrupted halfway without leaving a broken prefix.
class TWaitWindow : public TInstallUi::TWait {
public:
    // The title hint without a close-button hint leaves a title bar with no close box; application
    // modality blocks the other windows while it is up.
    explicit TWaitWindow(const std::string& Text)
        : FWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        FWindow.setObjectName("PreparingWine");
        FWindow.setWindowTitle(ApplicationTitle());
        FWindow.setWindowModality(Qt::ApplicationModal);
        // Layout and label are children of FWindow and go away with it.
        auto* Layout = new QVBoxLayout(&FWindow);
        Layout->setContentsMargins(24, 20, 24, 20);
        auto* Label = new QLabel(AnsiToQString(Text), &FWindow);
        Label->setObjectName("PreparingWineText");
        Layout->addWidget(Label);
        // Sized to the label before it is shown, so the window fits the text.
        FWindow.adjustSize();
        FWindow.show();
    }

private:
    // Held by value: the window closes when the caller drops the returned wait object.
    QWidget FWindow;
};

} // namespace

void TWindowInstallUi::Tell(TMessage Kind, const std::string& Text)
{
    switch (Kind) {
    case TMessage::Info:
        // Info passes the text as it is, unlike the other kinds, which convert it to a QString
        // first.
        ShowInfoBox(Text);
        break;
    case TMessage::Plain:
        ShowPlainBox(AnsiToQString(Text));
        break;
    case TMessage::Warning:
        ShowTaskWarning(AnsiToQString(Text), bbOk);
        break;
    case TMessage::Done:
        ShowTaskInfo(AnsiToQString(Text));
        break;
    }
}

bool TWindowInstallUi::Ask(const std::string& Text)
{
    // Only CANCEL (or the close box, which answers it) declines.
    return ShowTaskWarning(AnsiToQString(Text), bbYesCancel) != mrCancel;
}

std::unique_ptr<TInstallUi::TTransfer> TWindowInstallUi::BeginTransfer(const std::string& Title,
                                                                       const std::string& Url,
                                                                       std::uint64_t Size)
{
    return std::make_unique<TDownloadLoop>(Title, Url, Size);
}

std::unique_ptr<TInstallUi::TWait> TWindowInstallUi::BeginWait(const std::string& Text)
{
    return std::make_unique<TWaitWindow>(Text);
}

void TWindowInstallUi::Pump()
{
    QCoreApplication::processEvents();
}

bool TWindowInstallUi::DeleteFiles(const TFolderHandle& Folder, const std::string& Mask)
{
    return ShellDeleteFiles(Folder, Mask, false);
}
