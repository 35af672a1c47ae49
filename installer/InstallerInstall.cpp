// Installing a product: its plan from the product table, the tip pages of
// Zenith Classic, the scans of the drives for installations, and the fix of
// its program files.
#include "installer/Installer.h"
#include "platform/Errors.h"
#include "platform/FolderHandle.h"
#include "platform/NoFollow.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "support/QelZip.h"

#include <QIODevice>
#include <QLoggingCategory>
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
                qCWarning(lcInstall, "tips member refused: %s", Name.c_str());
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
void WriteTipPages(TInstallUi& Ui, const TTipPages& Tips, const TFolderHandle& Folder)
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
        Ui.Tell(TInstallUi::TMessage::Plain, Message);
    }
    if (Tips.RefusedCount > 0) {
        std::string Message =
            std::string(TipsFailure) + "unsafe file name in the tips archive: " + Tips.Refused;
        if (Tips.RefusedCount > 1)
            Message +=
                "\r\n(" + std::to_string(Tips.RefusedCount - 1) + " more unsafe names skipped)";
        Ui.Tell(TInstallUi::TMessage::Plain, Message);
    }
}

// Empties one tips folder and refills it with the tip pages. The folder is
// checked and opened once; the deletion and every page go through that
// descriptor, so a link planted above it meanwhile (the deletion's progress
// window runs an event loop) changes nothing. Says why when it stops.
void RefillTipsFolder(TInstallUi& Ui, const TTipPages& Tips, std::string TipsFolder)
{
    if (!ReachedWithoutLinks(TipsFolder)) {
        // Emptying and refilling it would reach wherever the link leads.
        Ui.Tell(TInstallUi::TMessage::Plain,
                std::string(TipsFailure) + "the tips folder is a link: " + TipsFolder);
        return;
    }
    (void)ForceFolder(TipsFolder);
    const TFolderHandle Folder = TFolderHandle::Open(TipsFolder);
    if (!Folder.Valid()) {
        Ui.Tell(TInstallUi::TMessage::Plain, std::string(TipsFailure) + "the tips folder " +
                                                 TipsFolder + " cannot be used: " + Folder.Why());
        return;
    }
    if (!Ui.DeleteFiles(Folder, "*.*")) {
        // Pages written among old files that could not go would leave a
        // folder that is neither the old one nor the new one.
        Ui.Tell(TInstallUi::TMessage::Plain, std::string(TipsFailure) + "the old files in " +
                                                 TipsFolder +
                                                 " could not all be deleted, so no tip page was "
                                                 "written there.");
        return;
    }
    WriteTipPages(Ui, Tips, Folder);
}

// The user's side, passed on as it is, noting whether anything was told or
// asked: a failure that already had its box gets no second one.
class TNotingUi : public TInstallUi {
public:
    explicit TNotingUi(TInstallUi& Ui) : FUi(Ui) {}

    bool Said() const { return FSaid; }

    void Tell(TMessage Kind, const std::string& Text) override
    {
        FSaid = true;
        FUi.Tell(Kind, Text);
    }
    bool Ask(const std::string& Text) override
    {
        FSaid = true;
        return FUi.Ask(Text);
    }
    std::unique_ptr<TTransfer> BeginTransfer(const std::string& Title, const std::string& Url,
                                             std::uint64_t Size) override
    {
        return FUi.BeginTransfer(Title, Url, Size);
    }
    std::unique_ptr<TWait> BeginWait(const std::string& Text) override
    {
        return FUi.BeginWait(Text);
    }
    void Pump() override { FUi.Pump(); }
    bool DeleteFiles(const TFolderHandle& Folder, const std::string& Mask) override
    {
        return FUi.DeleteFiles(Folder, Mask);
    }

private:
    TInstallUi& FUi;
    bool FSaid = false;
};

} // namespace

void ReinstallTips(TInstallUi& Ui, QIODevice* TipsArchive, const std::string& TipsFolder)
{
    const TTipPages Tips = ReadTipPages(TipsArchive);
    if (!Tips.Reason.empty())
        Ui.Tell(TInstallUi::TMessage::Plain, TipsFailure + Tips.Reason);
    else
        RefillTipsFolder(Ui, Tips, TipsFolder);
}

std::string ReadLogicalDrives()
{
    std::string List(104, ' ');
    std::uint32_t Length =
        GetLogicalDriveStringsA(static_cast<std::uint32_t>(List.size()), List.data());
    if (Length > List.size()) {
        List.assign(Length, ' ');
        Length = GetLogicalDriveStringsA(static_cast<std::uint32_t>(List.size()), List.data());
        // Drives came and went between the two calls: better no list than a
        // buffer the call did not fill.
        if (Length > List.size())
            Length = 0;
    }
    List.resize(Length);
    return List;
}

