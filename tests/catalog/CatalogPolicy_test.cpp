// The catalog policy of signed builds: which catalogs may be acted on, what
// the user is told otherwise, and the memory of the newest catalog accepted.
#include "catalog/CatalogPolicy.h"
#include "catalog/CatalogTrust.h"
#include "catalog/Ed25519Keys.h"
#include "fixtures/ProcessScopes.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A fixed present moment passed to JudgeCatalog, so the verdicts do not depend on the real clock;
// every other time is a whole number of days, or one second, away from it.
const std::int64_t Now = *ParseUtcTime("2026-12-13T12:00:00Z");
const std::int64_t Day = 86400;

// The checks only ask whether a digest for nova_setup.exe is listed, so the digest of any fixed
// text serves.
const TSha256 NovaDigest = Sha256Of("nova setup");

// The version lines every catalog here starts from; the changed-after-signing row edits its
// version number.
std::string VersionSection()
{
    return "[Products]\r\nnova=x,2.0.3.94,,\r\n";
}

// Separator lets a row put blanks around the equals sign, which the parser must still read as a
// digest line.
std::string DigestLine(const std::string& Name, const std::string& Separator = "=")
{
    return Name + Separator + HexOf(NovaDigest) + "\r\n";
}

// A signing failure throws with its reason, so it shows as an error instead of as a wrong verdict
// in some row.
std::string Signed(const std::string& Text, const std::string& PrivatePem)
{
    std::string Reason;
    const std::optional<std::string> Result = SignCatalogText(Text, PrivatePem, Reason);
    if (!Result)
        throw std::runtime_error(Reason);
    return *Result;
}

// The same as Signed, after a release section that says Issued (and Expires).
std::string Released(const std::string& Text, std::int64_t Issued, const std::string& PrivatePem,
                     std::optional<std::int64_t> Expires = std::nullopt)
{
    // The release section is added before signing, so its times lie inside the signed bytes.
    return Signed(WithRelease(Text, Issued, Expires), PrivatePem);
}

} // namespace

