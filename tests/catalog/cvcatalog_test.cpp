// The publisher's tool: pack and dump round trip, making a signed catalog
// from a folder of setups, verifying a site folder or address, the product
// table it prints, and its exit codes.
#include "CatalogFiles.h"
#include "Ed25519Keys.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/TestSite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace {

struct TRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

TRun RunTool(const QStringList& Arguments)
{
    QProcess Tool;
    Tool.start(CVCATALOG_PATH, Arguments);
    EXPECT_TRUE(Tool.waitForFinished(30000));
    EXPECT_EQ(Tool.exitStatus(), QProcess::NormalExit);
    return {Tool.exitCode(), Tool.readAllStandardOutput().toStdString(),
            Tool.readAllStandardError().toStdString()};
}

class CvCatalogTool : public ::testing::Test {
protected:
    QString PathOf(const char* Name) const { return Dir.filePath(Name); }

    void Write(const char* Name, const std::string& Bytes) const
    {
        std::ofstream(PathOf(Name).toStdString(), std::ios::binary) << Bytes;
    }

    std::string Read(const char* Name) const
    {
        std::ifstream In(PathOf(Name).toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

    // The text of a catalog file the tool wrote.
    std::string CatalogTextOf(const char* Name) const
    {
        std::string Reason;
        std::string Text = DecodeCatalogFile(Read(Name), Name, Reason);
        EXPECT_EQ(Reason, "");
        return Text;
    }

    QTemporaryDir Dir;
};

// The setup of a slot: a PE with a version resource and a payload after it,
// of a length no other slot has.
std::string SetupOf(int Slot, std::uint16_t Build)
{
    const auto Index = static_cast<std::uint16_t>(Slot);
    return BuildPeWithVersion(static_cast<std::uint16_t>(Index + 1), Index,
                              static_cast<std::uint16_t>(10 + Index), Build) +
           std::string(static_cast<std::size_t>(37 * Slot + 5), static_cast<char>('a' + Slot));
}

std::string VersionOf(int Slot, std::uint16_t Build)
{
    return std::to_string(Slot + 1) + "." + std::to_string(Slot) + "." + std::to_string(10 + Slot) +
           "." + std::to_string(Build);
}

// A site folder (site/exes) with the seven setups and zenith.exe, and a
// catalog made for it by the tool from a template of outdated versions.
class CvCatalogSite : public CvCatalogTool {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(Dir.path()).mkpath("site/exes"));
        for (const TProductInfo& Row : ProductTable)
            Publish(Row.SetupFile, SetupOf(Row.Slot, static_cast<std::uint16_t>(100 + Row.Slot)));
        Publish("zenith.exe", BuildPeWithVersion(3, 5, 5, 1) + "fixed");
    }

    std::string ExesFolder() const { return PathOf("site/exes").toStdString(); }

    void Publish(const std::string& File, const std::string& Bytes)
    {
        Files[File] = Bytes;
        WriteBytesToFile(ExesFolder() + "/" + File, Bytes);
    }

