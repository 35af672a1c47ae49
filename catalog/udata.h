// What the installer knows about the seven programs it installs, and the one
// configuration object through which it reaches the maker's web site: the
// product table, the catalog of latest versions, the downloads folder and the
// product downloads.
#pragma once

#include "catalog/CatalogTrust.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class thttpAccess;

// Number of product slots; a slot is 0..ProductCount-1.
constexpr int ProductCount = 7;

// One row of ProductTable. Every field but Slot is constant text.
struct TProductInfo {
    int Slot;
    const char* Key;
    const char* DisplayName;
    const char* ProgramFile;
    const char* SiteFolder;
    const char* SetupFile;
    const char* InstallFolder;
};

inline constexpr std::array<TProductInfo, ProductCount> ProductTable{{
    {0, "nova", "Nova Analyzer", "novaan.exe", "exes", "nova_setup.exe", "nova\\"},
    {1, "orbit", "Orbit Sets (4, 5, 6 and 10)", "orbitw.exe", "exes", "orbit_setup.exe", "orbit\\"},
    {2, "qgen", "Quasar Set Builder", "qgenb.exe", "exes", "qgen4_setup.exe", "qgen\\"},
    {3, "cvhnet", "Results Fetcher", "cvhnet.exe", "exes", "rfsetup.exe", "rfetcher\\"},
    {4, "zenith", "Zenith Classic", "zenith355.exe", "exes", "zenith355.exe", "c:\\mq\\"},
    {5, "cvhchron", "Chronicle Manager", "cvhchron.exe", "exes", "cvhchron_setup.exe",
     "cvhchron\\"},
    {6, "mqmenu", "Corvantis Menu", "mqmenu.exe", "exes", "mqmupg.exe", ""},
}};

// A text of at most Capacity bytes: a longer text is cut to its first
// Capacity bytes when it is assigned.
template <std::size_t Capacity> class TShortString {
public:
    TShortString() = default;
    TShortString(std::string_view Text) : Value(Text.substr(0, Capacity)) {}
    TShortString& operator=(std::string_view Text)
    {
        Value.assign(Text.substr(0, Capacity));
        return *this;
    }

    const std::string& str() const { return Value; }
    operator const std::string&() const { return Value; }
    bool empty() const { return Value.empty(); }
    std::size_t size() const { return Value.size(); }
    static constexpr std::size_t capacity() { return Capacity; }

    bool operator==(const TShortString&) const = default;
    bool operator==(std::string_view Other) const { return Value == Other; }

private:
    std::string Value;
};

// One parsed catalog line. An entry that no line filled has four empty texts.
struct TCatalogEntry {
    TShortString<20> Key;
    TShortString<20> Version;
    TShortString<10> Extra;
    TShortString<50> Rest;

    bool operator==(const TCatalogEntry&) const = default;
};

using TCatalogEntries = std::array<TCatalogEntry, ProductCount>;

// The slot of the ProductTable row whose Key equals Key without regard to
// ASCII letter case; -1 when no row matches.
int FindProductSlot(const std::string& Key);

// The catalog text held in a cvvers.dat file: the 12-byte header ("#CVV" and
// eight hex digits of the uncompressed length XOR CatalogLengthMask) and a zlib
// body. On an ordinary failure (empty data, wrong header, a size field of 0,
// an inflated length other than the expected one) answers empty text and sets
// Reason to why; Source names the file in those reasons. Raises ERangeError for
// an expected length of 2^31 or more and EZDecompressionError for a body that
// is no valid zlib stream.
std::string DecodeCatalogFile(const std::string& Data, const std::string& Source,
                              std::string& Reason);

constexpr std::uint32_t CatalogLengthMask = 0x6D2B4F19;

// Fills Products from a catalog text: the first line is skipped, the section
// ends at the first "[", every other line is key=skipped,version,extra,rest.
// All seven entries are emptied first; a later line for a product replaces an
// earlier one.
void ParseCatalogText(const std::string& Text, TCatalogEntries& Products);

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
// is set. An exception raised while the catalog is read passes to the caller
// and leaves ConfigData unchanged.
bool CreateConfigData();

// Progress callback of the product downloads: moves the progress window and
// passes its cancel request back to the transfer.
void DownloadProgress(const std::string& FileName, std::uint32_t Done, std::uint32_t Total,
                      bool& Cancel);

// Pulse of the product downloads, bytes or none: lets the progress window
// handle its events (Pause, Cancel, the close box, repaints) and passes its
// cancel request back to the transfer.
void DownloadPulse(bool& Cancel);
