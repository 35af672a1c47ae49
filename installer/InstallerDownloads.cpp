// Product downloads: the setup file of a product (fetched into the downloads
// folder unless the copy there is current, then run through Wine and waited
// for when it is a Windows program) and the replacement program file of slot
// 4, each shown in a progress window while it arrives. Where the catalog lists
// a file's SHA-256 digest, only bytes with that digest are written, kept or
// run; a signed build fetches and runs nothing else.
#include "catalog/Sha256Stream.h"
#include "installer/Installer.h"
#include "platform/Errors.h"
#include "platform/FolderHandle.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/uWWW.h"

#include <QLoggingCategory>
#include <optional>
#include <string_view>

Q_LOGGING_CATEGORY(lcDownload, "cvsetup.download")

namespace {

const char NotFoundMessage[] = "File not found on site - probably blocked by anti-virus.";

std::string SiteAddress(const std::string& Root, const std::string& Folder, const std::string& File)
{
    return Root + Folder + "/" + File;
}

// One fetch into the downloads folder, shown through the user's side while it
// runs. Whatever showed it is gone when this returns, also when something
// raised, so that what follows may show a box.
TFetchResult ShowFetch(TInstallUi& Ui, thttpAccess& Web, const TFolderHandle& Folder,
                       const std::string& Title, const TFetchRequest& Request,
                       const TRetryPolicy& Policy)
{
    const std::unique_ptr<TInstallUi::TTransfer> View =
        Ui.BeginTransfer(Title, Request.Url, Request.Size);
    return FetchIntoFolder(Web, Folder, Request, *View, Policy);
}

// The size the site reports for Url, of any size; 0 when it has no such file.
std::uint64_t SiteFileSize(thttpAccess& Web, const std::string& Url)
{
    const TSizeResult Answer = Web.QuerySize(Url);
    return Answer.Ok() && Answer.Size > 0 ? static_cast<std::uint64_t>(Answer.Size) : 0;
}

// Whether Data is the file the catalog lists for Url; true when it lists no
// digest for it. A mismatch is logged.
bool MatchesCatalog(const std::string& Url, std::string_view Data,
                    const std::optional<TSha256>& Digest)
{
    if (!Digest)
        return true;
    const TSha256 Received = Sha256Of(Data);
    if (Received == *Digest)
        return true;
    qCWarning(lcDownload, "%s: SHA-256 %s, but the catalog lists %s; not used", Url.c_str(),
              HexOf(Received).c_str(), HexOf(*Digest).c_str());
    return false;
}

// The SHA-256 of a file, read through its descriptor; nothing when a read
// fails.
std::optional<TSha256> Sha256OfFile(const TCheckedFile& File)
{
    TSha256Stream Hash;
    if (!File.ReadBlocks([&Hash](std::string_view Block) { Hash.Add(Block); }))
        return std::nullopt;
    return Hash.Finish();
}

// Whether the copy of a setup in the downloads folder is current: the site's
// size, the catalog's version and, where the catalog lists one, its digest.
// The copy is read through the folder that was checked.
bool LocalCopyCurrent(const TFolderHandle& Downloads, const std::string& Name, std::uint64_t Size,
                      const std::string& Version, const std::optional<TSha256>& Digest)
{
    std::uint32_t ErrorCode = 0;
    const std::optional<TCheckedFile> Copy = Downloads.OpenFile(Name, ErrorCode);
    if (!Copy || Copy->Size() != Size ||
        GetFileVersionString(Downloads.WindowsFolder() + Name) != Version)
        return false;
    if (!Digest)
        return true;
    const std::optional<TSha256> Have = Sha256OfFile(*Copy);
    if (Have && *Have == *Digest)
        return true;
    qCWarning(lcDownload, "%s%s: SHA-256 %s, but the catalog lists %s; fetched again",
              Downloads.WindowsFolder().c_str(), Name.c_str(),
              Have ? HexOf(*Have).c_str() : "unreadable", HexOf(*Digest).c_str());
    return false;
}

std::string ChecksumMismatch(const std::string& What, const std::string& Consequence)
{
    return "The downloaded " + What + " does not match the catalog's checksum; " + Consequence +
           ".";
}

// Reads the fetched replacement back through the folder it was verified in,
// and checks it again as read; what went wrong, or empty.
std::string ReadFetched(const TFolderHandle& Downloads, std::uint64_t Size,
                        const std::optional<TSha256>& Digest, std::string& Data)
{
    const std::string Path = Downloads.WindowsFolder() + ZenithFixFile;
    std::uint32_t ErrorCode = 0;
    const std::optional<TCheckedFile> File = Downloads.OpenFile(ZenithFixFile, ErrorCode);
    if (!File || File->Size() != Size ||
        !File->ReadBlocks([&Data](std::string_view Block) { Data.append(Block); }))
        return Path + " cannot be read: " +
               SysErrorMessage(ErrorCode != 0 ? ErrorCode : ERROR_ACCESS_DENIED) +
               "\r\nNo program file was changed.";
    if (Data.size() != Size || !MatchesCatalog(Path, Data, Digest))
        return ChecksumMismatch(ZenithFixFile, "no program file was changed");
    return "";
}

// Tells the user why the new setup of a product is not there and, when an
// earlier copy of it is in the downloads folder, asks whether to run that one.
// A copy that does not match a digest the catalog lists is not offered: it may
// have been cut short, damaged or planted. Answers whether to run it.
bool OfferEarlierCopy(TInstallUi& Ui, const std::string& Product, const std::string& Why,
                      const TFolderHandle& Downloads, const std::string& LocalFile,
                      const std::string& Name, const std::optional<TSha256>& Digest)
{
    const std::string Failure = Product + " could not be downloaded - " + Why + ".";
    std::uint32_t ErrorCode = 0;
    const std::optional<TCheckedFile> Copy = Downloads.OpenFile(Name, ErrorCode);
    const bool Offered = Copy && (!Digest || Sha256OfFile(*Copy) == Digest);
    if (!Offered) {
        Ui.Tell(TInstallUi::TMessage::Info, Failure + "\r\nNothing was installed.");
        return false;
    }
    std::string Version = GetFileVersionString(LocalFile);
    if (Version.empty())
        Version = "unknown";
    return Ui.Ask(Failure + "\r\n\r\nAn earlier copy of its setup (version " + Version +
                  ") is in the downloads folder.\r\nClick YES to run that copy, or CANCEL.");
}

// What the user must do before a 32-bit setup can run; empty when it can.
std::string Missing32BitSupport(const std::string& LocalFile, const std::string& WineRoot)
{
    switch (Check32BitSupport(WineRoot)) {
    case TWin32Support::Ready:
        return "";
    case TWin32Support::NoWine32:
        return LocalFile +
               " is a 32-bit Windows program, and this Wine cannot run 32-bit programs: "
               "install the package wine32 (on Debian: dpkg --add-architecture i386, then "
               "apt install wine32:i386), then click INSTALL again.\r\nIt was not run.";
    case TWin32Support::PrefixLacks32:
        return LocalFile + " is a 32-bit Windows program, but the Wine prefix " +
               Utf8ToAnsi(PrefixFolder()) +
               " was made before Wine could run 32-bit programs: move that folder aside "
               "(the installer makes it anew), then click INSTALL again.\r\nIt was not run.";
    }
    return "";
}

} // namespace