// One row per way a catalog reaches a signed build (and one for a build
// without keys): the verdict, whether the setup's digest is there to check it
// with, and what the user would read.
TEST(CatalogPolicy, SignedBuildActsOnlyOnAVerifiedCurrentCatalog)
{
    // A is the key the build trusts in most rows; B signs the foreign-key row and is accepted only
    // where a row lists it.
    const TEd25519Keys A = MakeEd25519Keys();
    const TEd25519Keys B = MakeEd25519Keys();
    const std::string WithDigests =
        VersionSection() + "[SHA256]\r\n" + DigestLine("nova_setup.exe");
    // An empty Keys stands for a build without keys. Newest is the newest issue time already
    // accepted for the site, or none.
    struct TRow {
        const char* Name;
        std::string Text;
        std::vector<std::string> Keys;
        std::optional<std::int64_t> Newest;
        TCatalogVerdict Verdict;
        bool HasDigest;      // the setup's digest can be found
        const char* Refusal; // part of what the user reads; "" when usable
    };
    const std::vector<TRow> Rows = {
        {"verified",
         Released(WithDigests, Now - Day, A.PrivatePem),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::Verified,
         true,
         ""},
        {"verified, issued as the newest accepted",
         Released(WithDigests, Now - Day, A.PrivatePem),
         {A.PublicPem},
         Now - Day,
         TCatalogVerdict::Verified,
         true,
         ""},
        {"missing",
         "",
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::NoCatalog,
         false,
         "could not get the catalog of Corvantis programs from https://site.example/ (HTTP 404)"},
        {"not signed",
         WithRelease(WithDigests, Now - Day, std::nullopt),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::NotSigned,
         true,
         "is not signed"},
        {"foreign key",
         Released(WithDigests, Now - Day, B.PrivatePem),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::UnknownKey,
         true,
         "is signed by an unknown key"},
        {"changed after signing",
         [&] {
             std::string Text = Released(WithDigests, Now - Day, A.PrivatePem);
             // Changing one version digit after signing yields UnknownKey, the same verdict as a
             // foreign key: the check does not tell tampering apart from another signer.
             Text.replace(Text.find("2.0.3.94"), 8, "2.0.3.95");
             return Text;
         }(),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::UnknownKey,
         true,
         "or was changed after it was signed"},
        {"several keys, signed by the second",
         Released(WithDigests, Now - Day, B.PrivatePem),
         {A.PublicPem, B.PublicPem},
         std::nullopt,
         TCatalogVerdict::Verified,
         true,
         ""},
        {"no digest for the setup",
         Released(VersionSection() + "[SHA256]\r\n" + DigestLine("orbit_setup.exe"), Now - Day,
                  A.PrivatePem),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::Verified,
         false,
         ""},
        {"blank before =",
         Released(VersionSection() + "[SHA256]\r\n" + DigestLine("nova_setup.exe", " = "),
                  Now - Day, A.PrivatePem),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::Verified,
         true,
         ""},
        {"older than the newest accepted",
         Released(WithDigests, Now - 2 * Day, A.PrivatePem),
         {A.PublicPem},
         Now - Day,
         TCatalogVerdict::Older,
         true,
         "was issued 2026-12-11T12:00:00Z, which is older than the catalog already seen "
         "(issued 2026-12-12T12:00:00Z)"},
        {"expired",
         Released(WithDigests, Now - 2 * Day, A.PrivatePem, Now - 1),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::Expired,
         true,
         "expired 2026-12-13T11:59:59Z"},
        {"not yet expired",
         Released(WithDigests, Now - 2 * Day, A.PrivatePem, Now + 1),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::Verified,
         true,
         ""},
        {"no issue time",
         Signed(WithDigests, A.PrivatePem),
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::NoIssued,
         true,
         "does not say when it was issued"},
        {"issue time after the signature",
         Signed(WithDigests, A.PrivatePem) + "[Release]\r\nissued=2026-12-12T12:00:00Z\r\n",
         {A.PublicPem},
         std::nullopt,
         TCatalogVerdict::BadSignature,
         true,
         "carries a signature that cannot be read"},
        {"build without keys, unsigned catalog",
         WithDigests,
         {},
         std::nullopt,
         TCatalogVerdict::Unchecked,
         true,
         ""},
        {"build without keys, no catalog",
         "",
         {},
         std::nullopt,
         TCatalogVerdict::Unchecked,
         false,
         ""},
    };
    // The rows mark the edges. An issue time equal to the newest accepted passes, and only an
    // earlier one is refused. Expiry one second before Now refuses and one second after accepts. A
    // release section placed after the signature makes the signature unreadable, rather than
    // leaving the catalog undated.
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        const TCatalogJudgement Judgement =
            JudgeCatalog(Row.Text, Row.Keys, Row.Newest, Now, Row.Text.empty() ? "HTTP 404" : "");
        EXPECT_EQ(Judgement.Verdict, Row.Verdict) << Judgement.Detail;
        // A row is usable exactly when it expects no refusal text; a missing digest does not make
        // a verified catalog unusable.
        const bool Usable = std::string(Row.Refusal).empty();
        EXPECT_EQ(Judgement.Usable(), Usable);
        const std::string Refusal = CatalogRefusal(Judgement, "https://site.example/");
        if (Usable) {
            EXPECT_EQ(Refusal, "");
        } else {
            EXPECT_NE(Refusal.find(Row.Refusal), std::string::npos) << Refusal;
            // Every refusal ends with the same closing sentence after a CRLF.
            EXPECT_TRUE(Refusal.ends_with("\r\nNothing was downloaded.")) << Refusal;
        }
        // The digests are parsed from the text whatever the verdict, so a refused catalog can
        // still list the setup's digest.
        EXPECT_EQ(FindCatalogDigest(ParseCatalogDigests(Row.Text), "nova_setup.exe").has_value(),
                  Row.HasDigest);
    }
}

// With two trusted keys and the second one signing, the judgement reports that key's fingerprint
// and the catalog's issue time. value_or("?") turns a failed fingerprint into a mismatch.
TEST(CatalogPolicy, VerifiedCatalogNamesTheKeyThatSignedIt)
{
    const TEd25519Keys A = MakeEd25519Keys();
    const TEd25519Keys B = MakeEd25519Keys();
    const TCatalogJudgement Judgement = JudgeCatalog(Released(VersionSection(), Now, B.PrivatePem),
                                                     {A.PublicPem, B.PublicPem}, std::nullopt, Now);
    ASSERT_EQ(Judgement.Verdict, TCatalogVerdict::Verified);
    EXPECT_EQ(Judgement.KeyFingerprint, KeyFingerprint(B.PublicPem).value_or("?"));
    EXPECT_EQ(Judgement.Issued, Now);
}

