// cvcatalog verify: a published site as the installer meets it.
//
// An address is read through the installer's own web classes, so a file
// passes only when the installer could fetch it too: the catalog from the
// address the installer asks for, and each file with a header query that
// announces a usable length and then a download of exactly that length. With
// keys, the catalog is also held to what a build with those keys asks of it:
// a signature one of them verifies, an issue time, and an expiry not passed.
#include "catalog/CatalogFile.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "platform/Errors.h"
#include "platform/PeVersion.h"
#include "tools/cvcatalog/CatalogTool.h"
#include "web/uWWW.h"

#include <QLoggingCategory>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

constexpr char CatalogFolder[] = "exes";
constexpr char CatalogFile[] = "cvvers.dat";
const std::string Holds = "\u2713";
const std::string Fails = "\u2717";

// What came of fetching one file: its bytes, or why there are none.
struct TFetched {
    std::string Bytes;
    std::string Failure; // empty when Bytes is the file
};

// A site: an https address (with its trailing "/") read through the web
// classes, or a folder read from disk.
class TSite {
public:
    TSite(std::string ARoot, bool Remote, const TWebTransport& Transport)
        : FRoot(std::move(ARoot)),
          FWeb(Remote ? std::make_unique<thttpAccess>(FRoot, "", "", Transport) : nullptr)
    {
    }

    std::string Location(const std::string& Folder, const std::string& File) const
    {
        return FWeb ? FRoot + Folder + "/" + File
                    : (std::filesystem::path(FRoot) / Folder / File).string();
    }

    std::string CatalogLocation() const
    {
        return Location(CatalogFolder, CatalogFile) + (FWeb ? "?webinstall" : "");
    }

    // The catalog file as the installer fetches it.
    TFetched FetchCatalog() const
    {
        TFetched Result;
        if (FWeb) {
            FWeb->DownloadToString(CatalogLocation(), Result.Bytes);
            if (Result.Bytes.empty())
                Result.Failure = "cannot be fetched: " + FWeb->LastOutcome().Describe();
        } else if (std::optional<std::string> Bytes = ReadFile(CatalogLocation())) {
            Result.Bytes = std::move(*Bytes);
        } else {
            Result.Failure = "cannot be read";
        }
        return Result;
    }

    // A file of the site, when it is there with a usable size.
    TFetched FetchFile(const std::string& Folder, const std::string& File) const
    {
        const std::string Where = Location(Folder, File);
        TFetched Result;
        if (FWeb) {
            const std::int32_t Size = FWeb->RemoteFileSize(Where);
            if (Size <= 0) {
                const TWebOutcome& Outcome = FWeb->LastOutcome();
                const bool Unsized = Outcome.Failure == TWebFailure::NoLength ||
                                     Outcome.Failure == TWebFailure::Empty ||
                                     Outcome.Failure == TWebFailure::TooLarge ||
                                     Outcome.Failure == TWebFailure::None;
                const std::string Why = Outcome.Failure == TWebFailure::None
                                            ? "the site says the file is empty"
                                            : Outcome.Describe();
                Result.Failure =
                    (Unsized ? "no usable size on the site: " : "missing on the site: ") + Why;
                return Result;
            }
            FWeb->DownloadToString(Where, Result.Bytes);
            if (Result.Bytes.size() != static_cast<std::size_t>(Size)) {
                std::string Why = FWeb->LastOutcome().Describe();
                if (Why.empty())
                    Why = "received " + std::to_string(Result.Bytes.size()) +
                          " bytes, but the site reported " + std::to_string(Size);
                Result.Failure = "download failed: " + Why;
            }
            return Result;
        }
        std::error_code Failed;
        const std::filesystem::file_status Status = std::filesystem::status(Where, Failed);
        if (!std::filesystem::exists(Status))
            Result.Failure = "missing on the site: no such file";
        else if (!std::filesystem::is_regular_file(Status))
            Result.Failure = "missing on the site: not a regular file";
        else if (std::optional<std::string> Bytes = ReadFile(Where))
            Result.Bytes = std::move(*Bytes);
        else
            Result.Failure = "missing on the site: cannot be read";
        if (Result.Failure.empty() && Result.Bytes.empty())
            Result.Failure = "no usable size on the site: the file is empty";
        return Result;
    }

private:
    std::string FRoot;
    std::unique_ptr<thttpAccess> FWeb;
};