TInstaller::TRun TInstaller::DownloadAndRunSetup(int Slot, TInstallUi& Ui)
{
    if (Slot < 0 || Slot >= ProductCount)
        throw ERangeError();
    // Held while the download or the setup it started runs, the message pump
    // after the setup included. A click that one of those pumps delivers must
    // not start a second transfer over the first one's window.
    const TBusyScope Busy(*this, TBusy::Download);
    if (!Busy.Held()) {
        // Nothing is started: the running install goes on, and its buttons
        // show that they are unavailable meanwhile.
        qCWarning(lcDownload, "install of slot %d refused: another download is running", Slot);
        return TRun::Cancelled;
    }

    const TProductInfo& Row = ProductTable[static_cast<std::size_t>(Slot)];
    const std::optional<TSha256> Digest = CatalogDigest(Row.SetupFile);
    if (const std::string Refusal = UnverifiedRefusal(Row.SetupFile); !Refusal.empty()) {
        Ui.Tell(TInstallUi::TMessage::Info, Refusal);
        return TRun::Failed;
    }

    // The prefix first: without it there is no drive C: to download into.
    const TPrefixOutcome Prefix = MakePrefixIfNone(Ui, FSettings.PrefixWaitMs);
    if (Prefix == TPrefixOutcome::Failed)
        return TRun::Failed;
    if (Prefix == TPrefixOutcome::Made || DownloadsFolder.empty())
        FindDownloadsFolder();
    if (DownloadsFolder.empty()) {
        qCWarning(lcDownload, "no all-users documents folder in %s; nothing downloaded",
                  PrefixFolder().c_str());
        Ui.Tell(TInstallUi::TMessage::Info,
                "The all-users documents folder of the Wine prefix " + Utf8ToAnsi(PrefixFolder()) +
                    " cannot be found, so the download has nowhere to go.\r\n"
                    "Nothing was downloaded.");
        return TRun::Failed;
    }
    // The folder is checked once, here, and held: the copy is read, written
    // and run through this descriptor, so a link planted above it afterwards
    // cannot send the download or the run anywhere else.
    const TFolderHandle Downloads = TFolderHandle::Open(DownloadsFolder);
    if (!Downloads.Valid()) {
        qCWarning(lcDownload, "downloads folder %s refused: %s", DownloadsFolder.c_str(),
                  Downloads.Why().c_str());
        Ui.Tell(TInstallUi::TMessage::Info, "The downloads folder " + DownloadsFolder +
                                                " cannot be used: " + Downloads.Why() +
                                                ".\r\nNothing was downloaded.");
        return TRun::Failed;
    }

    const std::string Url = SiteAddress(SiteRoot, Row.SiteFolder, Row.SetupFile);
    const std::string LocalFile = DownloadsFolder + Row.SetupFile;
    std::string Message;
    bool Cancelled = false;
    bool Ran = false;

    const std::uint64_t Size = SiteFileSize(*Web, Url);
    if (Size == 0) {
        Message = NotFoundMessage;
    } else {
        // A copy cut short keeps its version text (setups carry their payload
        // after the program image), so its size must match the site's too,
        // and its digest the catalog's when the catalog lists one.
        std::uint64_t RunSize = Size;
        bool Run = LocalCopyCurrent(Downloads, Row.SetupFile, Size, CatalogVersion(Slot), Digest);
        if (!Run) {
            // The setup streams into a partial file and takes its name only
            // once whole and verified: the copy there meanwhile stays as it was.
            const TFetchResult Fetched =
                ShowFetch(Ui, *Web, Downloads, Row.DisplayName, {Url, Row.SetupFile, Size, Digest},
                          FSettings.Retry);
            switch (Fetched.End) {
            case TFetchResult::TEnd::Done:
                Run = true;
                break;
            case TFetchResult::TEnd::Cancelled:
                Cancelled = true;
                break;
            case TFetchResult::TEnd::Mismatch:
                Message =
                    ChecksumMismatch(std::string(Row.DisplayName) + " setup", "it was not run");
                break;
            case TFetchResult::TEnd::Failed:
                if (OfferEarlierCopy(Ui, Row.DisplayName, Fetched.Why, Downloads, LocalFile,
                                     Row.SetupFile, Digest)) {
                    // The earlier copy runs as it is; its digest, where the
                    // catalog lists one, was checked and is again.
                    Run = true;
                    RunSize = 0;
                }
                break;
            }
        }
        if (Run) {
            std::uint32_t ErrorCode = 0;
            std::optional<TCheckedFile> Setup = Downloads.OpenFile(Row.SetupFile, ErrorCode);
            if (!Setup) {
                Message = LocalFile + " cannot be opened: " + SysErrorMessage(ErrorCode) +
                          "\r\nIt was not run.";
            } else {
                Message = RunCheckedSetup(*Setup, RunSize, Digest, Row.Plan.Elevated);
                Ran = Message.empty();
            }
        }
    }

    // The setup's run does not pump: clicks made while it ran arrive here,
    // with the busy state still held, and are dropped.
    Ui.Pump();
    if (!Message.empty())
        Ui.Tell(TInstallUi::TMessage::Info, Message);
    // A cancel is the user's own choice and reports nothing further.
    return Ran ? TRun::Ran : Cancelled ? TRun::Cancelled : TRun::Failed;
}

