// The install command of the product buttons.
#include "app/fmMain.h"
#include "catalog/udata.h"
#include "widgets/MessageBoxes.h"

void TcvswMainForm::acInstallExecute(QObject* Sender)
{
    (void)Sender;
    // Without a configuration object (the catalog could not be decoded at
    // start-up) there is nothing to install from.
    if (ConfigData == nullptr) {
        ShowPlainBox("The catalog of Corvantis programs could not be read, so nothing can be "
                     "installed now.\r\nPlease close the installer and start it again.");
        return;
    }
}

bool TcvswMainForm::FindMenuInstallation()
{
    FFlashMenuFolder.clear();
    FDiskMenuFolder.clear();
    return false;
}

void TcvswMainForm::ReinstallTips(const std::string& Folder)
{
    (void)Folder;
}