    // Makes site/exes/cvvers.dat from the template, signed with Keys.
    void MakeCatalog(const std::string& Template)
    {
        Write("template.txt", Template);
        Write("private.pem", Keys.PrivatePem);
        Write("public.pem", Keys.PublicPem);
        TRun Make = RunTool({"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                             PathOf("site/exes/cvvers.dat"), "--sign", PathOf("private.pem")});
        ASSERT_EQ(Make.ExitCode, 0) << Make.Err;
    }

    TRun VerifyFolder(const QString& KeyFile) const
    {
        return RunTool({"verify", PathOf("site"), "--key", KeyFile});
    }

    // Outdated versions, values around them to keep, and sections a
    // previous catalog left, which the made catalog must not carry on.
    static std::string OutdatedTemplate()
    {
        std::string Text = "[Versions]\r\n";
        for (const TProductInfo& Row : ProductTable)
            Text += std::string(Row.Key) + "=1,0.0.0." + std::to_string(Row.Slot) + ",x" +
                    std::to_string(Row.Slot) + ",keep, me\r\n";
        return Text + "[Notes]\r\nstays=1\r\n[SHA256]\r\nnova_setup.exe=" + std::string(64, '0') +
               "\r\n[Signature]\r\ned25519=old\r\n";
    }

    std::map<std::string, std::string> Files; // file name -> bytes on the site
    TEd25519Keys Keys = MakeEd25519Keys();
};

// The cells of a table row (split at runs of two or more blanks) and the
// column at which the last one starts, counted in characters.
struct TRow {
    std::vector<std::string> Cells;
    std::size_t ResultColumn = 0;
};

std::map<std::string, TRow> TableRows(const std::string& Out)
{
    std::map<std::string, TRow> Rows;
    std::istringstream Lines(Out);
    std::string Line;
    while (std::getline(Lines, Line)) {
        TRow Row;
        std::size_t Start = 0;
        while (Start < Line.size()) {
            std::size_t End = Line.find("  ", Start);
            if (End == std::string::npos)
                End = Line.size();
            Row.Cells.push_back(Line.substr(Start, End - Start));
            Row.ResultColumn = QString::fromStdString(Line.substr(0, Start)).size();
            Start = Line.find_first_not_of(' ', End);
        }
        if (Row.Cells.size() == 7)
            Rows[Row.Cells[1]] = Row;
    }
    return Rows;
}

std::string LastLineOf(const std::string& Out)
{
    const std::string Lines = Out.substr(0, Out.find_last_not_of('\n') + 1);
    return Lines.substr(Lines.rfind('\n') + 1);
}

TEST_F(CvCatalogTool, PackThenDumpShowsWhatTheInstallerReads)
{
    Write("catalog.txt", SampleCatalog);
    TRun Pack = RunTool({"pack", PathOf("catalog.txt"), PathOf("cvvers.dat")});
    ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;

    // The header, and a body that zlib itself inflates to the text byte for byte.
    std::string File = Read("cvvers.dat");
    ASSERT_GT(File.size(), 12u);
    EXPECT_EQ(File.substr(0, 12),
              "#CVV" + SizeFieldFor(static_cast<std::uint32_t>(SampleCatalog.size())));
    std::string Text(SampleCatalog.size(), '\0');
    uLongf TextSize = Text.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Text.data()), &TextSize,
                         reinterpret_cast<const Bytef*>(File.data() + 12), File.size() - 12),
              Z_OK);
    EXPECT_EQ(Text, SampleCatalog);

    TRun Dump = RunTool({"dump", PathOf("cvvers.dat")});
    EXPECT_EQ(Dump.ExitCode, 0) << Dump.Err;
    EXPECT_EQ(Dump.Out, "0\tnova\t2.0.3.94\tY\tZ\n"
                        "1\torbit\t6.1.0.12\t\t\n"
                        "2\t\t\t\t\n"
                        "3\t\t\t\t\n"
                        "4\tzenith\t3.5.5.0\tdos\tkeep, me\n"
                        "5\t\t\t\t\n"
                        "6\tmqmenu\t4.0.0.7\t\t\n");
    EXPECT_EQ(Dump.Err, "");
}

TEST_F(CvCatalogTool, DumpExitCodesFollowTheInstaller)
{
    Write("rejected.dat", "<html>not a catalog</html>");
    Write("raises.dat", "#CVV" + SizeFieldFor(0x80000000) + ZlibOf(SampleCatalog));
    Write("notzlib.dat", "#CVV" + SizeFieldFor(10) + "plain text");

    TRun Rejected = RunTool({"dump", PathOf("rejected.dat")});
    EXPECT_EQ(Rejected.ExitCode, 1);
    EXPECT_EQ(Rejected.Err, "Data is not in correct format\n");
    EXPECT_EQ(Rejected.Out, "");

    TRun Raises = RunTool({"dump", PathOf("raises.dat")});
    EXPECT_EQ(Raises.ExitCode, 2);
    EXPECT_EQ(Raises.Err, "Range check error\n");

    TRun NotZlib = RunTool({"dump", PathOf("notzlib.dat")});
    EXPECT_EQ(NotZlib.ExitCode, 2);
    EXPECT_EQ(NotZlib.Err, "incorrect header check\n");
}

