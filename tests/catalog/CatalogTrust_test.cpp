// The digests and the signature a catalog may carry after its versions: the
// versions parse as they always did, the digests come out, and a signature
// holds only over the exact bytes it was made for.
#include "CatalogFiles.h"
#include "Ed25519Keys.h"
#include "catalog/CatalogTrust.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/TestSite.h"
#include "installer/Installer.h"
#include "web/uWWW.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// ZenithHex is all uppercase; reading it back in lowercase shows that the parser accepts either
// case and that HexOf prints lowercase. The signature test changes NovaHex's last digit.
const std::string NovaHex = std::string(62, 'a') + "01";
const std::string ZenithHex = std::string(64, 'F');

// SampleCatalog with a digest section and an unknown section after it.
const std::string WithDigests = SampleCatalog +
                                "[SHA256]\r\n"
                                "nova_setup.exe=" +
                                NovaHex +
                                "\r\n"
                                "  Zenith.EXE=" +
                                ZenithHex +
                                "  \r\n"
                                "\r\n"
                                "orbit_setup.exe=" +
                                std::string(63, '0') +
                                "\r\n" // one digit short
                                "qgen4_setup.exe=" +
                                std::string(63, '0') +
                                "g\r\n" // not hexadecimal
                                "rfsetup.exe\r\n"
                                "[Later]\r\n"
                                "cvhchron_setup.exe=" +
                                std::string(64, '1') + "\r\n";

// The extra sections must add nothing to the version entries: the parse with them equals the parse
// of SampleCatalog alone.
TEST(CatalogDigests, VersionsParseAsBeforeAndTheDigestsComeOut)
{
    TCatalogEntries Plain, Extended;
    ParseCatalogText(SampleCatalog, Plain);
    ParseCatalogText(WithDigests, Extended);
    EXPECT_EQ(Extended, Plain);
    EXPECT_EQ(Extended[0].Version, "2.0.3.94");

    // Malformed starts at -1, so the check shows that the parser wrote the count.
    int Malformed = -1;
    const TCatalogDigests Digests = ParseCatalogDigests(WithDigests, &Malformed);
    // Three lines are counted: the digest one digit short, the one with a non-hex character and
    // the name without an equals sign. The blank line is not counted, and the [Later] line is not
    // read at all.
    EXPECT_EQ(Malformed, 3);
    ASSERT_EQ(Digests.size(), 2u) << "only the lines of the [SHA256] section";
    // Lookup ignores letter case in the file name, and Zenith.EXE is found under its trimmed name
    // despite the blanks around it.
    EXPECT_EQ(HexOf(*FindCatalogDigest(Digests, "NOVA_setup.exe")), NovaHex);
    EXPECT_EQ(HexOf(*FindCatalogDigest(Digests, "zenith.exe")), std::string(64, 'f'));
    // Malformed lines give no digest, and a digest under another section is never found.
    EXPECT_FALSE(FindCatalogDigest(Digests, "orbit_setup.exe"));
    EXPECT_FALSE(FindCatalogDigest(Digests, "cvhchron_setup.exe"));

    // A catalog without the section lists nothing; digest-shaped lines of the
    // version section are versions, not digests.
    EXPECT_TRUE(ParseCatalogDigests(SampleCatalog).empty());
    EXPECT_TRUE(ParseCatalogDigests("[SHA256]\r\nnova_setup.exe=" + NovaHex + "\r\n").empty())
        << "the first line is the header line, never a section";
}

