// The install command of the product buttons: the window's side of an
// install. The installer runs the product's plan; the window keeps its buttons
// unavailable meanwhile and shows what changed.
#include "app/fmMain.h"
#include "catalog/ProductTable.h"
#include "installer/Installer.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "widgets/AdvToolButton.h"
#include "widgets/MessageBoxes.h"
#include "widgets/QtAnsi.h"

#include <QLabel>
#include <QLoggingCategory>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcInstallClick, "cvsetup.install")

namespace {

// Shows the buttons of the window as unavailable while an install runs.
class TButtonsOff {
public:
    explicit TButtonsOff(std::vector<QWidget*> Buttons) : FButtons(std::move(Buttons))
    {
        for (QWidget* Button : FButtons)
            Button->setEnabled(false);
    }
    ~TButtonsOff()
    {
        for (QWidget* Button : FButtons)
            Button->setEnabled(true);
    }
    TButtonsOff(const TButtonsOff&) = delete;
    TButtonsOff& operator=(const TButtonsOff&) = delete;

private:
    std::vector<QWidget*> FButtons;
};

} // namespace

void TcvswMainForm::acInstallExecute(QObject* Sender)
{
    // Without a configuration object (the catalog could not be decoded at
    // start-up) there is nothing to install from.
    if (Installer == nullptr) {
        ShowPlainBox("The catalog of Corvantis programs could not be read, so nothing can be "
                     "installed now.\r\nPlease close the installer and start it again.");
        return;
    }
    // The installer drops a click that arrives while it runs (its waits let
    // the window answer); this one is dropped before the buttons are touched.
    if (Installer->Busy() != TInstaller::TBusy::Idle) {
        qCWarning(lcInstallClick, "install click ignored: another install is running");
        return;
    }
    const auto* Button = qobject_cast<const TAdvToolButton*>(Sender);
    if (Button == nullptr) {
        qCWarning(lcInstallClick, "install command without a product button");
        return;
    }
    const int Slot = static_cast<std::uint8_t>(Button->Tag);
    std::vector<QWidget*> Buttons(InstallButtons.begin(), InstallButtons.end());
    for (QWidget* Wizard : {static_cast<QWidget*>(btnNext), static_cast<QWidget*>(btnCancel),
                            static_cast<QWidget*>(btnBack), static_cast<QWidget*>(btnDone)})
        Buttons.push_back(Wizard);
    std::erase(Buttons, nullptr);
    TButtonsOff Unavailable(std::move(Buttons));

    const TInstaller::TInstallResult Result =
        Installer->Install(Slot, FInstallUi, FTipsStream.get());
    // What the window shows of the prefix follows what the install changed.
    FDriveList = ReadLogicalDrives();
    if (Result.CatalogRefreshed)
        ShowVersions();
    if (Result.SetupDone && ProductTable[static_cast<std::size_t>(Slot)].Plan.TipsAndFix)
        FZenithPaths = FindZenithPrograms();
    if (!Result.FixedVersion.empty()) {
        lbZenithVer->setText(AnsiToQString(Result.FixedVersion));
        lbZenithVer->adjustSize();
    }
}

bool TcvswMainForm::FindMenuInstallation()
{
    return FindMenuInstallations(DriveRoots(), ProductTable[ProductSlot::Menu].ProgramFile).Found();
}