std::string TInstaller::CatalogProblem() const
{
    if (SignedBuild())
        return CatalogUsable() ? "" : CatalogRefusal(CatalogJudgement, SiteRoot);
    if (!CatalogText.empty())
        return "";
    const std::string Why = Web ? Web->LastOutcome().Describe() : "";
    return "The installer could not get the catalog of Corvantis programs from " + SiteRoot +
           (Why.empty() ? "" : " (" + Why + ")") + ".";
}

std::string TInstaller::UnverifiedRefusal(const std::string& FileName) const
{
    // A signed build fetches and runs only what a verified catalog vouches
    // for: nothing at all without one, nothing it lists no digest for.
    if (!SignedBuild())
        return "";
    if (!CatalogUsable()) {
        qCWarning(lcDownload, "%s: not fetched, not run: %s", FileName.c_str(),
                  CatalogJudgement.Detail.c_str());
        return CatalogRefusal(CatalogJudgement, SiteRoot);
    }
    if (!CatalogDigest(FileName)) {
        qCWarning(lcDownload, "%s: not fetched, not run: the catalog lists no digest",
                  FileName.c_str());
        return NoDigestRefusal(FileName);
    }
    return "";
}

std::string TInstaller::RunCheckedSetup(const TCheckedFile& Setup, std::uint64_t Size,
                                        const std::optional<TSha256>& Digest, bool Elevated)
{
    const std::string& LocalFile = Setup.WindowsPath();
    // Every check below reads the descriptor the setup is run from, right
    // before Wine starts: what was checked is what runs.
    if (Size != 0 && Setup.Size() != Size) {
        qCWarning(lcDownload, "%s: %llu bytes, expected %llu; not run", LocalFile.c_str(),
                  static_cast<unsigned long long>(Setup.Size()),
                  static_cast<unsigned long long>(Size));
        return LocalFile + " changed after it was checked; it was not run.";
    }
    if (Digest || SignedBuild()) {
        const std::optional<TSha256> Have = Sha256OfFile(Setup);
        if (!Digest || !Have || *Have != *Digest) {
            qCWarning(lcDownload, "%s: SHA-256 %s, but the catalog lists %s; not run",
                      LocalFile.c_str(), Have ? HexOf(*Have).c_str() : "unreadable",
                      Digest ? HexOf(*Digest).c_str() : "none");
            return LocalFile + " does not match the catalog's checksum; it was not run.";
        }
    }
    // Only Windows programs run as setups, and only through Wine: anything
    // else, a script above all, would run as a host program with the user's
    // rights. This holds for a copy found in the downloads folder too.
    if (!Setup.StartsWithMZ()) {
        qCWarning(lcDownload, "%s is no Windows program; not run", LocalFile.c_str());
        return LocalFile + " is not a Windows program; it was not run.";
    }
    // Most setups are 32-bit programs, which need Wine's 32-bit side in Wine
    // and in the prefix: without it Wine would end at once, saying nothing the
    // installer could tell from success.
    if (Setup.PeMachine() == IMAGE_FILE_MACHINE_I386) {
        const std::string Missing = Missing32BitSupport(LocalFile, FSettings.WineRoot);
        if (!Missing.empty()) {
            qCWarning(lcDownload, "%s is 32-bit; not run: %s", LocalFile.c_str(), Missing.c_str());
            return Missing;
        }
    }
    if (Elevated && FSettings.ElevationGranted && !FSettings.ElevationGranted())
        throw EOSError(ERROR_CANCELLED, SysErrorMessage(ERROR_CANCELLED));
    Setup.RunThroughWine(Elevated);
    // The setup's own exit code says nothing; Wine's loader does when it could
    // not start the program at all.
    const std::string WineSaid = LastWineFailure();
    if (WineSaid.empty())
        return "";
    return "Wine could not run " + LocalFile + ":\r\n" + WineSaid + "\r\nWine's messages are in " +
           Utf8ToAnsi(WineLogFile()) + ".";
}

