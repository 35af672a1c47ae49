// The one configuration object through which the installer reaches the maker's
// web site: the catalog of latest versions, the downloads folder and the
// product downloads with their progress window, and the making of the Wine
// prefix.
//
// Design names: tConfigData with SetDownloadsFolder, CatalogVersion,
// RunElevated, LoadCatalog, ParseCatalog, DownloadAndRun, DownloadFix, Web,
// SiteRoot, CatalogText, Products and DownloadsFolder; ConfigData;
// CreateConfigData; DownloadProgress. The other names are the project's own.
#pragma once

#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class thttpAccess;

// The installer's configuration object. Created once at start-up; fetches and
// parses the catalog as the last step of its construction.
class tConfigData {
public:
    tConfigData();
    ~tConfigData();
    tConfigData(const tConfigData&) = delete;
    tConfigData& operator=(const tConfigData&) = delete;

    void SetDownloadsFolder(const std::string& Folder);
    // Names the downloads folder inside the prefix's all-users documents
    // folder and makes it; empty when the prefix has no such folder. Never a
    // relative path: a download must not land in the current folder.
    void FindDownloadsFolder();
    // The catalog version of a product; empty when the catalog had none.
    // Raises ERangeError for a slot outside 0..6.
    std::string CatalogVersion(int Slot) const;
    // The SHA-256 digest the catalog lists for a file of the site; nothing
    // when it lists none, and the file is then taken as it comes.
    std::optional<TSha256> CatalogDigest(const std::string& FileName) const;
    // Starts a file with administrator rights and waits for it; raises EOSError
    // when it cannot be started or elevation is refused.
    void RunElevated(const std::string& FileName);

    // The catalog text of the site; empty when it cannot be fetched or
    // decoded, or, with a catalog key in force, when it is not signed for it.
    std::string LoadCatalog();
    // Fills Products and Digests from CatalogText.
    void ParseCatalog();

    // Product downloads: the setup file of a slot (fetched unless the local copy
    // is current, then run), and the replacement program file of slot 4.
    bool DownloadAndRun(int Slot);
    bool DownloadFix(std::string& Data);

    // Tests point the next construction at their own site; "" returns to the
    // compiled-in site root.
    static void SetSiteRootForTests(const std::string& Root);
    // Tests bound the wait for wineboot more tightly; 0 returns to 180 s.
    static void SetPrefixWaitForTests(int Milliseconds);
    // Tests make the next constructions demand catalogs signed for this key
    // (an Ed25519 public key, PEM) or, with "", accept unsigned ones; nothing
    // returns to the compiled-in key.
    static void SetCatalogKeyForTests(const std::optional<std::string>& PublicKeyPem);

    std::unique_ptr<thttpAccess> Web;
    std::string SiteRoot;
    std::string CatalogText;
    TCatalogEntries Products;
    TCatalogDigests Digests;
    std::string DownloadsFolder;
};

// What MakePrefixIfNone found or did.
enum class TPrefixOutcome { Ready, Made, Failed };

// Makes the Wine prefix when the prefix folder holds none: runs wineboot -i
// quietly (no Mono or Gecko offer, no window of Wine's own) and then waits for
// the wineserver to end, as only then is the registry on disk, while a small
// window says so; at most 180 s in all, with the message pump running. Failed
// when wine is not installed, either step fails or does not finish in time, or
// the folder holds no prefix afterwards; the user has then been told why.
TPrefixOutcome MakePrefixIfNone();

// The text of the window shown while wineboot runs (UTF-8).
extern const char PreparingWineText[];

// The one configuration object; null until CreateConfigData has run.
extern tConfigData* ConfigData;

// Constructs the configuration object into ConfigData and answers whether it
// is set: false, after a box that says so, when the network library cannot be
// started, as nothing could then be fetched. An exception raised while the
// catalog is read passes to the caller and leaves ConfigData unchanged.
bool CreateConfigData();

// The text of that box.
extern const char NoNetworkLibraryMessage[];

// Progress callback of the product downloads: moves the progress window and
// passes its cancel request back to the transfer.
void DownloadProgress(const std::string& FileName, std::uint32_t Done, std::uint32_t Total,
                      bool& Cancel);

// Pulse of the product downloads, bytes or none: lets the progress window
// handle its events (Pause, Cancel, the close box, repaints) and passes its
// cancel request back to the transfer.
void DownloadPulse(bool& Cancel);