std::vector<TDriveRoot> DriveRootsOf(const std::string& DriveList)
{
    // Every root ends with a NUL; a last root without one still counts, so
    // the walk ends whatever the list holds.
    std::vector<TDriveRoot> Roots;
    std::size_t Start = 0;
    while (Start < DriveList.size()) {
        std::size_t Nul = DriveList.find('\0', Start);
        if (Nul == std::string::npos)
            Nul = DriveList.size();
        const std::string Root = AnsiLowerCase(DriveList.substr(Start, Nul - Start));
        Roots.push_back({Root, Root.empty() ? DRIVE_NO_ROOT_DIR : GetDriveTypeA(Root)});
        Start = Nul + 1;
    }
    return Roots;
}

std::vector<std::string> FindZenithProgramFiles(const std::vector<TDriveRoot>& Drives)
{
    std::vector<std::string> Files;
    for (const TDriveRoot& Drive : Drives) {
        if (Drive.Type != DRIVE_FIXED && Drive.Type != DRIVE_REMOTE)
            continue;
        for (const char* Layout : {"corvantis\\mq\\", "mq\\"}) {
            const std::string Path = Drive.Root + Layout + ZenithFixFile;
            if (FileExists(Path))
                Files.push_back(Path);
        }
    }
    return Files;
}

TMenuInstallations FindMenuInstallations(const std::vector<TDriveRoot>& Drives,
                                         const std::string& MenuProgram)
{
    TMenuInstallations Found;
    for (const TDriveRoot& Drive : Drives) {
        if (Drive.Type == DRIVE_REMOVABLE) {
            // A flash drive carries the menu at its root and the programs in mq.
            if (Found.Flash.empty() && FileExists(Drive.Root + MenuProgram))
                Found.Flash = Drive.Root + "mq\\";
        } else if (Drive.Type == DRIVE_FIXED || Drive.Type == DRIVE_REMOTE) {
            if (Found.Disk.empty() && FileExists(Drive.Root + "corvantis\\" + MenuProgram))
                Found.Disk = Drive.Root + "corvantis\\mq\\";
        }
    }
    return Found;
}

TInstaller::TInstallResult TInstaller::Install(int Slot, TInstallUi& Ui, QIODevice* TipsArchive)
{
    if (Slot < 0 || Slot >= ProductCount)
        throw ERangeError();
    TInstallResult Result;
    // Held for the whole install. It waits in places where the face answers
    // the user (the deletion's progress, the progress window, the pump after a
    // setup), so a click meanwhile would otherwise start a second install in
    // the middle of this one. The downloads take the same state a level higher.
    const TBusyScope Running(*this, TBusy::Install);
    if (!Running.Held()) {
        qCWarning(lcInstall, "install of slot %d ignored: another install is running", Slot);
        Result.Refused = true;
        Result.End = TInstallResult::TEnd::Busy;
        return Result;
    }
    // One install at a time in a prefix, whichever face or process runs it.
    // A lock that cannot be made (no state folder) does not stop the install.
    std::string LockWhy;
    const std::optional<TPrefixLock> PrefixHeld = TPrefixLock::TryTake(LockWhy);
    if (!PrefixHeld && LockWhy.empty()) {
        Ui.Tell(TInstallUi::TMessage::Info,
                "Another install is running in the Wine prefix " + Utf8ToAnsi(PrefixFolder()) +
                    ".\r\nNothing was done; try again when it has finished.");
        Result.Refused = true;
        Result.End = TInstallResult::TEnd::Busy;
        return Result;
    }
    if (!PrefixHeld)
        qCWarning(lcInstall, "installing without holding the prefix: %s", LockWhy.c_str());
    const TProductInfo& Row = ProductTable[static_cast<std::size_t>(Slot)];
    const TInstallPlan& Plan = Row.Plan;

    // A signed build acts only on a catalog it verified. Without one it asks
    // the site again first, so that a user who came online after start-up
    // only has to click again; nor does it fetch a setup the catalog lists no
    // digest for. Either is said once, before any question or step of the
    // product's own.
    if (SignedBuild() && !CatalogUsable()) {
        RefreshCatalog();
        Result.CatalogRefreshed = true;
    }
    if (const std::string Refusal = UnverifiedRefusal(Row.SetupFile); !Refusal.empty()) {
        Ui.Tell(TInstallUi::TMessage::Info, Refusal);
        return Result;
    }
    // A drive may have come or gone since the last install (a flash drive).
    const std::vector<TDriveRoot> Drives = DriveRootsOf(ReadLogicalDrives());

    if (Plan.Confirm != nullptr && !Ui.Ask(Plan.Confirm)) {
        Result.End = TInstallResult::TEnd::Declined;
        return Result;
    }
    if (Plan.OnlyWhereFound != nullptr && !FindMenuInstallations(Drives, Row.ProgramFile).Found()) {
        Ui.Tell(TInstallUi::TMessage::Warning, Plan.OnlyWhereFound);
        return Result;
    }

    if (Plan.TipsAndFix) {
        const std::vector<std::string> Programs = FindZenithProgramFiles(Drives);
        if (!Programs.empty()) {
            // The pages are read before any folder is emptied: an archive that
            // cannot be read leaves every tips folder as it was.
            const TTipPages Tips = ReadTipPages(TipsArchive);
            if (!Tips.Reason.empty()) {
                Ui.Tell(TInstallUi::TMessage::Plain, TipsFailure + Tips.Reason);
            } else {
                for (const std::string& Program : Programs)
                    RefillTipsFolder(Ui, Tips, FolderOf(Program) + "tips\\");
            }
        }
    }

    // One box per failure: the download says what failed where it can, and
    // "download failed." stands only where nothing else was said.
    TNotingUi Noting(Ui);
    const TRun Run = DownloadAndRunSetup(Slot, Noting);
    if (Run == TRun::Failed) {
        if (!Noting.Said())
            Ui.Tell(TInstallUi::TMessage::Plain, "download failed.");
        return Result;
    }
    // A cancelled transfer still leaves the installed program files to fix.
    Result.SetupDone = true;
    Result.End =
        Run == TRun::Cancelled ? TInstallResult::TEnd::Cancelled : TInstallResult::TEnd::Installed;
    if (Plan.TipsAndFix)
        FixProgramFiles(Ui, Result);
    return Result;
}