// The name and the digest are each trimmed, so a blank on either side of the
// "=" neither hides a file's digest nor files it under another name; a line
// that still lacks a name or a whole digest is counted, not read.
TEST(CatalogDigests, NameAndDigestAreTrimmedOnEitherSideOfTheEquals)
{
    struct TRow {
        std::string Line; // "#" stands for NovaHex
        bool Read;        // nova_setup.exe gets NovaHex, and nothing is malformed
    };
    // Each failing line is counted once: no name, a name that trims to nothing, no equals sign, 63
    // digits, and a digest followed by more text after a blank.
    const TRow Rows[] = {
        {"nova_setup.exe =#", true},
        {"nova_setup.exe= #", true},
        {"nova_setup.exe \t=\t # ", true},
        {"  NOVA_Setup.exe  =  #", true},
        {"=#", false},
        {" \t = #", false},
        {"nova_setup.exe #", false},
        {"nova_setup.exe=" + NovaHex.substr(1), false},
        {"nova_setup.exe=# 0", false},
    };
    // '#' is swapped for the 64-digit digest before parsing, which keeps each row short.
    for (const TRow& Row : Rows) {
        std::string Line = Row.Line;
        if (const std::size_t Mark = Line.find('#'); Mark != std::string::npos)
            Line.replace(Mark, 1, NovaHex);
        int Malformed = -1;
        const TCatalogDigests Digests =
            ParseCatalogDigests(SampleCatalog + "[SHA256]\r\n" + Line + "\r\n", &Malformed);
        // A line that reads counts nothing; one that does not counts exactly once.
        EXPECT_EQ(Malformed, Row.Read ? 0 : 1) << Line;
        if (Row.Read) {
            ASSERT_EQ(Digests.size(), 1u) << Line;
            // The name is stored in lowercase, even for the row that writes it with capitals and
            // blanks.
            EXPECT_EQ(Digests.begin()->first, "nova_setup.exe") << Line;
            EXPECT_EQ(HexOf(Digests.begin()->second), NovaHex) << Line;
        } else {
            EXPECT_TRUE(Digests.empty()) << Line;
        }
    }
}