bool TInstaller::DownloadFix(std::string& Data, TInstallUi& Ui)
{
    Data.clear();
    const TBusyScope Busy(*this, TBusy::Download);
    if (!Busy.Held()) {
        qCWarning(lcDownload, "replacement download refused: another download is running");
        return false;
    }

    const std::optional<TSha256> Digest = CatalogDigest(ZenithFixFile);
    if (const std::string Refusal = UnverifiedRefusal(ZenithFixFile); !Refusal.empty()) {
        Ui.Tell(TInstallUi::TMessage::Info, Refusal);
        return false;
    }

    const std::string Url = SiteAddress(SiteRoot, "exes", ZenithFixFile);
    const std::string Unchanged = ".\r\nNo program file was changed.";
    std::string Message;
    const std::uint64_t Size = SiteFileSize(*Web, Url);
    // The replacement arrives like a setup, through the downloads folder.
    if (DownloadsFolder.empty())
        FindDownloadsFolder();
    const TFolderHandle Downloads = TFolderHandle::Open(DownloadsFolder);
    if (Size == 0) {
        Message = NotFoundMessage;
    } else if (!Downloads.Valid()) {
        Message = std::string(ZenithFixFile) + " could not be downloaded - the downloads folder " +
                  DownloadsFolder + " cannot be used: " + Downloads.Why() + Unchanged;
    } else {
        const TFetchResult Fetched = ShowFetch(Ui, *Web, Downloads, ZenithFixFile,
                                               {Url, ZenithFixFile, Size, Digest}, FSettings.Retry);
        if (Fetched.End == TFetchResult::TEnd::Failed)
            Message = std::string(ZenithFixFile) + " could not be downloaded - " + Fetched.Why +
                      Unchanged;
        else if (Fetched.End == TFetchResult::TEnd::Mismatch)
            Message = ChecksumMismatch(ZenithFixFile, "no program file was changed");
        else if (Fetched.End == TFetchResult::TEnd::Done)
            Message = ReadFetched(Downloads, Size, Digest, Data);
    }

    if (!Message.empty())
        Ui.Tell(TInstallUi::TMessage::Info, Message);
    // Only a whole, verified file may reach the caller, who writes it over
    // program files.
    if (!Message.empty() || Data.size() != Size)
        Data.clear();
    return !Data.empty();
}
