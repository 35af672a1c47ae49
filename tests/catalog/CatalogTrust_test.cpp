// The digests and the signature a catalog may carry after its versions: the
// versions parse as they always did, the digests come out, and a signature
// holds only over the exact bytes it was made for.
#include "CatalogFiles.h"
#include "Ed25519Keys.h"
#include "catalog/CatalogTrust.h"
#include "catalog/udata.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/TestSite.h"
#include "web/uWWW.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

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

TEST(CatalogDigests, VersionsParseAsBeforeAndTheDigestsComeOut)
{
    TCatalogEntries Plain, Extended;
    ParseCatalogText(SampleCatalog, Plain);
    ParseCatalogText(WithDigests, Extended);
    EXPECT_EQ(Extended, Plain);
    EXPECT_EQ(Extended[0].Version, "2.0.3.94");

    int Malformed = -1;
    const TCatalogDigests Digests = ParseCatalogDigests(WithDigests, &Malformed);
    EXPECT_EQ(Malformed, 3);
    ASSERT_EQ(Digests.size(), 2u) << "only the lines of the [SHA256] section";
    EXPECT_EQ(HexOf(*FindCatalogDigest(Digests, "NOVA_setup.exe")), NovaHex);
    EXPECT_EQ(HexOf(*FindCatalogDigest(Digests, "zenith.exe")), std::string(64, 'f'));
    EXPECT_FALSE(FindCatalogDigest(Digests, "orbit_setup.exe"));
    EXPECT_FALSE(FindCatalogDigest(Digests, "cvhchron_setup.exe"));

    // A catalog without the section lists nothing; digest-shaped lines of the
    // version section are versions, not digests.
    EXPECT_TRUE(ParseCatalogDigests(SampleCatalog).empty());
    EXPECT_TRUE(ParseCatalogDigests("[SHA256]\r\nnova_setup.exe=" + NovaHex + "\r\n").empty())
        << "the first line is the header line, never a section";
}

TEST(CatalogDigests, Sha256MatchesAKnownAnswer)
{
    EXPECT_EQ(HexOf(Sha256Of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256FromHex(HexOf(Sha256Of("abc"))), Sha256Of("abc"));
}

class CatalogSignature : public ::testing::Test {
protected:
    TEd25519Keys Keys = MakeEd25519Keys();
    std::string Signed() const
    {
        std::string Reason;
        std::optional<std::string> Text = SignCatalogText(WithDigests, Keys.PrivatePem, Reason);
        EXPECT_TRUE(Text) << Reason;
        return Text.value_or("");
    }
};

TEST_F(CatalogSignature, HoldsOnlyOverTheExactText)
{
    const std::string Text = Signed();
    ASSERT_TRUE(Text.starts_with(WithDigests + "[Signature]\r\ned25519="));
    EXPECT_TRUE(CheckCatalogSignature(Text, Keys.PublicPem).Valid);
    EXPECT_EQ(WithoutSignature(Text), WithDigests);
    // Signing again replaces the signature rather than signing it.
    std::string Reason;
    EXPECT_EQ(SignCatalogText(Text, Keys.PrivatePem, Reason), Text);

    const std::size_t Section = Text.find("[Signature]");
    const std::size_t Value = Text.find("ed25519=") + 8;
    struct TRow {
        const char* Name;
        std::string Text;
        std::string PublicPem;
        const char* Reason;
    };
    std::string VersionByte = Text, DigestByte = Text, SignatureByte = Text;
    VersionByte[VersionByte.find("2.0.3.94")] = '3';
    DigestByte[DigestByte.find(NovaHex) + 63] = '2';
    SignatureByte[Value + 10] = SignatureByte[Value + 10] == 'A' ? 'B' : 'A';
    const std::vector<TRow> Rows = {
        {"a changed version", VersionByte, Keys.PublicPem, "does not match its text"},
        {"a changed digest", DigestByte, Keys.PublicPem, "does not match its text"},
        {"a changed signature", SignatureByte, Keys.PublicPem, "does not match its text"},
        {"a line appended to the signed part",
         Text.substr(0, Section) + "cvhnet=1,9.9.9.9\r\n" + Text.substr(Section), Keys.PublicPem,
         "does not match its text"},
        {"text after the signature", Text + "[SHA256]\r\n", Keys.PublicPem,
         "goes on after its signature"},
        {"no signature", WithDigests, Keys.PublicPem, "not signed"},
        {"a signature cut short", Text.substr(0, Text.size() - 6) + "\r\n", Keys.PublicPem,
         "not 64 bytes"},
        {"an empty signature section", WithDigests + "[Signature]\r\n", Keys.PublicPem,
         "no ed25519 line"},
        {"another key", Text, MakeEd25519Keys().PublicPem, "does not match its text"},
        {"a private key where the public one belongs", Text, Keys.PrivatePem,
         "not an Ed25519 public key"},
    };
    for (const TRow& Row : Rows) {
        const TSignatureCheck Check = CheckCatalogSignature(Row.Text, Row.PublicPem);
        EXPECT_FALSE(Check.Valid) << Row.Name;
        EXPECT_NE(Check.Reason.find(Row.Reason), std::string::npos)
            << Row.Name << ": " << Check.Reason;
    }
}

// Through the configuration object: with a key in force an unsigned or badly
// signed catalog gives no versions and no digests; without one a signature is
// ignored.
TEST_F(CatalogSignature, DecidesWhetherTheInstallerReadsTheCatalog)
{
    TFakePrefix Prefix;
    TestSite Site;
    tAbstractWebAccess::SetTransport({.CaFile = Site.CaFile()});
    tConfigData::SetSiteRootForTests(Site.BaseUrl());
    std::string Tampered = Signed();
    Tampered[Tampered.find("2.0.3.94")] = '9';

    struct TRow {
        const char* Name;
        std::string Text;
        std::optional<std::string> Key; // "" for a build without a key
        bool Read;
    };
    const std::vector<TRow> Rows = {
        {"signed, key compiled in", Signed(), Keys.PublicPem, true},
        {"a changed byte, key compiled in", Tampered, Keys.PublicPem, false},
        {"unsigned, key compiled in", WithDigests, Keys.PublicPem, false},
        {"signed, no key compiled in", Signed(), "", true},
        {"unsigned, no key compiled in", WithDigests, "", true},
        {"a changed byte, no key compiled in", Tampered, "", true},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        tConfigData::SetCatalogKeyForTests(Row.Key);
        Site.Serve("/exes/cvvers.dat?webinstall", TestReply::Ok(CatalogFileOf(Row.Text)));
        const tConfigData Config;
        EXPECT_EQ(Config.CatalogText, Row.Read ? Row.Text : "");
        EXPECT_EQ(Config.CatalogVersion(0),
                  Row.Read ? (Row.Text == Tampered ? "9.0.3.94" : "2.0.3.94") : "");
        EXPECT_EQ(Config.CatalogDigest("nova_setup.exe").has_value(), Row.Read);
    }
    tConfigData::SetCatalogKeyForTests(std::nullopt);
    tConfigData::SetSiteRootForTests("");
    tAbstractWebAccess::SetTransport({});
}

} // namespace
