// Whether the installer may act on a catalog, and what it remembers of the
// catalogs it accepted.
//
// A signed build (one with catalog keys compiled in) acts only on a catalog
// whose signature one of its keys verifies, that says when it was issued, has
// not expired, and was not issued before the newest catalog it accepted from
// the same site; whatever else arrives (no catalog at all, one unsigned, one
// signed by another key, an older one served again) leaves it with nothing to
// download. A build without keys takes the catalog as it comes.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TCatalogVerdict {
    Unchecked,    // a build without keys: taken as it is, maybe empty
    Verified,     // signed by a known key, issued, current, not older
    NoCatalog,    // no catalog text: the site could not be reached or sent none
    NotSigned,    // no signature
    BadSignature, // a signature section that cannot be read
    UnknownKey,   // signed, but by none of the keys (or changed after signing)
    NoIssued,     // signed, but without the time it was issued
    Older,        // issued before the newest catalog accepted from the site
    Expired,      // past its expiry time
};

struct TCatalogJudgement {
    TCatalogVerdict Verdict = TCatalogVerdict::NoCatalog;
    std::optional<std::int64_t> Issued;  // when the catalog says it was issued
    std::optional<std::int64_t> Expires; // when it says it expires
    std::optional<std::int64_t> Newest;  // the newest issue time accepted before
    std::string KeyFingerprint;          // of the key that verified it
    std::string Detail;                  // for the log: why, in a few words

    // Whether the installer may download and run what the catalog lists.
    bool Usable() const
    {
        return Verdict == TCatalogVerdict::Verified || Verdict == TCatalogVerdict::Unchecked;
    }
};

// Judges the catalog Text (empty when none arrived; NoFetch then says why,
// in a few words) for a build with Keys (Ed25519 public keys, PEM; none in a
// build that does not check), given the newest issue time accepted from the
// site before and the time now (seconds since 1970, UTC).
TCatalogJudgement JudgeCatalog(const std::string& Text, const std::vector<std::string>& Keys,
                               std::optional<std::int64_t> NewestAccepted, std::int64_t Now,
                               const std::string& NoFetch = "");

// What the user is told when a signed build cannot act on the catalog of
// SiteRoot: what is wrong, in plain words, ending with "Nothing was
// downloaded.". Empty for a usable catalog.
std::string CatalogRefusal(const TCatalogJudgement& Judgement, const std::string& SiteRoot);

// What the user is told when a verified catalog lists no digest for a file
// the installer would fetch and run.
std::string NoDigestRefusal(const std::string& FileName);

// The newest issue time the installer accepted per site, kept between runs in
// the state file "catalogs" of the state folder (one line per site: the time
// as the catalog writes it, a blank, the site root). Read once; written whole.
class TIssuedMemory {
public:
    // Reads what is kept; a missing or unreadable file remembers nothing.
    TIssuedMemory();

    std::optional<std::int64_t> Newest(const std::string& SiteRoot) const;
    // Keeps Issued for the site when it is newer than what is kept; false,
    // with the reason in Why, when the file cannot be written (what was kept
    // before stays).
    bool Remember(const std::string& SiteRoot, std::int64_t Issued, std::string& Why);

private:
    std::vector<std::pair<std::string, std::int64_t>> FSites;
};

// The state file's name.
inline constexpr char IssuedMemoryFile[] = "catalogs";
