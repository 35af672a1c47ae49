// The installer: the object through which the program reaches the maker's
// web site (the catalog of latest versions, judged by the catalog policy),
// the downloads folder, the product downloads and the setups they run, and
// the making of the Wine prefix. It shows nothing itself: it asks and tells
// through the TInstallUi it is handed.
//
// Design names: the unit udata (this file); TInstaller (tConfigData) with
// SetDownloadsFolder, CatalogVersion, LoadCatalog, ParseCatalog,
// DownloadAndRun, DownloadFix, Web, SiteRoot, CatalogText, Products and
// DownloadsFolder; CreateInstaller (CreateConfigData); ReinstallTips. The
// other names are the project's own.
#pragma once

#include "catalog/CatalogFile.h"
#include "catalog/CatalogPolicy.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "installer/InstallUi.h"
#include "installer/SetupFetch.h"
#include "web/uWWW.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QIODevice;
class TCheckedFile;
class thttpAccess;

// A drive of the prefix as the scans see it: its root, lower case ("c:\\"),
// and its type (DRIVE_FIXED, DRIVE_REMOVABLE, ...).
struct TDriveRoot {
    std::string Root;
    std::uint32_t Type;
};

// The drive list of the prefix: each root followed by a NUL.
std::string ReadLogicalDrives();
// The roots of such a list, in its order, each with its type.
std::vector<TDriveRoot> DriveRootsOf(const std::string& DriveList);
// The installed Zenith Classic program files on the fixed and network drives,
// in drive order, \corvantis\mq\ before \mq\ on each.
std::vector<std::string> FindZenithProgramFiles(const std::vector<TDriveRoot>& Drives);

// Where the menu is installed: the first flash drive that carries
// MenuProgram at its root (its programs are in mq\), and the first fixed or
// network drive that carries it in corvantis\.
struct TMenuInstallations {
    std::string Flash; // "e:\\mq\\"; empty when none
    std::string Disk;  // "c:\\corvantis\\mq\\"; empty when none
    bool Found() const { return !Flash.empty() || !Disk.empty(); }
};
TMenuInstallations FindMenuInstallations(const std::vector<TDriveRoot>& Drives,
                                         const std::string& MenuProgram);

// Empties the tips folder of one Zenith Classic installation and refills it
// with the pages of TipsArchive (a ZIP archive), as an install does: the
// folder is checked once and held, a member whose name is not a plain file
// name is refused, and every failure is told through Ui.
void ReinstallTips(TInstallUi& Ui, QIODevice* TipsArchive, const std::string& TipsFolder);

// What an installer is made with. Every default is the build's own; tests and
// the demo hand their own site, keys, clock and time limit here.
struct TInstallerSettings {
    // The site root (https://.../); empty: the compiled-in one.
    std::string SiteRoot = {};
    // The Ed25519 public keys (PEM blocks one after the other) a catalog must
    // be signed by; "" checks no signature; nothing: the compiled-in keys.
    std::optional<std::string> CatalogKeys = std::nullopt;
    // The time (seconds since 1970, UTC) a catalog's expiry is judged at;
    // nothing: the clock.
    std::optional<std::int64_t> Now = std::nullopt;
    // How long Wine may take to make its prefix.
    int PrefixWaitMs = 180 * 1000;
    // The trust and time limits of the installer's transfers.
    TWebTransport Transport = TWebTransport::Default();
    // Whether a setup that asks for administrator rights may start; a refusal
    // ends the install as the user's cancel (system error 1223). Wine asks
    // nothing, so nothing here grants every start.
    std::function<bool()> ElevationGranted = {};
    // The folder that stands for the host's root where Wine's packaged files
    // are looked for, to tell whether it runs 32-bit programs; "" is "/".
    std::string WineRoot = {};
    // How a transfer that the network cut is tried again.
    TRetryPolicy Retry = {};
};

// The installer's configuration object. Created once at start-up; fetches and
// parses the catalog as the last step of its construction.
class TInstaller {
public:
    explicit TInstaller(const TInstallerSettings& Settings = {});
    ~TInstaller();
    TInstaller(const TInstaller&) = delete;
    TInstaller& operator=(const TInstaller&) = delete;