TEST_F(CvCatalogTool, BadArgumentsGiveUsage)
{
    for (const QStringList& Arguments :
         {QStringList{}, QStringList{"dump"}, QStringList{"pack", "a"}, QStringList{"list", "a"},
          QStringList{"dump", "a", "b"}, QStringList{"make", "a", "b"}, QStringList{"verify"},
          QStringList{"pack", "a", "b", "--sign"}, QStringList{"pack", "a", "b", "--key", "k"},
          QStringList{"verify", "a", "--key", "k", "--key", "k"},
          QStringList{"dump", "a", "--sign", "k"}, QStringList{"products", "a"}}) {
        TRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 64) << Arguments.join(' ').toStdString();
        EXPECT_EQ(Run.Err.rfind("Usage: cvcatalog", 0), 0u);
    }
    EXPECT_EQ(RunTool({"verify", "http://127.0.0.1/"}).ExitCode,
              64); // the installer asks https only
    TRun Help = RunTool({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_NE(Help.Out.find("cvcatalog pack <catalog.txt> <cvvers.dat>"), std::string::npos);
}

// The demo builds its setups from this output, so every field of every row
// must come out whole, in slot order, with nothing after the last row.
TEST_F(CvCatalogTool, ProductsPrintsTheProductTableRowByRow)
{
    TRun Products = RunTool({"products"});
    ASSERT_EQ(Products.ExitCode, 0) << Products.Err;
    EXPECT_EQ(Products.Err, "");
    std::istringstream Lines(Products.Out);
    std::string Line;
    for (const TProductInfo& Row : ProductTable) {
        ASSERT_TRUE(std::getline(Lines, Line)) << Row.Key;
        std::vector<std::string> Fields;
        for (std::size_t Start = 0;;) {
            const std::size_t Bar = Line.find('|', Start);
            Fields.push_back(Line.substr(Start, Bar - Start));
            if (Bar == std::string::npos)
                break;
            Start = Bar + 1;
        }
        const std::vector<std::string> Expected{std::to_string(Row.Slot),
                                                Row.Key,
                                                Row.DisplayName,
                                                Row.ProgramFile,
                                                Row.SiteFolder,
                                                Row.SetupFile,
                                                Row.InstallFolder,
                                                Row.Caption,
                                                Row.Icon,
                                                ProductHintName(Row),
                                                ProductShortName(Row)};
        EXPECT_EQ(Fields, Expected);
    }
    EXPECT_FALSE(std::getline(Lines, Line)) << Line;
}

TEST_F(CvCatalogTool, UnreadableInputIsNoCatalog)
{
    EXPECT_EQ(RunTool({"dump", PathOf("missing.dat")}).ExitCode, 66);
    EXPECT_EQ(RunTool({"pack", PathOf("missing.txt"), PathOf("out.dat")}).ExitCode, 66);
}

TEST_F(CvCatalogTool, PackSignsTheTextWhenAsked)
{
    const TEd25519Keys Keys = MakeEd25519Keys();
    Write("catalog.txt", SampleCatalog);
    Write("private.pem", Keys.PrivatePem);
    TRun Pack = RunTool(
        {"pack", PathOf("catalog.txt"), PathOf("cvvers.dat"), "--sign", PathOf("private.pem")});
    ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;

    // Ed25519 signs deterministically: the packed text is exactly the signed one.
    std::string Reason;
    EXPECT_EQ(CatalogTextOf("cvvers.dat"), SignCatalogText(SampleCatalog, Keys.PrivatePem, Reason));
    EXPECT_TRUE(CheckCatalogSignature(CatalogTextOf("cvvers.dat"), Keys.PublicPem).Valid);

    Write("public.pem", Keys.PublicPem);
    EXPECT_EQ(RunTool({"pack", PathOf("catalog.txt"), PathOf("other.dat"), "--sign",
                       PathOf("public.pem")})
                  .ExitCode,
              66);
    EXPECT_FALSE(QFile::exists(PathOf("other.dat")));
}

TEST_F(CvCatalogSite, MakeTakesVersionsAndDigestsFromTheFolderAndVerifyAgrees)
{
    MakeCatalog(OutdatedTemplate());

    // The template's versions replaced by the setups' own, everything else of
    // the version section kept, the old digest and signature sections gone,
    // and one digest line for each file of the folder.
    const std::string Text = CatalogTextOf("site/exes/cvvers.dat");
    std::string Expected = "[Versions]\r\n";
    for (const TProductInfo& Row : ProductTable)
        Expected += std::string(Row.Key) + "=1," + VersionOf(Row.Slot, 100 + Row.Slot) + ",x" +
                    std::to_string(Row.Slot) + ",keep, me\r\n";
    Expected += "[Notes]\r\nstays=1\r\n[SHA256]\r\n";
    for (const TProductInfo& Row : ProductTable)
        Expected +=
            std::string(Row.SetupFile) + "=" + HexOf(Sha256Of(Files[Row.SetupFile])) + "\r\n";
    Expected += "zenith.exe=" + HexOf(Sha256Of(Files["zenith.exe"])) + "\r\n";
    EXPECT_EQ(WithoutSignature(Text), Expected);
    EXPECT_TRUE(CheckCatalogSignature(Text, Keys.PublicPem).Valid);

    TRun Dump = RunTool({"dump", PathOf("site/exes/cvvers.dat")});
    EXPECT_EQ(Dump.ExitCode, 0) << Dump.Err;
    std::string DumpExpected;
    for (const TProductInfo& Row : ProductTable)
        DumpExpected += std::to_string(Row.Slot) + "\t" + Row.Key + "\t" +
                        VersionOf(Row.Slot, 100 + Row.Slot) + "\tx" + std::to_string(Row.Slot) +
                        "\tkeep, me\n";
    EXPECT_EQ(Dump.Out, DumpExpected);

    TRun Verify = VerifyFolder(PathOf("public.pem"));
    EXPECT_EQ(Verify.ExitCode, 0) << Verify.Out << Verify.Err;
    EXPECT_NE(Verify.Out.find(": decodes, signature \u2713"), std::string::npos) << Verify.Out;
    const std::map<std::string, TRow> Rows = TableRows(Verify.Out);
    ASSERT_EQ(Rows.size(), 9u) << Verify.Out; // the header, seven setups, zenith.exe
    for (const TProductInfo& Row : ProductTable) {
        const std::vector<std::string> Cells = Rows.at(Row.SetupFile).Cells;
        EXPECT_EQ(Cells, (std::vector<std::string>{
                             Row.Key, Row.SetupFile, VersionOf(Row.Slot, 100 + Row.Slot),
                             VersionOf(Row.Slot, 100 + Row.Slot),
                             std::to_string(Files[Row.SetupFile].size()), "\u2713", "ok"}));
    }
    EXPECT_EQ(
        Rows.at("zenith.exe").Cells,
        (std::vector<std::string>{"-", "zenith.exe", "-", "3.5.5.1",
                                  std::to_string(Files["zenith.exe"].size()), "\u2713", "ok"}));
    for (const auto& [File, Row] : Rows)
        EXPECT_EQ(Row.ResultColumn, Rows.at("file").ResultColumn) << File;
    EXPECT_EQ(LastLineOf(Verify.Out), "all 8 files hold");
}

TEST_F(CvCatalogSite, VerifyMarksExactlyTheFilesThatDoNotHold)
{
    MakeCatalog(OutdatedTemplate());
    // Published after the catalog was made: a setup of another version, and
    // one of the same version with other bytes.
    Publish("qgen4_setup.exe", SetupOf(2, 999));
    Publish("cvhchron_setup.exe", Files["cvhchron_setup.exe"] + "!");

    TRun Verify = VerifyFolder(PathOf("public.pem"));
    EXPECT_EQ(Verify.ExitCode, 1) << Verify.Out;
    const std::map<std::string, TRow> Rows = TableRows(Verify.Out);
    ASSERT_EQ(Rows.size(), 9u) << Verify.Out;
    const std::vector<std::string> Qgen = Rows.at("qgen4_setup.exe").Cells;
    EXPECT_EQ(Qgen[2], VersionOf(2, 102));
    EXPECT_EQ(Qgen[3], VersionOf(2, 999));
    EXPECT_EQ(Qgen[5], "\u2717"); // other bytes, too
    EXPECT_EQ(Qgen[6], "version differs; digest differs");
    const std::vector<std::string> Chron = Rows.at("cvhchron_setup.exe").Cells;
    EXPECT_EQ(Chron[2], Chron[3]);
    EXPECT_EQ(Chron[5], "\u2717");
    EXPECT_EQ(Chron[6], "digest differs");
    for (const auto& [File, Row] : Rows) {
        if (File != "qgen4_setup.exe" && File != "cvhchron_setup.exe" && File != "file") {
            EXPECT_EQ(Row.Cells[6], "ok") << File;
        }
    }
    EXPECT_EQ(LastLineOf(Verify.Out), "2 of 8 files fail");

    // A catalog without a digest for a file fails that file; gone files fail
    // with the reason.
    Write("plain.txt", "[Versions]\r\nnova=1," + VersionOf(0, 100) + "\r\n");
    ASSERT_EQ(RunTool({"pack", PathOf("plain.txt"), PathOf("site/exes/cvvers.dat")}).ExitCode, 0);
    ASSERT_TRUE(QFile::remove(PathOf("site/exes/zenith.exe")));
    TRun Plain = RunTool({"verify", PathOf("site")});
    EXPECT_EQ(Plain.ExitCode, 1);
    EXPECT_NE(Plain.Out.find(": decodes, signature not checked (no --key)"), std::string::npos);
    const std::map<std::string, TRow> PlainRows = TableRows(Plain.Out);
    ASSERT_EQ(PlainRows.size(), 9u) << Plain.Out;
    EXPECT_EQ(PlainRows.at("nova_setup.exe").Cells[6], "no digest in the catalog");
    EXPECT_EQ(PlainRows.at("orbit_setup.exe").Cells[6],
              "no version in the catalog; no digest in the catalog");
    EXPECT_EQ(PlainRows.at("zenith.exe").Cells[6],
              "missing on the site: no such file; no digest in the catalog");
    EXPECT_EQ(LastLineOf(Plain.Out), "8 of 8 files fail");
}

TEST_F(CvCatalogSite, VerifyReportsASignatureOfAnotherKey)
{
    MakeCatalog(OutdatedTemplate());
    Write("stranger.pem", MakeEd25519Keys().PublicPem);

    TRun Verify = VerifyFolder(PathOf("stranger.pem"));
    EXPECT_EQ(Verify.ExitCode, 1);
    EXPECT_NE(Verify.Out.find(": decodes, signature \u2717: the catalog's signature does not "
                              "match its text (key " +
                              PathOf("stranger.pem").toStdString() + ")"),
              std::string::npos)
        << Verify.Out;
    EXPECT_EQ(LastLineOf(Verify.Out), "all 8 files hold; the catalog's signature does not hold");

    EXPECT_EQ(VerifyFolder(PathOf("missing.pem")).ExitCode, 66);
    EXPECT_EQ(RunTool({"verify", PathOf("site/exes")}).ExitCode, 66); // no exes/cvvers.dat
}

TEST_F(CvCatalogSite, VerifyFetchesAnAddressAsTheInstallerDoes)
{
    MakeCatalog(OutdatedTemplate());
    TestSite Site;
    Site.Serve("/exes/cvvers.dat", TestReply::Ok(Read("site/exes/cvvers.dat")));
    for (const auto& [File, Bytes] : Files)
        Site.Serve("/exes/" + File, TestReply::Ok(Bytes));
    // The root without its trailing "/", as a publisher may type it.
    const std::string Root = Site.BaseUrl().substr(0, Site.BaseUrl().size() - 1);
    const QStringList Arguments{"verify", QString::fromStdString(Root),
                                "--key",  PathOf("public.pem"),
                                "--ca",   QString::fromStdString(Site.CaFile())};

    TRun Verify = RunTool(Arguments);
    EXPECT_EQ(Verify.ExitCode, 0) << Verify.Out << Verify.Err;
    EXPECT_EQ(Verify.Out.rfind("catalog " + Site.Url("exes/cvvers.dat?webinstall") +
                                   ": decodes, signature \u2713",
                               0),
              0u)
        << Verify.Out;
    EXPECT_EQ(LastLineOf(Verify.Out), "all 8 files hold");
    bool AskedAsTheInstaller = false;
    for (const TestRequest& Request : Site.Requests())
        AskedAsTheInstaller |= Request.Target == "/exes/cvvers.dat?webinstall";
    EXPECT_TRUE(AskedAsTheInstaller);

    // Without a length the installer cannot take the file, whatever its bytes.
    Site.Serve("/exes/rfsetup.exe", TestReply::Ok(Files["rfsetup.exe"]).Chunked());
    Site.Serve("/exes/zenith.exe", TestReply::Text(404, "gone"));
    TRun Unsized = RunTool(Arguments);
    EXPECT_EQ(Unsized.ExitCode, 1) << Unsized.Out;
    const std::map<std::string, TRow> Rows = TableRows(Unsized.Out);
    ASSERT_EQ(Rows.size(), 9u) << Unsized.Out;
    EXPECT_EQ(Rows.at("rfsetup.exe").Cells[4], "-");
    EXPECT_EQ(Rows.at("rfsetup.exe").Cells[6],
              "no usable size on the site: the site did not say how large the file is");
    EXPECT_EQ(Rows.at("zenith.exe").Cells[6],
              "missing on the site: the site answered with status 404");
    EXPECT_EQ(LastLineOf(Unsized.Out), "2 of 8 files fail");
}

TEST_F(CvCatalogSite, MakeWritesNothingWhenASetupCannotGiveItsVersion)
{
    Write("template.txt", OutdatedTemplate());
    ASSERT_TRUE(QDir(Dir.path()).mkpath("out"));
    const std::string Orbit = ExesFolder() + "/orbit_setup.exe";
    struct TCase {
        const char* Name;
        std::optional<std::string> Bytes;
        int ExitCode;
        const char* Says;
    };
    const TCase Cases[] = {
        {"missing", std::nullopt, 66, "is missing or cannot be read"},
        {"no version resource", BuildPeWithoutResources(), 65, "has no version resource"},
        {"no PE file", std::string("MZ, but no more"), 65, "has no version resource"},
        {"version too long", BuildPeWithVersion(10000, 10000, 10000, 10000), 65,
         "has version 10000.10000.10000.10000, longer than the installer reads"},
    };
    for (const TCase& Case : Cases) {
        QFile::remove(QString::fromStdString(Orbit));
        if (Case.Bytes)
            WriteBytesToFile(Orbit, *Case.Bytes);
        TRun Make = RunTool({"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                             PathOf("out/cvvers.dat")});
        EXPECT_EQ(Make.ExitCode, Case.ExitCode) << Case.Name;
        EXPECT_NE(Make.Err.find(Orbit + " (the setup file of orbit) " + Case.Says),
                  std::string::npos)
            << Case.Name << ": " << Make.Err;
        EXPECT_TRUE(
            QDir(PathOf("out")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << Case.Name;
    }
}

TEST_F(CvCatalogSite, MakeWarnsOfWhatTheTemplateAndTheFolderLack)
{
    std::string Template = OutdatedTemplate();
    const std::size_t Qgen = Template.find("qgen=");
    Template.erase(Qgen, Template.find('\n', Qgen) + 1 - Qgen);
    ASSERT_TRUE(QFile::remove(PathOf("site/exes/zenith.exe")));
    Write("template.txt", Template);

    TRun Make = RunTool({"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                         PathOf("cvvers.dat")});
    EXPECT_EQ(Make.ExitCode, 0) << Make.Err;
    EXPECT_NE(
        Make.Err.find("warning: " + PathOf("template.txt").toStdString() + " has no line for qgen"),
        std::string::npos)
        << Make.Err;
    EXPECT_NE(Make.Err.find("warning: there is no " + ExesFolder() + "/zenith.exe"),
              std::string::npos)
        << Make.Err;
    // The setup of a product without a line is still listed; the absent file is not.
    const TCatalogDigests Digests = ParseCatalogDigests(CatalogTextOf("cvvers.dat"));
    EXPECT_EQ(FindCatalogDigest(Digests, "qgen4_setup.exe"), Sha256Of(Files["qgen4_setup.exe"]));
    EXPECT_FALSE(FindCatalogDigest(Digests, "zenith.exe"));
    EXPECT_EQ(Digests.size(), 7u);
}

} // namespace