// "a; b" of the failures of a row, "ok" for none.
std::string ResultOf(const std::vector<std::string>& Failures)
{
    if (Failures.empty())
        return "ok";
    std::string Text;
    for (const std::string& Failure : Failures)
        Text += (Text.empty() ? "" : "; ") + Failure;
    return Text;
}

// One row of the table: a setup file, with the catalog's version of its
// product, or the program file, without. Ok turns false when the row fails.
std::vector<std::string> CheckFile(const TSite& Site, const std::string& Key,
                                   const std::string& File, const std::string& Folder,
                                   const std::optional<std::string>& CatalogVersion,
                                   const TCatalogDigests& Digests, bool& Ok)
{
    std::vector<std::string> Failures;
    const TFetched Fetched = Site.FetchFile(Folder, File);
    if (!Fetched.Failure.empty())
        Failures.push_back(Fetched.Failure);

    std::string FileVersion = "-";
    std::string Size = "-";
    if (Fetched.Failure.empty()) {
        Size = std::to_string(Fetched.Bytes.size());
        const auto Info = ReadPeFixedFileInfo(Fetched.Bytes.data(), Fetched.Bytes.size());
        if (Info)
            FileVersion = FileVersionText(Info->dwFileVersionMS, Info->dwFileVersionLS);
        // The program file has no version in the catalog to compare with.
        if (CatalogVersion) {
            if (CatalogVersion->empty())
                Failures.push_back("no version in the catalog");
            else if (!Info)
                Failures.push_back("no version resource");
            else if (FileVersion != *CatalogVersion)
                Failures.push_back("version differs");
        }
    }

    std::string DigestMark = "-";
    if (const std::optional<TSha256> Listed = FindCatalogDigest(Digests, File); !Listed) {
        DigestMark = Fails;
        Failures.push_back("no digest in the catalog");
    } else if (Fetched.Failure.empty()) {
        const bool Same = Sha256Of(Fetched.Bytes) == *Listed;
        DigestMark = Same ? Holds : Fails;
        if (!Same)
            Failures.push_back("digest differs");
    }
    if (!Failures.empty())
        Ok = false;
    const std::string CatalogColumn = !CatalogVersion           ? "-"
                                      : CatalogVersion->empty() ? "-"
                                                                : *CatalogVersion;
    return {Key, File, CatalogColumn, FileVersion, Size, DigestMark, ResultOf(Failures)};
}

} // namespace