TEST(CatalogPolicy, NoDigestRefusalNamesTheFile)
{
    // The refusal for a missing digest names the file and ends like the catalog refusals.
    const std::string Text = NoDigestRefusal("nova_setup.exe");
    EXPECT_NE(Text.find("lists no checksum for nova_setup.exe"), std::string::npos);
    EXPECT_TRUE(Text.ends_with("Nothing was downloaded."));
}

// The newest issue time is kept per site across runs, only ever moves
// forward, and lives in a file only the user can read.
TEST(IssuedMemory, KeepsTheNewestTimePerSiteBetweenRuns)
{
    // TFreshState provides an empty state directory under State.Path(); the memory's file lands in
    // its cvsetup folder, as the checks below show.
    const TFreshState State;
    const std::string SiteA = "https://a.example/";
    const std::string SiteB = "https://b.example/";
    std::string Why;
    {
        // The first memory is destroyed at the end of this block, so Next can only know these
        // times by reading them back from the state file.
        TIssuedMemory Memory;
        EXPECT_EQ(Memory.Newest(SiteA), std::nullopt);
        ASSERT_TRUE(Memory.Remember(SiteA, Now, Why)) << Why;
        ASSERT_TRUE(Memory.Remember(SiteB, Now - Day, Why)) << Why;
        // Remembering an older time still reports success but leaves the stored time unchanged, as
        // Next shows.
        ASSERT_TRUE(Memory.Remember(SiteA, Now - Day, Why)) << Why; // older: kept as it was
    }
    TIssuedMemory Next;
    EXPECT_EQ(Next.Newest(SiteA), Now);
    EXPECT_EQ(Next.Newest(SiteB), Now - Day);
    ASSERT_TRUE(Next.Remember(SiteB, Now + Day, Why)) << Why;
    // A new instance already sees the time just written while Next is still alive, so Remember
    // writes at once rather than on destruction.
    EXPECT_EQ(TIssuedMemory().Newest(SiteB), Now + Day);

    struct stat St {};
    const std::string File = State.Path() + "/cvsetup/" + IssuedMemoryFile;
    ASSERT_EQ(stat(File.c_str(), &St), 0);
    // Masking with 07777 drops the file type bits and leaves only the permission bits: owner
    // read-write for the file, owner-only access for the folder.
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((State.Path() + "/cvsetup").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0700u);
}

// A state file the program cannot write leaves what it kept as it was, and
// says so; a state file that is a link is not read through.
TEST(IssuedMemory, UnwritableOrLinkedStateKeepsNothingNew)
{
    // A first Remember creates the state file, so the cases below start from a real file.
    const TFreshState State;
    std::string Why;
    ASSERT_TRUE(TIssuedMemory().Remember("https://a.example/", Now, Why)) << Why;
    const std::filesystem::path Folder = State.Path() + "/cvsetup";
    const std::filesystem::path File = Folder / IssuedMemoryFile;

    // A folder in the file's place: no rename can replace it.
    std::filesystem::rename(File, Folder / "kept");
    // With the old file moved aside and a folder in its place, Remember fails and fills Why
    // instead of failing silently.
    std::filesystem::create_directory(File);
    TIssuedMemory Blocked;
    EXPECT_FALSE(Blocked.Remember("https://a.example/", Now + Day, Why));
    EXPECT_FALSE(Why.empty());
    std::filesystem::remove(File);

    // A link in its place, to a file that would claim a later time.
    const std::filesystem::path Elsewhere = State.Path() + "/elsewhere";
    {
        std::FILE* Out = std::fopen(Elsewhere.c_str(), "w");
        ASSERT_NE(Out, nullptr);
        std::fputs("2030-01-01T00:00:00Z https://a.example/\n", Out);
        std::fclose(Out);
    }
    std::filesystem::create_symlink(Elsewhere, File);
    // Nothing is read through the link, and the kept file was moved away, so the site has no
    // remembered time.
    EXPECT_EQ(TIssuedMemory().Newest("https://a.example/"), std::nullopt);
}