TEST(CatalogDigests, Sha256MatchesAKnownAnswer)
{
    // A known answer for "abc", then a round trip through hex back to the same digest.
    EXPECT_EQ(HexOf(Sha256Of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256FromHex(HexOf(Sha256Of("abc"))), Sha256Of("abc"));
}

// Release times: one strict form, and only dates and times that exist.
TEST(CatalogTimes, ReadOnlyTheStrictUtcForm)
{
    // Only the exact form reads: a four-digit year, two-digit fields, an uppercase T and a closing
    // uppercase Z, with no offset, fraction, surrounding blank or sign. The month and day must
    // exist, and a year divisible by 100 but not 400 has no 29 February. Hours end at 23 and
    // seconds at 59. Times before the epoch give negative seconds.
    struct TRow {
        const char* Text;
        std::optional<std::int64_t> Seconds; // as "date -u -d TEXT +%s" gives them
    };
    const TRow Rows[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2000-03-01T00:00:00Z", 951868800},
        {"2026-12-13T10:00:00Z", 1797156000},
        {"2028-02-29T12:34:56Z", 1835440496},
        {"2100-03-01T00:00:00Z", 4107542400},
        {"0000-01-01T00:00:00Z", -62167219200},
        {"9999-12-31T23:59:59Z", 253402300799},
        {"2027-02-29T00:00:00Z", std::nullopt}, // not a leap year
        {"2100-02-29T00:00:00Z", std::nullopt}, // a century, not a leap year
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-04-31T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-00-10T00:00:00Z", std::nullopt},
        {"2026-01-00T00:00:00Z", std::nullopt},
        {"2026-12-31T23:59:60Z", std::nullopt},
        {"2026-12-31T24:00:00Z", std::nullopt},
        {"2026-12-31T23:60:00Z", std::nullopt},
        {"2026-12-13T10:00:00", std::nullopt},
        {"2026-12-13t10:00:00Z", std::nullopt},
        {"2026-12-13T10:00:00z", std::nullopt},
        {"2026-12-13 10:00:00Z", std::nullopt},
        {"2026-12-13T10:00:00+00:00", std::nullopt},
        {"2026-12-13T10:00:00.0Z", std::nullopt},
        {"2026-12-13T10:00:00Z ", std::nullopt},
        {" 2026-12-13T10:00:00Z", std::nullopt},
        {"2026-12-13T10:00:00ZZ", std::nullopt},
        {"2026-12-13T1:00:00Z", std::nullopt},
        {"2026-12-13T10:00:0Z", std::nullopt},
        {"+026-12-13T10:00:00Z", std::nullopt},
        {"2026-12-1xT10:00:00Z", std::nullopt},
        {"2026/12/13T10:00:00Z", std::nullopt},
        {"12026-12-13T10:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const TRow& Row : Rows) {
        // Every row that reads also formats back to its exact text, so the two functions invert
        // each other over the accepted form.
        EXPECT_EQ(ParseUtcTime(Row.Text), Row.Seconds) << Row.Text;
        if (Row.Seconds) {
            EXPECT_EQ(FormatUtcTime(*Row.Seconds), Row.Text);
        }
    }
}

// Every day of six centuries, at a time of day that moves, formats to a date
// that reads back to the same second, and a later second to a later text.
TEST(CatalogTimes, FormatReadsBackDayByDay)
{
    // Both bounds are midnights, so the division gives exact day numbers; the first is negative.
    const std::int64_t First = *ParseUtcTime("1800-01-01T00:00:00Z") / 86400;
    const std::int64_t Last = *ParseUtcTime("2400-12-31T00:00:00Z") / 86400;
    std::string Previous;
    for (std::int64_t Day = First; Day <= Last; ++Day) {
        // The time of day steps by 7919 seconds a day, modulo a day: for Day 1 that is 86400 +
        // 7919 = 94319. Before the epoch the C++ remainder is zero or negative, which puts the
        // time late in the previous day, but consecutive values still rise by 7919 or 94319.
        const std::int64_t Seconds = Day * 86400 + (Day * 7919) % 86400;
        const std::string Text = FormatUtcTime(Seconds);
        ASSERT_EQ(ParseUtcTime(Text), Seconds) << Text;
        // Because every field has a fixed width, text order must match time order; the empty first
        // Previous sorts below any text.
        ASSERT_LT(Previous, Text);
        Previous = Text;
    }
}

// The [Release] section: its two times, read like the digest lines.
TEST(CatalogRelease, ReadsIssuedAndExpires)
{
    const std::string Issued = "2026-12-13T10:00:00Z";
    const std::string Expires = "2027-01-12T10:00:00Z";
    const std::int64_t IssuedAt = *ParseUtcTime(Issued);
    const std::int64_t ExpiresAt = *ParseUtcTime(Expires);
    const std::string Digests = "[SHA256]\r\nnova_setup.exe=" + NovaHex + "\r\n";
    struct TRow {
        const char* Name;
        std::string Text;
        std::optional<std::int64_t> Issued;
        std::optional<std::int64_t> Expires;
        int Malformed;
    };
    // Section and key names ignore letter case, and blanks around the equals sign are trimmed. A
    // later valid line replaces an earlier one, while a line that does not read is counted and
    // leaves the earlier value. Unknown keys are passed over uncounted, and times outside
    // [Release] are ignored. The fifth row's four counted lines are the impossible date, the date
    // without a time, the line without an equals sign and the line without a key.
    const std::vector<TRow> Rows = {
        {"no section", SampleCatalog + Digests, {}, {}, 0},
        {"issued only",
         SampleCatalog + Digests + "[Release]\r\nissued=" + Issued + "\r\n",
         IssuedAt,
         {},
         0},
        {"both, blanks around the = and other cases",
         SampleCatalog + "[release]\r\n  Issued = " + Issued + " \r\nEXPIRES=\t" + Expires +
             "\r\n" + Digests,
         IssuedAt, ExpiresAt, 0},
        {"a later line replaces an earlier one",
         SampleCatalog + "[Release]\r\nissued=2020-01-01T00:00:00Z\r\nissued=" + Issued + "\r\n",
         IssuedAt,
         {},
         0},
        {"times that do not read, and a line without =",
         SampleCatalog + "[Release]\r\nissued=" + Issued + "\r\nissued=2027-02-29T00:00:00Z\r\n" +
             "expires=2027-01-12\r\nexpires\r\n=" + Expires + "\r\n",
         IssuedAt,
         {},
         4},
        {"other keys passed over",
         SampleCatalog + "[Release]\r\nsequence=7\r\nexpires=" + Expires + "\r\n",
         {},
         ExpiresAt,
         0},
        {"times outside the section",
         SampleCatalog + "issued=" + Issued + "\r\n[Notes]\r\nexpires=" + Expires + "\r\n",
         {},
         {},
         0},
        {"the header line is never a section", "[Release]\r\nissued=" + Issued + "\r\n", {}, {}, 0},
    };
    for (const TRow& Row : Rows) {
        const TCatalogRelease Release = ParseCatalogRelease(Row.Text);
        EXPECT_EQ(Release.Issued, Row.Issued) << Row.Name;
        EXPECT_EQ(Release.Expires, Row.Expires) << Row.Name;
        EXPECT_EQ(Release.Malformed, Row.Malformed) << Row.Name;
    }
}

// WithRelease drops what an earlier release left, the old times and the old
// signature, and appends the one section the new signature will cover.
TEST(CatalogRelease, WithReleaseReplacesTheSectionAndTheSignatureGoesOverIt)
{
    const std::int64_t Issued = *ParseUtcTime("2026-12-13T10:00:00Z");
    // Thirty days after Issued, which formats to the expires time expected below.
    const std::int64_t Expires = Issued + 30 * 86400;
    const TEd25519Keys Keys = MakeEd25519Keys();
    std::string Reason;
    const std::string Old = *SignCatalogText(
        SampleCatalog + "[Release]\r\nissued=2020-01-01T00:00:00Z\r\n" +
            "expires=2020-02-01T00:00:00Z\r\n[SHA256]\r\nnova_setup.exe=" + NovaHex,
        Keys.PrivatePem, Reason);

    // The old [Release] and [Signature] sections go and the other sections keep their order. The
    // last digest line, written without a line end, gains its CRLF, and the new [Release] goes at
    // the end.
    const std::string Text = WithRelease(Old, Issued, Expires);
    EXPECT_EQ(Text, SampleCatalog + "[SHA256]\r\nnova_setup.exe=" + NovaHex +
                        "\r\n[Release]\r\nissued=2026-12-13T10:00:00Z\r\n"
                        "expires=2027-01-12T10:00:00Z\r\n");
    // Without an expiry only the issued line is written, and applying WithRelease to its own
    // output replaces the section rather than adding a second one.
    EXPECT_EQ(WithRelease(Text, Issued, std::nullopt),
              SampleCatalog + "[SHA256]\r\nnova_setup.exe=" + NovaHex +
                  "\r\n[Release]\r\nissued=2026-12-13T10:00:00Z\r\n");
    const TCatalogRelease Release = ParseCatalogRelease(Text);
    EXPECT_EQ(Release.Issued, Issued);
    EXPECT_EQ(Release.Expires, Expires);

    // Signed, the times are part of the signed bytes: moving either breaks it.
    const std::string Signed = *SignCatalogText(Text, Keys.PrivatePem, Reason);
    ASSERT_TRUE(CheckCatalogSignature(Signed, Keys.PublicPem).Valid);
    for (const char* Time : {"2026-12-13", "2027-01-12"}) {
        std::string Moved = Signed;
        // Offset 3 is the last digit of the year; setting it to 9 alters a signed byte, which
        // reads as UnknownKey.
        Moved[Moved.find(Time) + 3] = '9';
        EXPECT_EQ(CheckCatalogSignature(Moved, Keys.PublicPem).State, TSignatureState::UnknownKey)
            << Time;
    }
}

// Gives each test a new key pair. Signed records a signing failure as a test failure and returns
// an empty text instead of throwing.
class CatalogSignature : public ::testing::Test {
protected:
    TEd25519Keys Keys = MakeEd25519Keys();
    std::string Signed(const std::string& Unsigned = WithDigests) const
    {
        std::string Reason;
        std::optional<std::string> Text = SignCatalogText(Unsigned, Keys.PrivatePem, Reason);
        EXPECT_TRUE(Text) << Reason;
        return Text.value_or("");
    }
};

TEST_F(CatalogSignature, HoldsOnlyOverTheExactText)
{
    const std::string Text = Signed();
    // Signing appends a [Signature] section holding one ed25519 line after the unchanged text.
    ASSERT_TRUE(Text.starts_with(WithDigests + "[Signature]\r\ned25519="));
    EXPECT_TRUE(CheckCatalogSignature(Text, Keys.PublicPem).Valid);
    EXPECT_EQ(WithoutSignature(Text), WithDigests);
    // Signing again replaces the signature rather than signing it.
    std::string Reason;
    // The result can equal Text only because an Ed25519 signature over the same bytes with the
    // same key is always the same.
    EXPECT_EQ(SignCatalogText(Text, Keys.PrivatePem, Reason), Text);

    const std::size_t Section = Text.find("[Signature]");
    // Value is the offset of the signature's first character, just past the eight characters of
    // "ed25519=".
    const std::size_t Value = Text.find("ed25519=") + 8;
    struct TRow {
        const char* Name;
        std::string Text;
        std::string PublicPem;
        const char* Reason;
        // Rows that leave State out expect UnknownKey, the state for a signature that does not
        // match under the given key.
        TSignatureState State = TSignatureState::UnknownKey;
    };
    std::string VersionByte = Text, DigestByte = Text, SignatureByte = Text;
    VersionByte[VersionByte.find("2.0.3.94")] = '3';
    DigestByte[DigestByte.find(NovaHex) + 63] = '2';
    // Swapping between A and B always changes the character at offset 10, whatever it was.
    SignatureByte[Value + 10] = SignatureByte[Value + 10] == 'A' ? 'B' : 'A';
    // Cutting six characters removes the CRLF and four signature characters, and a CRLF is put
    // back, so the signature comes out short. Text after the signature makes the catalog malformed
    // rather than mismatched.
    const std::vector<TRow> Rows = {
        {"a changed version", VersionByte, Keys.PublicPem, "does not match its text"},
        {"a changed digest", DigestByte, Keys.PublicPem, "does not match its text"},
        {"a changed signature", SignatureByte, Keys.PublicPem, "does not match its text"},
        {"a line appended to the signed part",
         Text.substr(0, Section) + "cvhnet=1,9.9.9.9\r\n" + Text.substr(Section), Keys.PublicPem,
         "does not match its text"},
        {"text after the signature", Text + "[SHA256]\r\n", Keys.PublicPem,
         "goes on after its signature", TSignatureState::Malformed},
        {"no signature", WithDigests, Keys.PublicPem, "not signed", TSignatureState::NotSigned},
        {"a signature cut short", Text.substr(0, Text.size() - 6) + "\r\n", Keys.PublicPem,
         "not 64 bytes", TSignatureState::Malformed},
        {"an empty signature section", WithDigests + "[Signature]\r\n", Keys.PublicPem,
         "no ed25519 line", TSignatureState::Malformed},
        {"another key", Text, MakeEd25519Keys().PublicPem, "does not match its text"},
        {"a private key where the public one belongs", Text, Keys.PrivatePem,
         "not an Ed25519 public key", TSignatureState::NoKey},
    };
    for (const TRow& Row : Rows) {
        const TSignatureCheck Check = CheckCatalogSignature(Row.Text, Row.PublicPem);
        EXPECT_FALSE(Check.Valid) << Row.Name;
        EXPECT_EQ(Check.State, Row.State) << Row.Name;
        EXPECT_NE(Check.Reason.find(Row.Reason), std::string::npos)
            << Row.Name << ": " << Check.Reason;
    }
}

// A build may carry the current key and the next one: the signature holds
// when any of them made it, and the check says which.
TEST_F(CatalogSignature, HoldsUnderAnyOfSeveralKeys)
{
    // Other is a second key the build may list. X25519PublicPem is a public key of another
    // algorithm, which is passed over.
    const TEd25519Keys Other = MakeEd25519Keys();
    const std::string Text = Signed();
    struct TRow {
        const char* Name;
        std::string Text;
        std::vector<std::string> Keys;
        TSignatureState State;
        // KeyIndex is the position, in the key list, of the key that verified.
        std::size_t KeyIndex = 0;
    };
    // Without any usable key the state is NoKey, but an unsigned text is NotSigned even with no
    // keys, so a missing signature takes precedence over the lack of keys.
    const std::vector<TRow> Rows = {
        {"the signing key second",
         Text,
         {Other.PublicPem, Keys.PublicPem},
         TSignatureState::Valid,
         1},
        {"the signing key first",
         Text,
         {Keys.PublicPem, Other.PublicPem},
         TSignatureState::Valid,
         0},
        {"after a key that is no signing key",
         Text,
         {X25519PublicPem, Keys.PublicPem},
         TSignatureState::Valid,
         1},
        {"only another key", Text, {Other.PublicPem}, TSignatureState::UnknownKey},
        {"no key that can verify",
         Text,
         {X25519PublicPem, Keys.PrivatePem},
         TSignatureState::NoKey},
        {"no keys at all", Text, {}, TSignatureState::NoKey},
        {"unsigned", WithDigests, {Other.PublicPem, Keys.PublicPem}, TSignatureState::NotSigned},
        {"unsigned, no keys", WithDigests, {}, TSignatureState::NotSigned},
        {"a signature section without a signature",
         WithDigests + "[Signature]\r\n",
         {Other.PublicPem, Keys.PublicPem},
         TSignatureState::Malformed},
    };
    for (const TRow& Row : Rows) {
        const TSignatureCheck Check = CheckCatalogSignature(Row.Text, Row.Keys);
        EXPECT_EQ(Check.State, Row.State) << Row.Name;
        EXPECT_EQ(Check.Valid, Row.State == TSignatureState::Valid) << Row.Name;
        // The reason is empty exactly when the signature holds.
        EXPECT_EQ(Check.Reason.empty(), Check.Valid) << Row.Name;
        if (Check.Valid) {
            EXPECT_EQ(Check.KeyIndex, Row.KeyIndex) << Row.Name;
        }
    }
}

// A key file of two keys, with the words and blank lines people put around
// them, comes apart into two keys, each with its own fingerprint.
TEST_F(CatalogSignature, AKeyFileSplitsIntoItsKeys)
{
    // The file mixes an LF key and a CRLF key with labels and ends with a block that is never
    // closed; only the two complete blocks come out, each byte for byte.
    const TEd25519Keys Next = MakeEd25519Keys();
    std::string NextCrLf;
    for (char Ch : Next.PublicPem)
        NextCrLf += Ch == '\n' ? std::string("\r\n") : std::string(1, Ch);
    const std::string File = "current key:\n" + Keys.PublicPem + "\n" + "next key:\r\n" + NextCrLf +
                             "-----BEGIN PUBLIC KEY-----\nnever ended\n";

    const std::vector<std::string> Blocks = SplitPemBlocks(File);
    ASSERT_EQ(Blocks.size(), 2u);
    EXPECT_EQ(Blocks[0], Keys.PublicPem);
    EXPECT_EQ(Blocks[1], NextCrLf);
    // A fingerprint does not depend on line ends: the CRLF copy has the same fingerprint as its LF
    // original.
    EXPECT_EQ(KeyFingerprint(Blocks[0]), KeyFingerprint(Keys.PublicPem));
    EXPECT_EQ(KeyFingerprint(Blocks[1]), KeyFingerprint(Next.PublicPem));
    EXPECT_NE(KeyFingerprint(Blocks[0]), KeyFingerprint(Blocks[1]));
    EXPECT_TRUE(SplitPemBlocks("no key here\n").empty());
    // A last line without its line end still closes its block.
    EXPECT_EQ(SplitPemBlocks(FixedPublicPem.substr(0, FixedPublicPem.size() - 1)),
              std::vector<std::string>{FixedPublicPem.substr(0, FixedPublicPem.size() - 1)});
}

TEST(CatalogKeys, FingerprintIsTheDigestOfTheRawPublicKey)
{
    EXPECT_EQ(KeyFingerprint(FixedPublicPem), FixedFingerprint);
    const TEd25519Keys Keys = MakeEd25519Keys();
    // A public key of another algorithm, a private key, an empty text and a PEM frame with nothing
    // inside all give no fingerprint.
    for (const std::string& NoKey : {X25519PublicPem, Keys.PrivatePem, std::string(),
                                     std::string("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC "
                                                 "KEY-----\n")})
        EXPECT_EQ(KeyFingerprint(NoKey), std::nullopt) << NoKey;
}

// Through the configuration object: with a key in force an unsigned or badly
// signed catalog gives no versions and no digests; without one a signature is
// ignored. The catalogs say when they were issued, as a build with a key
// demands.
TEST_F(CatalogSignature, DecidesWhetherTheInstallerReadsTheCatalog)
{
    // Each row serves a catalog file at the catalog path and builds a TInstaller, whose fields are
    // read right after construction.
    TFakePrefix Prefix;
    TestSite Site;
    const std::int64_t Issued = *ParseUtcTime("2026-12-13T10:00:00Z");
    // The release section says when the catalog was issued, and Now is an hour later, so only the
    // signature decides.
    const std::string Released = WithRelease(WithDigests, Issued, std::nullopt);
    std::string Tampered = Signed(Released);
    // Changes the first version digit, so a build that reads the tampered text reports 9.0.3.94.
    Tampered[Tampered.find("2.0.3.94")] = '9';

    struct TRow {
        const char* Name;
        std::string Text;
        std::optional<std::string> Key; // "" for a build without a key
        bool Read;
    };
    const std::vector<TRow> Rows = {
        {"signed, key compiled in", Signed(Released), Keys.PublicPem, true},
        {"a changed byte, key compiled in", Tampered, Keys.PublicPem, false},
        {"unsigned, key compiled in", Released, Keys.PublicPem, false},
        {"signed, no key compiled in", Signed(Released), "", true},
        {"unsigned, no key compiled in", Released, "", true},
        {"a changed byte, no key compiled in", Tampered, "", true},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // CatalogFileOf adds the header and zlib body the site serves, so each row's text travels
        // the download path.
        Site.Serve("/exes/cvvers.dat?webinstall", TestReply::Ok(CatalogFileOf(Row.Text)));
        const TInstaller Config(TInstallerSettings{.SiteRoot = Site.BaseUrl(),
                                                   .CatalogKeys = Row.Key,
                                                   .Now = Issued + 3600,
                                                   .Transport = {.CaFile = Site.CaFile()}});
        // A build with a key refuses the unsigned and the changed texts entirely; one without a
        // key reads every text, signed or not.
        EXPECT_EQ(Config.CatalogText, Row.Read ? Row.Text : "");
        EXPECT_EQ(Config.CatalogVersion(0),
                  Row.Read ? (Row.Text == Tampered ? "9.0.3.94" : "2.0.3.94") : "");
        // Digests are offered exactly when the versions are.
        EXPECT_EQ(Config.CatalogDigest("nova_setup.exe").has_value(), Row.Read);
    }
}

} // namespace