    void SetDownloadsFolder(const std::string& Folder);
    // Names the downloads folder inside the prefix's all-users documents
    // folder and makes it; empty when the prefix has no such folder. Never a
    // relative path: a download must not land in the current folder.
    void FindDownloadsFolder();
    // The catalog version of a product; empty when the catalog had none.
    // Raises ERangeError for a slot outside 0..6.
    std::string CatalogVersion(int Slot) const;
    // The SHA-256 digest the catalog lists for a file of the site; nothing
    // when it lists none. A build without catalog keys then takes the file as
    // it comes; a signed build neither fetches nor runs it.
    std::optional<TSha256> CatalogDigest(const std::string& FileName) const;

    // Whether this build checks catalog signatures: it has catalog keys, and
    // acts only on a catalog that CatalogJudgement finds Verified.
    bool SignedBuild() const { return !CatalogKeys.empty(); }
    // Whether the installer may download and run what the catalog lists now.
    bool CatalogUsable() const { return CatalogJudgement.Usable(); }
    // What a signed build tells the user instead of fetching FileName: that
    // it has no verified catalog, or that the catalog lists no digest for the
    // file; empty when it may be fetched (and always in a build without keys).
    std::string UnverifiedRefusal(const std::string& FileName) const;
    // Why the installer has no catalog it may act on (windows-1252, CR LF):
    // none could be fetched or read, or, in a signed build, it was not
    // verified; empty when it has one.
    std::string CatalogProblem() const;
    // Fetches and reads the catalog again (a signed build whose catalog could
    // not be used tries again at each install); answers CatalogUsable.
    bool RefreshCatalog();

    // The catalog text of the site; empty when it cannot be fetched or
    // decoded, or, in a signed build, when CatalogJudgement finds it unusable
    // (unsigned, another key, no issue time, older than the newest accepted,
    // expired). A signed build remembers the issue time of a catalog it
    // accepts.
    std::string LoadCatalog();
    // Fills Products and Digests from CatalogText.
    void ParseCatalog();

    // Product downloads: the setup file of a slot (fetched unless the local copy
    // is current, then run), and the replacement program file of slot 4.
    // DownloadAndRun answers true when the setup ran or the user cancelled.
    enum class TRun { Ran, Cancelled, Failed };
    TRun DownloadAndRunSetup(int Slot, TInstallUi& Ui);
    bool DownloadAndRun(int Slot, TInstallUi& Ui)
    {
        return DownloadAndRunSetup(Slot, Ui) != TRun::Failed;
    }
    bool DownloadFix(std::string& Data, TInstallUi& Ui);

    // What an install did, for the face that asked for it.
    struct TInstallResult {
        enum class TEnd {
            Installed, // the setup ran
            Failed,    // something failed, and was said
            Declined,  // the plan's question was answered CANCEL
            Cancelled, // the user stopped the transfer
            Busy,      // another install runs (in this object, or in the prefix)
        };
        TEnd End = TEnd::Failed;
        bool Refused = false;          // another install was running: nothing was done
        bool CatalogRefreshed = false; // the catalog was fetched again: versions may differ
        bool SetupDone = false;        // the setup ran, or its transfer was cancelled
        std::string FixedVersion;      // the version of the program files fixed; empty: none
    };
    // Installs the product of Slot by its plan (ProductTable): a signed build
    // without a verified catalog fetches it first and refuses what it cannot
    // verify; the plan's question; the installation an update needs; the tip
    // pages (from TipsArchive, a ZIP archive); the setup downloaded and run;
    // the program files fixed. Everything is asked and told through Ui.
    // Raises ERangeError for a slot outside 0..6; what the setup's start
    // raises passes to the caller.
    TInstallResult Install(int Slot, TInstallUi& Ui, QIODevice* TipsArchive);

