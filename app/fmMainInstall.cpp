// The install command of the product buttons: the per-slot checks, the tips
// re-install and program file fix of Zenith Classic, and the menu scan.
#include "app/fmMain.h"
#include "catalog/ProductTable.h"
#include "installer/Installer.h"
#include "platform/Errors.h"
#include "platform/FolderHandle.h"
#include "platform/NoFollow.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "support/QelZip.h"
#include "widgets/AdvToolButton.h"
#include "widgets/MessageBoxes.h"
#include "widgets/QtAnsi.h"
#include "widgets/WindowRoutines.h"

#include <QIODevice>
#include <QLabel>
#include <QLoggingCategory>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcInstall, "cvsetup.install")

namespace {

const char TipsFailure[] = "Unable to re-install tips - ";

// "<path>: <the system's text>", for a report of a write that failed.
std::string DescribeWrite(const std::string& Path, const TWriteOutcome& Written)
{
    return TSaveOutcome{false, Written.ErrorCode}.Describe(Path);
}

// The folder part of a path, with its trailing backslash.
std::string FolderOf(const std::string& Path)
{
    const std::size_t Cut = Path.rfind('\\');
    return Cut == std::string::npos ? std::string() : Path.substr(0, Cut + 1);
}

// A tips member is written into the tips folder under its own name, so the
// name must be a plain file name: anything that could name a sub-folder, a
// parent, another drive or the folder itself is refused. Windows drops
// trailing dots and blanks, so a name of only those is refused as well.
bool IsPlainFileName(const std::string& Name)
{
    if (Name.find_first_not_of(". ") == std::string::npos)
        return false;
    return Name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

// The tip pages of the archive, read whole into memory before any tips folder
// is touched; each member's CRC is checked as it is inflated.
struct TTipPages {
    std::vector<std::pair<std::string, std::string>> Pages; // name, content
    std::string Reason;  // why the archive could not be read; empty when it was
    std::string Refused; // the first unsafe member name
    int RefusedCount = 0;
};

TTipPages ReadTipPages(QIODevice* Stream)
{
    TTipPages Tips;
    if (Stream == nullptr) {
        Tips.Reason = "Unable to open tips zip file.";
        return Tips;
    }
    std::unique_ptr<tQelZipFile> Zip;
    try {
        Zip = std::make_unique<tQelZipFile>();
    } catch (const std::bad_alloc&) {
        Tips.Reason = "Failed to create zip component.";
        return Tips;
    }
    (void)Stream->seek(0);
    if (!Zip->Open(Stream, "dummy", 0)) {
        Tips.Reason = "Failed to open zip stream.";
        return Tips;
    }
    try {
        for (int I = 0; I < Zip->Count(); ++I) {
            const std::string Name = Zip->GetEntry(I).FileName;
            if (!IsPlainFileName(Name)) {
                qCWarning(lcInstall) << "tips member refused:" << AnsiToQString(Name);
                if (Tips.RefusedCount++ == 0)
                    Tips.Refused = Name;
                continue;
            }
            std::string Content;
            Zip->ExtractFile(I, Content);
            Tips.Pages.emplace_back(Name, std::move(Content));
        }
    } catch (const std::exception& E) {
        // A damaged member: nothing is written anywhere.
        Tips.Pages.clear();
        Tips.Reason = E.what();
    }
    return Tips;
}

// Writes the tip pages into the tips folder held open since it was checked,
// and reports, once, the unsafe names that were skipped and the pages that
// could not be written.
void WriteTipPages(const TTipPages& Tips, const TFolderHandle& Folder)
{
    std::string Failed; // the first page that could not be written, and why
    int FailedCount = 0;
    for (const auto& [Name, Content] : Tips.Pages) {
        const TWriteOutcome Written = Folder.Replace(Name, Content);
        if (Written.Result != TWriteOutcome::Written && FailedCount++ == 0)
            Failed = DescribeWrite(Folder.WindowsFolder() + Name, Written);
    }
    if (FailedCount > 0) {
        std::string Message = std::string(TipsFailure) + "could not write " + Failed;
        if (FailedCount > 1)
            Message += "\r\n(" + std::to_string(FailedCount - 1) + " more pages not written)";
        ShowPlainBox(AnsiToQString(Message));
    }
    if (Tips.RefusedCount > 0) {
        std::string Message =
            std::string(TipsFailure) + "unsafe file name in the tips archive: " + Tips.Refused;
        if (Tips.RefusedCount > 1)
            Message +=
                "\r\n(" + std::to_string(Tips.RefusedCount - 1) + " more unsafe names skipped)";
        ShowPlainBox(AnsiToQString(Message));
    }
}

// Empties one tips folder and refills it with the tip pages. The folder is
// checked and opened once; the deletion and every page go through that
// descriptor, so a link planted above it meanwhile (the deletion's progress
// window runs an event loop) changes nothing. Says why when it stops.
void RefillTipsFolder(const TTipPages& Tips, std::string TipsFolder)
{
    if (!ReachedWithoutLinks(TipsFolder)) {
        // Emptying and refilling it would reach wherever the link leads.
        ShowPlainBox(
            AnsiToQString(std::string(TipsFailure) + "the tips folder is a link: " + TipsFolder));
        return;
    }
    (void)ForceFolder(TipsFolder);
    const TFolderHandle Folder = TFolderHandle::Open(TipsFolder);
    if (!Folder.Valid()) {
        ShowPlainBox(AnsiToQString(std::string(TipsFailure) + "the tips folder " + TipsFolder +
                                   " cannot be used: " + Folder.Why()));
        return;
    }
    if (!ShellDeleteFiles(Folder, "*.*", false)) {
        // Pages written among old files that could not go would leave a
        // folder that is neither the old one nor the new one.
        ShowPlainBox(AnsiToQString(std::string(TipsFailure) + "the old files in " + TipsFolder +
                                   " could not all be deleted, so no tip page was written "
                                   "there."));
        return;
    }
    WriteTipPages(Tips, Folder);
}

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
    if (ConfigData == nullptr) {
        ShowPlainBox("The catalog of Corvantis programs could not be read, so nothing can be "
                     "installed now.\r\nPlease close the installer and start it again.");
        return;
    }
    // Held for the whole command. The command waits in places that service the
    // message queue (the shell's deletion, the progress window, the pump after
    // a setup), so a click queued meanwhile would otherwise start a second
    // install in the middle of the first one. The downloads the command starts
    // take the same state a level higher.
    const tConfigData::TBusyScope Running(*ConfigData, tConfigData::TBusy::Install);
    if (!Running.Held()) {
        // The running install shows its own progress; this click is dropped.
        qCWarning(lcInstall, "install click ignored: another install is running");
        return;
    }
    const auto* Button = qobject_cast<const TAdvToolButton*>(Sender);
    if (Button == nullptr) {
        qCWarning(lcInstall, "install command without a product button");
        return;
    }
    const int Slot = static_cast<std::uint8_t>(Button->Tag);
    if (Slot >= ProductCount)
        throw ERangeError();
    std::vector<QWidget*> Buttons(InstallButtons.begin(), InstallButtons.end());
    for (QWidget* Wizard : {static_cast<QWidget*>(BtnOK), static_cast<QWidget*>(btnCancel),
                            static_cast<QWidget*>(btnBack), static_cast<QWidget*>(btnDone)})
        Buttons.push_back(Wizard);
    std::erase(Buttons, nullptr);
    TButtonsOff Unavailable(std::move(Buttons));
    // A signed build acts only on a catalog it verified. Without one it asks
    // the site again first, so that a user who came online after start-up
    // only has to click again; when there is still none, it says why and
    // fetches nothing.
    if (ConfigData->SignedBuild() && !ConfigData->CatalogUsable()) {
        ConfigData->RefreshCatalog();
        ShowVersions();
    }
    // Nor does it fetch a setup the catalog lists no digest for. Either is
    // said once, before any question or step of the product's own.
    const std::string Refusal =
        ConfigData->UnverifiedRefusal(ProductTable[static_cast<std::size_t>(Slot)].SetupFile);
    if (!Refusal.empty()) {
        ShowInfoBox(Refusal);
        return;
    }
    // A drive may have come or gone since the last install (a flash drive).
    FDriveList = ReadLogicalDrives();

    const TInstallPlan& Plan = ProductTable[static_cast<std::size_t>(Slot)].Plan;
    if (Plan.Confirm != nullptr &&
        ShowTaskWarning(AnsiToQString(Plan.Confirm), bbYesCancel) == mrCancel)
        return;

    if (Plan.OnlyWhereFound != nullptr && !FindMenuInstallation()) {
        ShowTaskWarning(AnsiToQString(Plan.OnlyWhereFound), bbOk);
        return;
    }

    if (Plan.TipsAndFix && !FZenithPaths.empty()) {
        // The pages are read before any folder is emptied: an archive that
        // cannot be read leaves every tips folder as it was.
        const TTipPages Tips = ReadTipPages(FTipsStream.get());
        if (!Tips.Reason.empty()) {
            ShowPlainBox(AnsiToQString(TipsFailure + Tips.Reason));
        } else {
            std::string Paths = FindZenithPrograms();
            while (!Paths.empty()) {
                std::string Path;
                SplitToken(Paths, ";", Path);
                RefillTipsFolder(Tips, FolderOf(Path) + "tips\\");
            }
        }
    }

    if (!ConfigData->DownloadAndRun(Slot, FInstallUi)) {
        ShowPlainBox("download failed.");
        return;
    }

    if (!Plan.TipsAndFix)
        return;

    // A fresh scan, so that an installation the setup just made is fixed too.
    FZenithPaths = FindZenithPrograms();
    if (FZenithPaths.empty())
        return;
    std::string Data;
    // An empty text would make SaveString delete the program files.
    if (!ConfigData->DownloadFix(Data, FInstallUi) || Data.empty())
        return;
    std::string Paths = FZenithPaths;
    std::string LastFixed;
    std::string Fixed;     // the files replaced, a line each
    std::string Unchanged; // the files left as they were, with why
    while (!Paths.empty()) {
        std::string Path;
        SplitToken(Paths, ";", Path);
        // Written through the program's folder, checked and opened now: a
        // link above it cannot send the program file elsewhere.
        const TFolderHandle Folder = TFolderHandle::Open(FolderOf(Path));
        const TWriteOutcome Written =
            Folder.Valid() ? Folder.Replace(Path.substr(FolderOf(Path).size()), Data)
                           : TWriteOutcome{TWriteOutcome::CannotCreate, ERROR_ACCESS_DENIED};
        if (Written.Result == TWriteOutcome::Written) {
            LastFixed = Path;
            Fixed += "\r\n  " + Path;
        } else if (!Folder.Valid()) {
            Unchanged += "\r\n  " + Path + ": " + Folder.Why();
        } else {
            Unchanged += "\r\n  " + DescribeWrite(Path, Written);
        }
    }
    if (!LastFixed.empty()) {
        lbZenithVer->setText(AnsiToQString(GetFileVersionString(LastFixed)));
        lbZenithVer->adjustSize();
    }
    if (Unchanged.empty()) {
        ShowTaskInfo("Zenith fix was applied to the Zenith Classic updating it to " +
                     lbZenithVer->text() + ".");
        return;
    }
    std::string Message = "The Zenith fix could not be applied to:" + Unchanged;
    Message += Fixed.empty() ? "\r\n\r\nNo program file was fixed."
                             : "\r\n\r\nFixed, now version " + QStringToAnsi(lbZenithVer->text()) +
                                   ":" + Fixed;
    ShowTaskWarning(AnsiToQString(Message), bbOk);
}

bool TcvswMainForm::FindMenuInstallation()
{
    const std::string MenuProgram = ProductTable[ProductSlot::Menu].ProgramFile;
    FFlashMenuFolder.clear();
    FDiskMenuFolder.clear();
    for (const TDriveRoot& Drive : DriveRoots()) {
        if (Drive.Type == DRIVE_REMOVABLE) {
            // A flash drive carries the menu at its root and the programs in mq.
            if (FFlashMenuFolder.empty() && FileExists(Drive.Root + MenuProgram))
                FFlashMenuFolder = Drive.Root + "mq\\";
        } else if (Drive.Type == DRIVE_FIXED || Drive.Type == DRIVE_REMOTE) {
            if (FDiskMenuFolder.empty() && FileExists(Drive.Root + "corvantis\\" + MenuProgram))
                FDiskMenuFolder = Drive.Root + "corvantis\\mq\\";
        }
    }
    return !FFlashMenuFolder.empty() || !FDiskMenuFolder.empty();
}

void TcvswMainForm::ReinstallTips(const std::string& Folder)
{
    const TTipPages Tips = ReadTipPages(FTipsStream.get());
    if (!Tips.Reason.empty()) {
        ShowPlainBox(AnsiToQString(TipsFailure + Tips.Reason));
        return;
    }
    const TFolderHandle Handle = TFolderHandle::Open(Folder);
    if (!Handle.Valid()) {
        ShowPlainBox(AnsiToQString(std::string(TipsFailure) + "the tips folder " + Folder +
                                   " cannot be used: " + Handle.Why()));
        return;
    }
    WriteTipPages(Tips, Handle);
}
