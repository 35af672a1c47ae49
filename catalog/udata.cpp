// The configuration object: downloads folder, web access and catalog versions.
#include "catalog/udata.h"

#include "cvconfig.h"
#include "platform/Errors.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/uWWW.h"
#include "widgets/WindowRoutines.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCatalog, "cvsetup.catalog")

tConfigData* ConfigData = nullptr;

const char NoNetworkLibraryMessage[] =
    "The installer could not start its network library (libcurl), so it cannot reach the "
    "Corvantis web site.\r\nThe installer will close now.";

namespace {

std::string& SiteRootForTests()
{
    static std::string Root;
    return Root;
}

std::optional<std::string>& CatalogKeyForTests()
{
    static std::optional<std::string> Key;
    return Key;
}

// The Ed25519 public key (PEM) every catalog must be signed for; empty when
// catalogs need no signature.
std::string CatalogKey()
{
    return CatalogKeyForTests().value_or(CVSETUP_CATALOG_KEY_PEM);
}

} // namespace

tConfigData::tConfigData()
{
    // Without a prefix yet this stays empty; the first install makes the
    // prefix and then names it. Nothing here waits for Wine.
    FindDownloadsFolder();
    SiteRoot = SiteRootForTests().empty() ? std::string(CVSETUP_SITE_ROOT) : SiteRootForTests();
    Web = std::make_unique<thttpAccess>(SiteRoot, "", "");
    CatalogText = LoadCatalog();
    ParseCatalog();
}

tConfigData::~tConfigData() = default;

void tConfigData::SetSiteRootForTests(const std::string& Root)
{
    SiteRootForTests() = Root;
}

void tConfigData::SetCatalogKeyForTests(const std::optional<std::string>& PublicKeyPem)
{
    CatalogKeyForTests() = PublicKeyPem;
}

void tConfigData::SetDownloadsFolder(const std::string& Folder)
{
    DownloadsFolder = Folder;
}

void tConfigData::FindDownloadsFolder()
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

std::string tConfigData::CatalogVersion(int Slot) const
{
    if (Slot < 0 || Slot >= ProductCount)
        throw ERangeError();
    return Products[static_cast<std::size_t>(Slot)].Version;
}

std::optional<TSha256> tConfigData::CatalogDigest(const std::string& FileName) const
{
    return FindCatalogDigest(Digests, FileName);
}

void tConfigData::RunElevated(const std::string& FileName)
{
    ShellExecuteRunasAndWait(FileName);
}

std::string tConfigData::LoadCatalog()
{
    std::string Data;
    Web->DownloadToString(SiteRoot + "exes/cvvers.dat?webinstall", Data);
    std::string Reason;
    std::string Text = DecodeCatalogFile(Data, SiteRoot, Reason);
    // The installer shows none of these; the log tells why versions are empty.
    if (!Reason.empty())
        qCWarning(lcCatalog, "%s", Reason.c_str());
    const std::string Key = CatalogKey();
    if (!Text.empty() && !Key.empty()) {
        // An unsigned catalog could name any digest: with a key, it counts as
        // no catalog at all.
        const TSignatureCheck Signature = CheckCatalogSignature(Text, Key);
        if (!Signature.Valid) {
            qCWarning(lcCatalog, "catalog of %s ignored: %s", SiteRoot.c_str(),
                      Signature.Reason.c_str());
            return {};
        }
    }
    return Text;
}

void tConfigData::ParseCatalog()
{
    ParseCatalogText(CatalogText, Products);
    int Malformed = 0;
    Digests = ParseCatalogDigests(CatalogText, &Malformed);
    if (Malformed > 0)
        qCWarning(lcCatalog,
                  "%d line(s) of the catalog's digests are not name=<64 hex digits>; "
                  "the files they name are taken unchecked",
                  Malformed);
}

bool CreateConfigData()
{
    auto Data = std::make_unique<tConfigData>();
    // Without its network library the installer can neither read the catalog
    // nor download a setup: every install would fail with a misleading
    // "not found". It says why and ends instead.
    if (!Data->Web->EnsureConnected()) {
        qCCritical(lcCatalog, "the network library (libcurl) could not be started");
        ShowInfoBox(NoNetworkLibraryMessage);
        return false;
    }
    ConfigData = Data.release();
    return true;
}