void TInstaller::FixProgramFiles(TInstallUi& Ui, TInstallResult& Result)
{
    // A fresh scan, so that an installation the setup just made is fixed too.
    const std::vector<std::string> Programs =
        FindZenithProgramFiles(DriveRootsOf(ReadLogicalDrives()));
    if (Programs.empty())
        return;
    std::string Data;
    // An empty text would make the program files empty.
    if (!DownloadFix(Data, Ui) || Data.empty())
        return;
    std::string LastFixed;
    std::string Fixed;     // the files replaced, a line each
    std::string Unchanged; // the files left as they were, with why
    for (const std::string& Path : Programs) {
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
    if (!LastFixed.empty())
        Result.FixedVersion = GetFileVersionString(LastFixed);
    if (Unchanged.empty()) {
        Ui.Tell(TInstallUi::TMessage::Done,
                "Zenith fix was applied to the Zenith Classic updating it to " +
                    Result.FixedVersion + ".");
        return;
    }
    std::string Message = "The Zenith fix could not be applied to:" + Unchanged;
    Message += Fixed.empty() ? "\r\n\r\nNo program file was fixed."
                             : "\r\n\r\nFixed, now version " + Result.FixedVersion + ":" + Fixed;
    Ui.Tell(TInstallUi::TMessage::Warning, Message);
}

std::string InstalledVersion(int Slot, const std::vector<TDriveRoot>& Drives)
{
    if (Slot < 0 || Slot >= ProductCount)
        throw ERangeError();
    const TProductInfo& Row = ProductTable[static_cast<std::size_t>(Slot)];
    std::string Program;
    if (Row.Plan.TipsAndFix) {
        const std::vector<std::string> Files = FindZenithProgramFiles(Drives);
        if (!Files.empty())
            Program = Files.front();
    } else if (Row.Plan.OnlyWhereFound != nullptr) {
        // The scan names the programs' folders: the menu itself sits above them.
        const TMenuInstallations Found = FindMenuInstallations(Drives, Row.ProgramFile);
        const std::string& Folder = !Found.Flash.empty() ? Found.Flash : Found.Disk;
        if (!Folder.empty())
            Program =
                Folder.substr(0, Folder.size() - std::string("mq\\").size()) + Row.ProgramFile;
    } else {
        Program = std::string("c:\\corvantis\\") + Row.InstallFolder + Row.ProgramFile;
    }
    return Program.empty() || !FileExists(Program) ? "" : GetFileVersionString(Program);
}

TProductState StateOf(const std::string& Installed, const std::string& Latest)
{
    if (Installed.empty())
        return TProductState::NotInstalled;
    // std::string compares bytes as unsigned, a proper prefix first.
    const int Order = Installed.compare(Latest);
    return Order == 0  ? TProductState::Current
           : Order < 0 ? TProductState::Upgrade
                       : TProductState::NewerInstalled;
}

const char* StateName(TProductState State)
{
    switch (State) {
    case TProductState::Current:
        return "current";
    case TProductState::Upgrade:
        return "upgrade";
    case TProductState::NotInstalled:
        return "not installed";
    case TProductState::NewerInstalled:
        return "newer installed";
    }
    return "";
}
