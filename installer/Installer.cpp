// The configuration object: downloads folder, web access and catalog versions.
#include "installer/Installer.h"

#include "catalog/CatalogPolicy.h"
#include "cvconfig.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/uWWW.h"

#include <QLoggingCategory>
#include <chrono>

Q_LOGGING_CATEGORY(lcCatalog, "cvsetup.catalog")

const char NoNetworkLibraryMessage[] =
    "The installer could not start its network library (libcurl), so it cannot reach the "
    "Corvantis web site.\r\nThe installer will close now.";

namespace {

} // namespace

std::vector<std::string> CompiledCatalogKeys()
{
    return SplitPemBlocks(CVSETUP_CATALOG_KEY_PEM);
}

TInstaller::TInstaller(const TInstallerSettings& Settings) : FSettings(Settings)
{
    CatalogKeys =
        Settings.CatalogKeys ? SplitPemBlocks(*Settings.CatalogKeys) : CompiledCatalogKeys();
    if (CatalogKeys.empty())
        qCInfo(lcCatalog, "this build has no catalog key: catalog signatures are not checked");
    // Without a prefix yet this stays empty; the first install makes the
    // prefix and then names it. Nothing here waits for Wine.
    FindDownloadsFolder();
    SiteRoot = Settings.SiteRoot.empty() ? std::string(CVSETUP_SITE_ROOT) : Settings.SiteRoot;
    Web = std::make_unique<thttpAccess>(SiteRoot, "", "", Settings.Transport);
    CatalogText = LoadCatalog();
    ParseCatalog();
}

TInstaller::~TInstaller() = default;

std::int64_t TInstaller::Now() const
{
    return FSettings.Now.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
}

void TInstaller::SetDownloadsFolder(const std::string& Folder)
{
    DownloadsFolder = Folder;
}

void TInstaller::FindDownloadsFolder()
{
    const std::string Documents = GetCommonDocumentsFolder();
    const bool Absolute = Documents.size() >= 3 && Documents[1] == ':' && Documents[2] == '\\';
    if (!Absolute) {
        SetDownloadsFolder("");
        return;
    }
    SetDownloadsFolder(Documents + "corvantis\\downloads\\");
    // A folder that cannot be made shows up later as failed downloads.
    ForceFolder(DownloadsFolder);
}

std::string TInstaller::CatalogVersion(int Slot) const
{
    if (Slot < 0 || Slot >= ProductCount)
        throw ERangeError();
    return Products[static_cast<std::size_t>(Slot)].Version;
}

std::optional<TSha256> TInstaller::CatalogDigest(const std::string& FileName) const
{
    return FindCatalogDigest(Digests, FileName);
}

std::string TInstaller::LoadCatalog()
{
    std::string Data;
    Web->DownloadToString(SiteRoot + "exes/cvvers.dat?webinstall", Data);
    std::string Reason;
    std::string Text = DecodeCatalogFile(Data, SiteRoot, Reason);
    // The installer shows none of these; the log tells why versions are empty.
    if (!Reason.empty())
        qCWarning(lcCatalog, "%s", Reason.c_str());
    std::string NoFetch = Web->LastOutcome().Describe();
    if (NoFetch.empty())
        NoFetch = Data.empty() ? "the site sent no catalog" : "the site sent no usable catalog";

    TIssuedMemory Memory;
    CatalogJudgement = JudgeCatalog(Text, CatalogKeys, Memory.Newest(SiteRoot), Now(), NoFetch);
    if (!CatalogJudgement.Usable()) {
        // Whatever cannot be verified counts as no catalog at all: it could
        // name any version and any digest.
        qCWarning(lcCatalog, "catalog of %s ignored: %s", SiteRoot.c_str(),
                  CatalogJudgement.Detail.c_str());
        return {};
    }
    if (CatalogJudgement.Verdict == TCatalogVerdict::Verified) {
        qCInfo(lcCatalog, "catalog of %s verified: %s", SiteRoot.c_str(),
               CatalogJudgement.Detail.c_str());
        std::string Why;
        // Not remembering costs only the refusal of an older catalog on the
        // next start; the catalog itself is sound.
        if (!Memory.Remember(SiteRoot, *CatalogJudgement.Issued, Why))
            qCWarning(lcCatalog, "the catalog's issue time could not be kept: %s", Why.c_str());
    }
    return Text;
}

bool TInstaller::RefreshCatalog()
{
    CatalogText = LoadCatalog();
    ParseCatalog();
    return CatalogUsable();
}

void TInstaller::ParseCatalog()
{
    ParseCatalogText(CatalogText, Products);
    int Malformed = 0;
    Digests = ParseCatalogDigests(CatalogText, &Malformed);
    if (Malformed > 0)
        qCWarning(lcCatalog, "%d line(s) of the catalog's digests are not name=<64 hex digits>; %s",
                  Malformed,
                  SignedBuild() ? "the files they name are neither fetched nor run"
                                : "the files they name are taken unchecked");
}

TInstaller::TBusyScope::TBusyScope(TInstaller& Config, TBusy Level)
    : FConfig(Config), FPrevious(Config.FBusy), FHeld(Config.FBusy < Level)
{
    if (FHeld)
        FConfig.FBusy = Level;
}

TInstaller::TBusyScope::~TBusyScope()
{
    if (FHeld)
        FConfig.FBusy = FPrevious;
}

std::unique_ptr<TInstaller> CreateInstaller(TInstallUi& Ui, const TInstallerSettings& Settings)
{
    auto Data = std::make_unique<TInstaller>(Settings);
    // Without its network library the installer can neither read the catalog
    // nor download a setup: every install would fail with a misleading
    // "not found". It says why and ends instead.
    if (!Data->Web->EnsureConnected()) {
        qCCritical(lcCatalog, "the network library (libcurl) could not be started");
        Ui.Tell(TInstallUi::TMessage::Info, NoNetworkLibraryMessage);
        return nullptr;
    }
    return Data;
}