    // What runs: an install command, and within it a download with the setup
    // it starts. The pumps of a running command deliver clicks; the busy state
    // is what drops them, so that nothing starts a second install or transfer.
    enum class TBusy { Idle, Install, Download };
    TBusy Busy() const { return FBusy; }

    // Takes the busy state at Level for its lifetime when less runs, and is
    // refused (Held false, nothing changes) otherwise: an install while
    // anything runs, a download while a download runs.
    class TBusyScope {
    public:
        TBusyScope(TInstaller& Config, TBusy Level);
        ~TBusyScope();
        TBusyScope(const TBusyScope&) = delete;
        TBusyScope& operator=(const TBusyScope&) = delete;

        bool Held() const { return FHeld; }

    private:
        TInstaller& FConfig;
        TBusy FPrevious;
        bool FHeld;
    };

    std::unique_ptr<thttpAccess> Web;
    std::string SiteRoot;
    std::string CatalogText;
    TCatalogEntries Products;
    TCatalogDigests Digests;
    std::string DownloadsFolder;
    // The Ed25519 public keys (PEM) a catalog must be signed by; none in a
    // build that does not check signatures.
    std::vector<std::string> CatalogKeys;
    // What the last LoadCatalog found.
    TCatalogJudgement CatalogJudgement;

private:
    TInstallerSettings FSettings;
    TBusy FBusy = TBusy::Idle;

    // The time catalogs are judged at.
    std::int64_t Now() const;

    // Replaces every installed Zenith Classic program file with the fixed
    // build from the site and says what was fixed.
    void FixProgramFiles(TInstallUi& Ui, TInstallResult& Result);

    // Runs the setup opened as Setup after its last checks through the same
    // descriptor: the size the site reported, the catalog's digest (where it
    // lists one) and the mark of a Windows program. Answers the message for
    // the user, empty when it ran as Wine sees it.
    std::string RunCheckedSetup(const TCheckedFile& Setup, std::uint64_t Size,
                                const std::optional<TSha256>& Digest, bool Elevated);
};

// What is installed of the product of Slot in the prefix: the version text of
// its program file (GetFileVersionString); empty when none is found. Most
// products are found as c:\corvantis\<install folder>\<program file>; Zenith
// Classic by its scan (the first program file found); the menu by its scan
// (its program on a flash drive's root, else in a disk's corvantis folder).
std::string InstalledVersion(int Slot, const std::vector<TDriveRoot>& Drives);

// How the version installed stands to the catalog's latest. Versions compare
// as byte strings (a proper prefix being smaller), never as numbers: 3.9.0.0
// is newer than 3.55.1.24.
enum class TProductState { Current, Upgrade, NotInstalled, NewerInstalled };
TProductState StateOf(const std::string& Installed, const std::string& Latest);
// "current", "upgrade", "not installed", "newer installed".
const char* StateName(TProductState State);

// The compiled-in catalog keys, each an Ed25519 public key (PEM); none in a
// build that does not check signatures.
std::vector<std::string> CompiledCatalogKeys();

// What MakePrefixIfNone found or did.
enum class TPrefixOutcome { Ready, Made, Failed };

// Makes the Wine prefix when the prefix folder holds none: runs wineboot -i
// quietly (no Mono or Gecko offer, no window of Wine's own) and then waits for
// the wineserver to end, as only then is the registry on disk, while Ui shows
// a wait; at most WaitMs in all, with the message pump running. Failed
// when wine is not installed, either step fails or does not finish in time, or
// the folder holds no prefix afterwards; the user has then been told why.
TPrefixOutcome MakePrefixIfNone(TInstallUi& Ui, int WaitMs = 180 * 1000);

// What the user's side shows while wineboot runs (windows-1252).
extern const char PreparingWineText[];

// Constructs the installer for whoever shows it (the main window
// keeps it as its Installer): null, after Ui told why, when the network
// library cannot be started, as nothing could then be fetched. An exception
// raised while the catalog is read passes to the caller.
std::unique_ptr<TInstaller> CreateInstaller(TInstallUi& Ui,
                                            const TInstallerSettings& Settings = {});

// The text of that box.
extern const char NoNetworkLibraryMessage[];
