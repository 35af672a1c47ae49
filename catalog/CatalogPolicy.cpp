// The catalog policy of signed builds and the memory of accepted catalogs.
#include "catalog/CatalogPolicy.h"

#include "catalog/CatalogTrust.h"
#include "platform/FolderHandle.h"
#include "support/AsciiText.h"

#include <algorithm>

namespace {

// Appended to every refusal text, so each message, including the one for a missing checksum, ends
// by saying nothing was downloaded; the leading CR LF puts that note on its own line.
const char NothingDownloaded[] = "\r\nNothing was downloaded.";

std::string CatalogOf(const std::string& SiteRoot)
{
    return "The catalog of Corvantis programs from " + SiteRoot;
}

} // namespace

// The checks run in a fixed order and the first one that fails decides the verdict: no keys means
// Unchecked, then empty text, then the signature, then the issue time against NewestAccepted, then
// expiry against Now. Example: a signed catalog issued at 100, with NewestAccepted 200 and an
// expiry already past, is judged Older, because that test comes before the expiry test.
TCatalogJudgement JudgeCatalog(const std::string& Text, const std::vector<std::string>& Keys,
                               std::optional<std::int64_t> NewestAccepted, std::int64_t Now,
                               const std::string& NoFetch)
{
    TCatalogJudgement Judgement;
    // Newest is set on every path, so CatalogRefusal can quote the stored time when the verdict is
    // Older.
    Judgement.Newest = NewestAccepted;
    if (Keys.empty()) {
        Judgement.Verdict = TCatalogVerdict::Unchecked;
        Judgement.Detail = "catalog signatures are not checked";
        return Judgement;
    }
    if (Text.empty()) {
        Judgement.Verdict = TCatalogVerdict::NoCatalog;
        // NoFetch carries the fetch's own reason when there is one; otherwise a general reason
        // stands in the detail.
        Judgement.Detail = NoFetch.empty() ? "no catalog arrived" : NoFetch;
        return Judgement;
    }
    const TSignatureCheck Signature = CheckCatalogSignature(Text, Keys);
    if (!Signature.Valid) {
        // Only NotSigned and Malformed have verdicts of their own; every other state of an invalid
        // signature is reported as UnknownKey.
        switch (Signature.State) {
        case TSignatureState::NotSigned:
            Judgement.Verdict = TCatalogVerdict::NotSigned;
            break;
        case TSignatureState::Malformed:
            Judgement.Verdict = TCatalogVerdict::BadSignature;
            break;
        default:
            Judgement.Verdict = TCatalogVerdict::UnknownKey;
            break;
        }
        Judgement.Detail = Signature.Reason;
        return Judgement;
    }
    // The index is checked before it picks a key. A fingerprint that cannot be computed becomes
    // empty text, and it then shows as a blank in the Verified detail.
    if (Signature.KeyIndex < Keys.size())
        Judgement.KeyFingerprint = KeyFingerprint(Keys[Signature.KeyIndex]).value_or("");

    // Only times the signature covers count: the release section before it.
    const TCatalogRelease Release = ParseCatalogRelease(WithoutSignature(Text));
    Judgement.Issued = Release.Issued;
    Judgement.Expires = Release.Expires;
    if (!Release.Issued) {
        Judgement.Verdict = TCatalogVerdict::NoIssued;
        Judgement.Detail = "the catalog says nothing of when it was issued";
    } else if (NewestAccepted && *Release.Issued < *NewestAccepted) {
        Judgement.Verdict = TCatalogVerdict::Older;
        Judgement.Detail = "issued " + FormatUtcTime(*Release.Issued) +
                           ", before the newest catalog accepted (" +
                           FormatUtcTime(*NewestAccepted) + ")";
    } else if (Release.Expires && *Release.Expires <= Now) {
        Judgement.Verdict = TCatalogVerdict::Expired;
        Judgement.Detail = "expired " + FormatUtcTime(*Release.Expires);
    } else {
        Judgement.Verdict = TCatalogVerdict::Verified;
        Judgement.Detail = "signed by key " + Judgement.KeyFingerprint + ", issued " +
                           FormatUtcTime(*Release.Issued);
    }
    return Judgement;
}