int VerifySite(const std::string& SiteArgument, const std::optional<std::string>& KeyPath,
               const std::optional<std::string>& CaPath)
{
    const bool Remote = SiteArgument.find("://") != std::string::npos;
    if (Remote && !SiteArgument.starts_with("https://")) {
        std::cerr << "cvcatalog: " << SiteArgument
                  << " is no https address; the installer fetches over https only\n";
        return ExitUsage;
    }
    std::optional<std::string> Key;
    if (KeyPath && !(Key = ReadFile(*KeyPath))) {
        Complain("cannot read " + *KeyPath);
        return ExitNoInput;
    }
    // A key file may hold several keys: the current one and those it
    // replaces or will be replaced by.
    const std::vector<std::string> Keys = Key ? SplitPemBlocks(*Key) : std::vector<std::string>();
    if (Key && Keys.empty()) {
        Complain(*KeyPath + " holds no PEM key");
        return ExitNoInput;
    }
    for (std::size_t I = 0; I < Keys.size(); ++I) {
        if (!KeyFingerprint(Keys[I]))
            Warn(*KeyPath + ": PEM block " + std::to_string(I + 1) +
                 " is no Ed25519 public key; passed over");
    }
    if (CaPath && !ReadFile(*CaPath)) {
        Complain("cannot read " + *CaPath);
        return ExitNoInput;
    }
    std::string Root = SiteArgument;
    if (Remote && !Root.ends_with('/'))
        Root += '/';
    if (Remote) {
        // The table says why a transfer failed; the web classes' log would
        // only repeat it.
        QLoggingCategory::setFilterRules("cvsetup.web.info=false");
    }
    TWebTransport Transport = TWebTransport::Default();
    if (CaPath)
        Transport.CaFile = *CaPath;
    const TSite Site(Root, Remote, Transport);
    if (!Remote && !IsRegularFile(Site.CatalogLocation())) {
        Complain(SiteArgument + " is no site folder: it holds no " + CatalogFolder + "/" +
                 CatalogFile);
        return ExitNoInput;
    }

    // The catalog: it must decode, and hold its signature when a key is given.
    const std::string Where = "catalog " + Site.CatalogLocation();
    const TFetched Catalog = Site.FetchCatalog();
    std::string Text;
    std::string Reason = Catalog.Failure;
    if (Reason.empty()) {
        try {
            Text = DecodeCatalogFile(Catalog.Bytes, Site.CatalogLocation(), Reason);
        } catch (const Exception& E) {
            Reason = E.Message();
        }
        if (!Reason.empty())
            Reason = "does not decode: " + Reason;
    }
    if (!Reason.empty()) {
        std::cout << Where << ": " << Reason << "\n"
                  << "nothing else checked: the installer would have no catalog\n";
        return ExitRejected;
    }
    bool SignatureHolds = true;
    std::string SignatureText = "signature not checked (no --key)";
    if (Key) {
        const TSignatureCheck Check = CheckCatalogSignature(Text, Keys);
        SignatureHolds = Check.Valid;
        // Which key: the file's only one, or which of its several.
        const bool One = Keys.size() == 1;
        const std::string Count = std::to_string(Keys.size());
        if (Check.Valid)
            SignatureText =
                "signature " + Holds + " (key " +
                (One ? "" : std::to_string(Check.KeyIndex + 1) + " of " + Count + " in ") +
                *KeyPath + ": ed25519 " + KeyFingerprint(Keys[Check.KeyIndex]).value_or("") + ")";
        else
            SignatureText = "signature " + Fails + ": " + Check.Reason + " (" +
                            (One ? "key " : Count + " keys in ") + *KeyPath + ")";
    }
    int Malformed = 0;
    const TCatalogDigests Digests = ParseCatalogDigests(Text, &Malformed);
    const TCatalogRelease Release = ParseCatalogRelease(Text);
    std::cout << Where << ": decodes, " << SignatureText;
    if (Malformed > 0)
        std::cout << "; " << Malformed << " line" << (Malformed == 1 ? "" : "s") << " of its "
                  << DigestSectionName << " section hold no digest";
    if (Release.Malformed > 0)
        std::cout << "; " << Release.Malformed << " line" << (Release.Malformed == 1 ? "" : "s")
                  << " of its " << ReleaseSectionName << " section do not read";
    std::cout << "\n";

    // A build with keys refuses a catalog that does not say when it was
    // issued, or whose time is up; one without keys takes it as it is.
    const std::int64_t Now =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
            .time_since_epoch()
            .count();
    const bool Expired = Release.Expires && *Release.Expires <= Now;
    std::cout << "issued: " << (Release.Issued ? FormatUtcTime(*Release.Issued) : "none")
              << (Key && !Release.Issued ? " (a build with keys refuses it)" : "") << "\n"
              << "expires: " << (Release.Expires ? FormatUtcTime(*Release.Expires) : "never")
              << (Expired ? " (expired)" : "") << "\n";
    const bool ReleaseHolds = !Key || (Release.Issued && !Expired);

    // The files: every product's setup, and the program file.
    TCatalogEntries Products;
    ParseCatalogText(Text, Products);
    TTextTable Table({false, false, false, false, true, false, false});
    Table.Add({"key", "file", "catalog version", "file version", "size", "digest", "result"});
    int Failing = 0;
    int Files = 0;
    auto Add = [&](std::vector<std::string> Row, bool Ok) {
        ++Files;
        if (!Ok)
            ++Failing;
        Table.Add(std::move(Row));
    };
    for (const TProductInfo& Row : ProductTable) {
        bool Ok = true;
        std::vector<std::string> Cells =
            CheckFile(Site, Row.Key, Row.SetupFile, Row.SiteFolder,
                      Products[static_cast<std::size_t>(Row.Slot)].Version.str(), Digests, Ok);
        Add(std::move(Cells), Ok);
    }
    bool FixOk = true;
    std::vector<std::string> FixCells =
        CheckFile(Site, "-", ZenithFixFile, CatalogFolder, std::nullopt, Digests, FixOk);
    Add(std::move(FixCells), FixOk);
    Table.Print(std::cout);

    std::string Summary =
        Failing == 0 ? "all " + std::to_string(Files) + " files hold"
                     : std::to_string(Failing) + " of " + std::to_string(Files) + " files fail";
    if (!SignatureHolds)
        Summary += "; the catalog's signature does not hold";
    if (!ReleaseHolds)
        Summary +=
            Expired ? "; the catalog has expired" : "; the catalog says not when it was issued";
    std::cout << Summary << "\n";
    std::cout.flush();
    return Failing == 0 && SignatureHolds && ReleaseHolds ? ExitOk : ExitRejected;
}