std::string CatalogRefusal(const TCatalogJudgement& Judgement, const std::string& SiteRoot)
{
    const std::string Catalog = CatalogOf(SiteRoot);
    std::string Why;
    // Unchecked and Verified answer empty text without the trailing note. Every other verdict
    // returns its reason followed by NothingDownloaded.
    switch (Judgement.Verdict) {
    case TCatalogVerdict::Unchecked:
    case TCatalogVerdict::Verified:
        return "";
    case TCatalogVerdict::NoCatalog:
        Why = "The installer could not get the catalog of Corvantis programs from " + SiteRoot +
              " (" + Judgement.Detail +
              "), so it cannot check any file of the site.\r\nPlease check the connection and "
              "click INSTALL again.";
        break;
    case TCatalogVerdict::NotSigned:
        Why = Catalog + " is not signed, so its files cannot be checked.";
        break;
    case TCatalogVerdict::BadSignature:
        Why = Catalog + " carries a signature that cannot be read (" + Judgement.Detail +
              "), so its files cannot be checked.";
        break;
    case TCatalogVerdict::UnknownKey:
        Why = Catalog +
              " is signed by an unknown key, or was changed after it was signed, so its files "
              "cannot be checked.";
        break;
    case TCatalogVerdict::NoIssued:
        Why = Catalog +
              " does not say when it was issued, so it could be an old catalog served again. "
              "It was refused.";
        break;
    case TCatalogVerdict::Older:
        // value_or(0) matters only when Issued or Newest is absent; JudgeCatalog sets both
        // whenever its verdict is Older.
        Why = Catalog + " was issued " + FormatUtcTime(Judgement.Issued.value_or(0)) +
              ", which is older than the catalog already seen (issued " +
              FormatUtcTime(Judgement.Newest.value_or(0)) +
              "). An older catalog may list older setups, so it was refused.";
        break;
    case TCatalogVerdict::Expired:
        Why = Catalog + " expired " + FormatUtcTime(Judgement.Expires.value_or(0)) +
              ", so it was refused.";
        break;
    }
    return Why + NothingDownloaded;
}

std::string NoDigestRefusal(const std::string& FileName)
{
    return "The catalog of Corvantis programs lists no checksum for " + FileName +
           ", so it cannot be checked and was not run." + NothingDownloaded;
}

// Reads lines of the form "time site". A line without a blank, with a time that does not parse, or
// with an empty site is skipped, and a state file that cannot be read leaves the memory empty.
TIssuedMemory::TIssuedMemory()
{
    const std::optional<std::string> Text = ReadStateFile(IssuedMemoryFile);
    if (!Text)
        return;
    std::size_t Start = 0;
    while (Start < Text->size()) {
        std::size_t End = Text->find('\n', Start);
        if (End == std::string::npos)
            End = Text->size();
        const std::string_view Line =
            TrimmedLine(std::string_view(*Text).substr(Start, End - Start));
        // Start moves past the newline before the checks run, so a skipped line still advances the
        // loop. A last line without a newline ends the loop with Start at size + 1.
        Start = End + 1;
        const std::size_t Blank = Line.find(' ');
        if (Blank == std::string_view::npos)
            continue;
        const std::optional<std::int64_t> Issued = ParseUtcTime(Line.substr(0, Blank));
        const std::string Site(TrimmedLine(Line.substr(Blank + 1)));
        if (Issued && !Site.empty()) {
            // A site listed twice keeps its newest time.
            if (!Newest(Site) || *Newest(Site) < *Issued) {
                // Erasing and then appending keeps one pair per site, and the site's newest line
                // moves to the end of FSites.
                std::erase_if(FSites, [&Site](const auto& Entry) { return Entry.first == Site; });
                FSites.emplace_back(Site, *Issued);
            }
        }
    }
}

std::optional<std::int64_t> TIssuedMemory::Newest(const std::string& SiteRoot) const
{
    const auto Found = std::find_if(FSites.begin(), FSites.end(), [&SiteRoot](const auto& Entry) {
        return Entry.first == SiteRoot;
    });
    if (Found == FSites.end())
        return std::nullopt;
    return Found->second;
}

// Returns true without writing when the kept time is equal or newer, so remembering an older
// catalog never lowers a site's time.
bool TIssuedMemory::Remember(const std::string& SiteRoot, std::int64_t Issued, std::string& Why)
{
    Why.clear();
    const std::optional<std::int64_t> Kept = Newest(SiteRoot);
    if (Kept && *Kept >= Issued)
        return true;
    // Builds the new list on a copy and moves it into FSites only after WriteStateFile succeeds. A
    // failed write leaves FSites unchanged and Why holds the write's reason.
    std::vector<std::pair<std::string, std::int64_t>> Sites = FSites;
    std::erase_if(Sites, [&SiteRoot](const auto& Entry) { return Entry.first == SiteRoot; });
    Sites.emplace_back(SiteRoot, Issued);
    std::string Text;
    for (const auto& [Site, Time] : Sites)
        Text += FormatUtcTime(Time) + " " + Site + "\n";
    if (!WriteStateFile(IssuedMemoryFile, Text, Why))
        return false;
    FSites = std::move(Sites);
    return true;
}
