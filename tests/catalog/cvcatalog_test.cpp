// The publisher's tool: pack and dump round trip, making a dated and signed
// catalog from a folder of setups, verifying a site folder or address with
// one key or several, the fingerprints of a key file, the product table it
// prints, and its exit codes.
#include "CatalogFiles.h"
#include "Ed25519Keys.h"
#include "catalog/CatalogTrust.h"
#include "catalog/ProductTable.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/TestSite.h"

#include <QDateTime>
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

// The issue time the tests give make and pack, and what the catalog says.
const QString Issued = "2026-01-02T03:04:05Z";
// The [Release] line that pack and make write for --issued Issued, with the CRLF that every
// catalog line ends in.
const std::string IssuedLine = "issued=2026-01-02T03:04:05Z\r\n";

// Wall-clock seconds since the epoch. Taken before and after a run, they bound a time the tool
// picks by itself.
std::int64_t SecondsNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// What one run of the tool gave: its exit code and everything it wrote to standard output and
// standard error.
struct TRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

// Runs the built tool at CVCATALOG_PATH with each argument as its own argv entry, so paths with
// blanks need no quoting. Both streams are read only after the process ends. The exit codes the
// tests expect (64 for usage, 65 for bad data, 66 for input that cannot be read) match the
// sysexits.h values.
TRun RunTool(const QStringList& Arguments)
{
    QProcess Tool;
    Tool.start(CVCATALOG_PATH, Arguments);
    // A run that outlasts 30 seconds, or crashes, fails here. The test still goes on with whatever
    // exit code and output QProcess holds.
    EXPECT_TRUE(Tool.waitForFinished(30000));
    EXPECT_EQ(Tool.exitStatus(), QProcess::NormalExit);
    return {Tool.exitCode(), Tool.readAllStandardOutput().toStdString(),
            Tool.readAllStandardError().toStdString()};
}

// Each test gets its own QTemporaryDir, removed with its contents when the fixture is destroyed,
// so files never carry over from one test to the next.
class CvCatalogTool : public ::testing::Test {
protected:
    QString PathOf(const char* Name) const { return Dir.filePath(Name); }

    // Binary mode keeps CRLF and every other byte as given. The temporary stream closes at the end
    // of the statement, so the bytes are on disk before the next tool run.
    void Write(const char* Name, const std::string& Bytes) const
    {
        std::ofstream(PathOf(Name).toStdString(), std::ios::binary) << Bytes;
    }

    // A missing file gives an empty string, since a failed stream makes the two iterators equal at
    // once.
    std::string Read(const char* Name) const
    {
        std::ifstream In(PathOf(Name).toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

    // The text of a catalog file the tool wrote.
    std::string CatalogTextOf(const char* Name) const
    {
        std::string Reason;
        // Name is passed as the site argument, which only shows up in reasons. A nonempty Reason
        // fails the calling test, and the returned text is then empty.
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
    // The version is Slot+1.Slot.10+Slot.Build, as VersionOf spells it. The payload after the PE
    // is 37*Slot+5 copies of 'a'+Slot: slot 0 adds 5 bytes of 'a', slot 6 adds 227 of 'g'. So
    // every setup gets its own size and digest.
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

    // Also records the bytes in Files, so expected digests and sizes always come from what is on
    // the site now, even after a test republishes a file.
    void Publish(const std::string& File, const std::string& Bytes)
    {
        Files[File] = Bytes;
        WriteBytesToFile(ExesFolder() + "/" + File, Bytes);
    }

    // Makes site/exes/cvvers.dat from the template, signed with Keys and
    // dated by Release (issued at Issued, no expiry, unless told otherwise).
    void MakeCatalog(const std::string& Template, const QStringList& Release = {"--issued", Issued})
    {
        // Writes the template and both key files afresh on each call, then runs make over the
        // folder, signing with the private key.
        Write("template.txt", Template);
        Write("private.pem", Keys.PrivatePem);
        Write("public.pem", Keys.PublicPem);
        TRun Make = RunTool(
            QStringList{"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                        PathOf("site/exes/cvvers.dat"), "--sign", PathOf("private.pem")} +
            Release);
        // An ASSERT in a helper returns only from the helper. A failed make does not stop the
        // calling test; its own checks then fail on the missing catalog.
        ASSERT_EQ(Make.ExitCode, 0) << Make.Err;
    }

    TRun VerifyFolder(const QString& KeyFile) const
    {
        // The tool is given the site root and looks for exes/cvvers.dat under it, as the run on
        // site/exes that exits 66 shows.
        return RunTool({"verify", PathOf("site"), "--key", KeyFile});
    }

    // Outdated versions, values around them to keep, and sections a
    // previous catalog left, which the made catalog must not carry on.
    static std::string OutdatedTemplate()
    {
        // Every product line holds an outdated version 0.0.0.<slot> to be replaced, plus an Extra
        // and a Rest to be kept. Rest contains a comma and a blank, so it must be carried over
        // whole. [Notes] is an unknown section to keep; the stale [SHA256] line and the old
        // [Signature] must not survive.
        std::string Text = "[Versions]\r\n";
        for (const TProductInfo& Row : ProductTable)
            Text += std::string(Row.Key) + "=1,0.0.0." + std::to_string(Row.Slot) + ",x" +
                    std::to_string(Row.Slot) + ",keep, me\r\n";
        return Text + "[Notes]\r\nstays=1\r\n[SHA256]\r\nnova_setup.exe=" + std::string(64, '0') +
               "\r\n[Signature]\r\ned25519=old\r\n";
    }

    std::map<std::string, std::string> Files; // file name -> bytes on the site
    // A fresh pair for each fixture, so no signature made under another test's key can hold here.
    TEd25519Keys Keys = MakeEd25519Keys();
};

// The cells of a table row (split at runs of two or more blanks) and the
// column at which the last one starts, counted in characters.
struct TRow {
    // Within a cell, blanks only ever come singly, as in "keep, me" or "version differs; digest
    // differs", so only runs of two or more blanks separate cells.
    std::vector<std::string> Cells;
    // Counted in QString units, not bytes. A cell holding ✓ or ✗ takes three bytes in UTF-8 but
    // one unit, so rows that line up on screen get equal columns.
    std::size_t ResultColumn = 0;
};

// Splits every output line into cells and keeps only lines of exactly seven, keyed by the second
// cell, the file name; the header row comes out under "file". Lines with another count are
// dropped. A later row for the same file replaces an earlier one.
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
            // Updated for every cell, so after the loop it holds where the last cell starts. The
            // prefix is decoded as UTF-8, so its size counts characters.
            Row.ResultColumn = QString::fromStdString(Line.substr(0, Start)).size();
            // Skips the separator's blanks. At the end of the line, or after trailing padding,
            // this gives npos, which ends the loop.
            Start = Line.find_first_not_of(' ', End);
        }
        if (Row.Cells.size() == 7)
            Rows[Row.Cells[1]] = Row;
    }
    return Rows;
}

std::string LastLineOf(const std::string& Out)
{
    // Trailing newlines are cut first. If Out holds no newline, rfind gives npos and npos + 1
    // wraps to 0, so the whole text comes back. For empty Out, find_last_not_of gives npos, npos +
    // 1 is 0, and the result is empty.
    const std::string Lines = Out.substr(0, Out.find_last_not_of('\n') + 1);
    return Lines.substr(Lines.rfind('\n') + 1);
}

TEST_F(CvCatalogTool, PackThenDumpShowsWhatTheInstallerReads)
{
    Write("catalog.txt", SampleCatalog);
    // A fixed --issued makes the [Release] section, and with it the header's size field,
    // predictable.
    TRun Pack = RunTool({"pack", PathOf("catalog.txt"), PathOf("cvvers.dat"), "--issued", Issued});
    ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;

    // The header, and a body that zlib itself inflates to the text byte for
    // byte, dated even though it is not signed.
    const std::string Packed = SampleCatalog + "[Release]\r\n" + IssuedLine;
    std::string File = Read("cvvers.dat");
    // The file must be longer than its 12-byte header: "#CVV" and the eight-character size field.
    ASSERT_GT(File.size(), 12u);
    // The size field counts the text as packed, with the added [Release] section, not the input
    // file.
    EXPECT_EQ(File.substr(0, 12), "#CVV" + SizeFieldFor(static_cast<std::uint32_t>(Packed.size())));
    // The buffer is exactly the expected length. If the body inflates to more, uncompress fails
    // with Z_BUF_ERROR; if it inflates to less, the equality below catches it.
    std::string Text(Packed.size(), '\0');
    uLongf TextSize = Text.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Text.data()), &TextSize,
                         reinterpret_cast<const Bytef*>(File.data() + 12), File.size() - 12),
              Z_OK);
    EXPECT_EQ(Text, Packed);

    // dump prints one tab-separated line for each of the seven slots: slot, key, version, extra
    // and rest. Slots the catalog does not name get empty fields, and Rest keeps its comma and
    // blank.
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

// dump exits 1 when the decoder returns empty text with a reason, and 2 when it raises. In both
// cases the reason or the exception's message goes to standard error.
TEST_F(CvCatalogTool, DumpExitCodesFollowTheInstaller)
{
    Write("rejected.dat", "<html>not a catalog</html>");
    // The same size field that raises ERangeError in the decode table.
    Write("raises.dat", "#CVV" + SizeFieldFor(0x80000000) + ZlibOf(SampleCatalog));
    // A valid header over a body that is not zlib, which zlib refuses at its header.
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
    // A command with too few or too many arguments, an option that command does not take, a flag
    // without its value, or --key given twice: each exits 64 with the usage text.
    for (const QStringList& Arguments :
         {QStringList{}, QStringList{"dump"}, QStringList{"pack", "a"}, QStringList{"list", "a"},
          QStringList{"dump", "a", "b"}, QStringList{"make", "a", "b"}, QStringList{"verify"},
          QStringList{"pack", "a", "b", "--sign"}, QStringList{"pack", "a", "b", "--key", "k"},
          QStringList{"verify", "a", "--key", "k", "--key", "k"},
          QStringList{"dump", "a", "--sign", "k"}, QStringList{"products", "a"}, QStringList{"key"},
          QStringList{"key", "a", "b"}, QStringList{"key", "a", "--issued", Issued},
          QStringList{"verify", "a", "--expires-days", "1"}}) {
        TRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 64) << Arguments.join(' ').toStdString();
        // rfind from position 0 can only match at the start, so this checks that standard error
        // begins with the usage text.
        EXPECT_EQ(Run.Err.rfind("Usage: cvcatalog", 0), 0u);
    }
    // A plain http address is refused as a usage error.
    EXPECT_EQ(RunTool({"verify", "http://127.0.0.1/"}).ExitCode,
              64); // the installer asks https only
    // --help, unlike the error paths, prints usage on standard output and exits 0.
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
        // Splits at every '|'. The last field has no bar after it, so find gives npos and substr
        // takes the rest of the line; an empty last field still counts. Each line must give
        // exactly these eleven fields.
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
    // No line may follow the last product.
    EXPECT_FALSE(std::getline(Lines, Line)) << Line;
}

TEST_F(CvCatalogTool, UnreadableInputIsNoCatalog)
{
    // A file that cannot be read makes dump and pack alike exit 66.
    EXPECT_EQ(RunTool({"dump", PathOf("missing.dat")}).ExitCode, 66);
    EXPECT_EQ(RunTool({"pack", PathOf("missing.txt"), PathOf("out.dat")}).ExitCode, 66);
}

TEST_F(CvCatalogTool, PackSignsTheTextWhenAsked)
{
    // A pair made for this test alone; the plain tool fixture holds no keys.
    const TEd25519Keys Keys = MakeEd25519Keys();
    // The release and signature of an earlier catalog are replaced, not kept.
    Write("catalog.txt", SampleCatalog +
                             "[Release]\r\nissued=2020-01-01T00:00:00Z\r\n[Signature]\r\n"
                             "ed25519=old\r\n");
    Write("private.pem", Keys.PrivatePem);
    TRun Pack = RunTool({"pack", PathOf("catalog.txt"), PathOf("cvvers.dat"), "--sign",
                         PathOf("private.pem"), "--issued", Issued, "--expires-days", "30"});
    ASSERT_EQ(Pack.ExitCode, 0) << Pack.Err;

    // Ed25519 signs deterministically: the packed text is exactly the dated
    // text signed, so the times are among the signed bytes.
    const std::string Dated =
        SampleCatalog + "[Release]\r\n" + IssuedLine + "expires=2026-02-01T03:04:05Z\r\n";
    std::string Reason;
    // Comparing the decoded file with SignCatalogText's own output shows that pack signs exactly
    // the dated text.
    EXPECT_EQ(CatalogTextOf("cvvers.dat"), SignCatalogText(Dated, Keys.PrivatePem, Reason));
    // The same text also checks out under the public half of the pair.
    EXPECT_TRUE(CheckCatalogSignature(CatalogTextOf("cvvers.dat"), Keys.PublicPem).Valid);

    // Without --issued the catalog is issued when it is packed.
    const std::int64_t Before = SecondsNow();
    ASSERT_EQ(
        RunTool({"pack", PathOf("catalog.txt"), PathOf("now.dat"), "--expires-days", "1"}).ExitCode,
        0);
    const TCatalogRelease Release = ParseCatalogRelease(CatalogTextOf("now.dat"));
    ASSERT_TRUE(Release.Issued);
    EXPECT_GE(*Release.Issued, Before);
    EXPECT_LE(*Release.Issued, SecondsNow());
    // One day is 86400 seconds, so with --expires-days 1, Expires must be exactly Issued + 86400.
    EXPECT_EQ(Release.Expires, *Release.Issued + 86400);

    Write("public.pem", Keys.PublicPem);
    // A file holding only a public key cannot sign. pack exits 66 and writes no output file.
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
    Expected += "[Release]\r\n" + IssuedLine;
    // WithoutSignature drops the signature, so the rest can be compared byte for byte. The
    // signature itself is checked against the public key next.
    EXPECT_EQ(WithoutSignature(Text), Expected);
    EXPECT_TRUE(CheckCatalogSignature(Text, Keys.PublicPem).Valid);

    // dump sees the new versions together with the kept Extra and Rest of every slot.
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
    // The catalog line names the key file and the key's fingerprint as KeyFingerprint gives it.
    // The release times follow on their own lines; with no --expires-days, the expiry reads
    // "never".
    EXPECT_NE(Verify.Out.find(": decodes, signature \u2713 (key " +
                              PathOf("public.pem").toStdString() + ": ed25519 " +
                              *KeyFingerprint(Keys.PublicPem) +
                              ")\nissued: " + Issued.toStdString() + "\nexpires: never\n"),
              std::string::npos)
        << Verify.Out;
    const std::map<std::string, TRow> Rows = TableRows(Verify.Out);
    // Nine rows: the header and the eight files, since only lines of seven cells count.
    ASSERT_EQ(Rows.size(), 9u) << Verify.Out; // the header, seven setups, zenith.exe
    for (const TProductInfo& Row : ProductTable) {
        const std::vector<std::string> Cells = Rows.at(Row.SetupFile).Cells;
        // The cells are key, file, catalog version, file version, size in bytes, digest mark and
        // result. Here both versions agree, and the size is the published length.
        EXPECT_EQ(Cells, (std::vector<std::string>{
                             Row.Key, Row.SetupFile, VersionOf(Row.Slot, 100 + Row.Slot),
                             VersionOf(Row.Slot, 100 + Row.Slot),
                             std::to_string(Files[Row.SetupFile].size()), "\u2713", "ok"}));
    }
    // zenith.exe has no product, so its key and catalog version cells are "-". Its file version is
    // read from its own PE.
    EXPECT_EQ(
        Rows.at("zenith.exe").Cells,
        (std::vector<std::string>{"-", "zenith.exe", "-", "3.5.5.1",
                                  std::to_string(Files["zenith.exe"].size()), "\u2713", "ok"}));
    // Every row's result cell starts at the header's column, so the table is aligned in characters
    // even with the three-byte marks.
    for (const auto& [File, Row] : Rows)
        EXPECT_EQ(Row.ResultColumn, Rows.at("file").ResultColumn) << File;
    // Eight files: seven setups and zenith.exe.
    EXPECT_EQ(LastLineOf(Verify.Out), "all 8 files hold");
}

TEST_F(CvCatalogSite, VerifyMarksExactlyTheFilesThatDoNotHold)
{
    MakeCatalog(OutdatedTemplate());
    // Published after the catalog was made: a setup of another version, and
    // one of the same version with other bytes.
    Publish("qgen4_setup.exe", SetupOf(2, 999));
    // Same version with one extra byte, so only the digest differs.
    Publish("cvhchron_setup.exe", Files["cvhchron_setup.exe"] + "!");

    TRun Verify = VerifyFolder(PathOf("public.pem"));
    EXPECT_EQ(Verify.ExitCode, 1) << Verify.Out;
    const std::map<std::string, TRow> Rows = TableRows(Verify.Out);
    ASSERT_EQ(Rows.size(), 9u) << Verify.Out;
    const std::vector<std::string> Qgen = Rows.at("qgen4_setup.exe").Cells;
    // Cells 2 and 3 are the catalog's version and the file's own.
    EXPECT_EQ(Qgen[2], VersionOf(2, 102));
    EXPECT_EQ(Qgen[3], VersionOf(2, 999));
    EXPECT_EQ(Qgen[5], "\u2717"); // other bytes, too
    // Several reasons in one row are joined with "; ", the version first.
    EXPECT_EQ(Qgen[6], "version differs; digest differs");
    const std::vector<std::string> Chron = Rows.at("cvhchron_setup.exe").Cells;
    EXPECT_EQ(Chron[2], Chron[3]);
    EXPECT_EQ(Chron[5], "\u2717");
    EXPECT_EQ(Chron[6], "digest differs");
    for (const auto& [File, Row] : Rows) {
        // The header row, under "file", has no result to check.
        if (File != "qgen4_setup.exe" && File != "cvhchron_setup.exe" && File != "file") {
            EXPECT_EQ(Row.Cells[6], "ok") << File;
        }
    }
    EXPECT_EQ(LastLineOf(Verify.Out), "2 of 8 files fail");

    // A catalog without a digest for a file fails that file; gone files fail
    // with the reason.
    Write("plain.txt", "[Versions]\r\nnova=1," + VersionOf(0, 100) + "\r\n");
    // Packed without --sign, over the catalog made above.
    ASSERT_EQ(RunTool({"pack", PathOf("plain.txt"), PathOf("site/exes/cvvers.dat")}).ExitCode, 0);
    ASSERT_TRUE(QFile::remove(PathOf("site/exes/zenith.exe")));
    // Without --key the signature is not checked, but the files still are.
    TRun Plain = RunTool({"verify", PathOf("site")});
    EXPECT_EQ(Plain.ExitCode, 1);
    EXPECT_NE(Plain.Out.find(": decodes, signature not checked (no --key)"), std::string::npos);
    const std::map<std::string, TRow> PlainRows = TableRows(Plain.Out);
    ASSERT_EQ(PlainRows.size(), 9u) << Plain.Out;
    EXPECT_EQ(PlainRows.at("nova_setup.exe").Cells[6], "no digest in the catalog");
    // orbit has no line in this catalog, so it lacks a version as well as a digest.
    EXPECT_EQ(PlainRows.at("orbit_setup.exe").Cells[6],
              "no version in the catalog; no digest in the catalog");
    // A removed file is reported as missing, with its lacking digest after that.
    EXPECT_EQ(PlainRows.at("zenith.exe").Cells[6],
              "missing on the site: no such file; no digest in the catalog");
    // Every file fails, since none has a digest.
    EXPECT_EQ(LastLineOf(Plain.Out), "8 of 8 files fail");
}

TEST_F(CvCatalogSite, VerifyReportsASignatureOfAnotherKey)
{
    MakeCatalog(OutdatedTemplate());
    // A public key from a pair that signed nothing here.
    Write("stranger.pem", MakeEd25519Keys().PublicPem);

    TRun Verify = VerifyFolder(PathOf("stranger.pem"));
    // The files all hold, yet a signature that does not match makes the run fail.
    EXPECT_EQ(Verify.ExitCode, 1);
    EXPECT_NE(Verify.Out.find(": decodes, signature \u2717: the catalog's signature does not "
                              "match its text (key " +
                              PathOf("stranger.pem").toStdString() + ")"),
              std::string::npos)
        << Verify.Out;
    EXPECT_EQ(LastLineOf(Verify.Out), "all 8 files hold; the catalog's signature does not hold");

    // A key file that cannot be read exits 66.
    EXPECT_EQ(VerifyFolder(PathOf("missing.pem")).ExitCode, 66);
    // Given site/exes as the root, the tool looks for site/exes/exes/cvvers.dat and finds nothing.
    EXPECT_EQ(RunTool({"verify", PathOf("site/exes")}).ExitCode, 66); // no exes/cvvers.dat
}

TEST_F(CvCatalogSite, VerifyFetchesAnAddressAsTheInstallerDoes)
{
    MakeCatalog(OutdatedTemplate());
    // TestSite serves the files with a certificate from its own CA, which the tool is told to
    // trust through --ca.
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
    // The output begins with the catalog's full address, query included.
    EXPECT_EQ(Verify.Out.rfind("catalog " + Site.Url("exes/cvvers.dat?webinstall") +
                                   ": decodes, signature \u2713",
                               0),
              0u)
        << Verify.Out;
    EXPECT_EQ(LastLineOf(Verify.Out), "all 8 files hold");
    bool AskedAsTheInstaller = false;
    // The catalog must have been requested with the "?webinstall" query the installer uses; any
    // one such request sets the flag.
    for (const TestRequest& Request : Site.Requests())
        AskedAsTheInstaller |= Request.Target == "/exes/cvvers.dat?webinstall";
    EXPECT_TRUE(AskedAsTheInstaller);

    // Without a length the installer cannot take the file, whatever its bytes.
    Site.Serve("/exes/rfsetup.exe", TestReply::Ok(Files["rfsetup.exe"]).Chunked());
    // Replaces the earlier reply for this path with a 404.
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
    // Only the unsized setup and the 404 fail.
    EXPECT_EQ(LastLineOf(Unsized.Out), "2 of 8 files fail");
}

TEST_F(CvCatalogSite, MakeWritesNothingWhenASetupCannotGiveItsVersion)
{
    // Only orbit's setup changes between cases; every other file stays as SetUp wrote it.
    Write("template.txt", OutdatedTemplate());
    ASSERT_TRUE(QDir(Dir.path()).mkpath("out"));
    const std::string Orbit = ExesFolder() + "/orbit_setup.exe";
    struct TCase {
        const char* Name;
        std::optional<std::string> Bytes;
        int ExitCode;
        const char* Says;
    };
    // A missing setup exits 66, and one that exists but yields no usable version exits 65. A
    // version whose four parts are each 10000 is refused as longer than the installer reads.
    const TCase Cases[] = {
        {"missing", std::nullopt, 66, "is missing or cannot be read"},
        {"no version resource", BuildPeWithoutResources(), 65, "has no version resource"},
        {"no PE file", std::string("MZ, but no more"), 65, "has no version resource"},
        {"version too long", BuildPeWithVersion(10000, 10000, 10000, 10000), 65,
         "has version 10000.10000.10000.10000, longer than the installer reads"},
    };
    for (const TCase& Case : Cases) {
        // Removes the setup left by the previous case; for "missing" nothing is written back.
        QFile::remove(QString::fromStdString(Orbit));
        if (Case.Bytes)
            WriteBytesToFile(Orbit, *Case.Bytes);
        // Run without --sign, so the failure can only come from reading the setup.
        TRun Make = RunTool({"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                             PathOf("out/cvvers.dat")});
        EXPECT_EQ(Make.ExitCode, Case.ExitCode) << Case.Name;
        // Each message names the setup by its full path, with the product key in parentheses.
        EXPECT_NE(Make.Err.find(Orbit + " (the setup file of orbit) " + Case.Says),
                  std::string::npos)
            << Case.Name << ": " << Make.Err;
        // The out folder must stay empty, hidden files included, so no partial or temporary file
        // may be left behind.
        EXPECT_TRUE(
            QDir(PathOf("out")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << Case.Name;
    }
}

TEST_F(CvCatalogSite, MakeWarnsOfAProductTheTemplateLacks)
{
    std::string Template = OutdatedTemplate();
    const std::size_t Qgen = Template.find("qgen=");
    // Erases from "qgen=" through the line's '\n', so the whole line goes, CRLF and all.
    Template.erase(Qgen, Template.find('\n', Qgen) + 1 - Qgen);
    Write("template.txt", Template);

    TRun Make = RunTool({"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                         PathOf("cvvers.dat")});
    // A missing product line is only a warning; make still succeeds.
    EXPECT_EQ(Make.ExitCode, 0) << Make.Err;
    EXPECT_NE(
        Make.Err.find("warning: " + PathOf("template.txt").toStdString() + " has no line for qgen"),
        std::string::npos)
        << Make.Err;
    // The setup of a product without a line is still listed.
    const TCatalogDigests Digests = ParseCatalogDigests(CatalogTextOf("cvvers.dat"));
    // qgen's setup still gets its digest from the folder.
    EXPECT_EQ(FindCatalogDigest(Digests, "qgen4_setup.exe"), Sha256Of(Files["qgen4_setup.exe"]));
    // Eight digests: seven setups and zenith.exe.
    EXPECT_EQ(Digests.size(), 8u);
}

// A file the catalog would list no digest for is one the installer could not
// check: make stops, names every such file, and leaves the catalog file as it
// was, there or not.
TEST_F(CvCatalogSite, MakeWritesNothingWhenAFileIsMissing)
{
    Write("template.txt", OutdatedTemplate());
    Write("private.pem", Keys.PrivatePem);
    struct TCase {
        const char* Name;
        std::vector<std::string> Missing;
    };
    const TCase Cases[] = {
        {"zenith.exe", {"zenith.exe"}},
        {"a setup", {"rfsetup.exe"}},
        {"a setup and zenith.exe", {"orbit_setup.exe", "zenith.exe"}},
    };
    // Each case runs once with no output file and once over an earlier one, which must then be
    // left untouched.
    for (const bool Existing : {false, true}) {
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + (Existing ? ", over an earlier catalog" : ""));
            QFile::remove(PathOf("cvvers.dat"));
            if (Existing)
                Write("cvvers.dat", "earlier catalog");
            // Only this case's files are removed, and each is published again at the end of the
            // case.
            for (const std::string& File : Case.Missing)
                ASSERT_TRUE(QFile::remove(QString::fromStdString(ExesFolder() + "/" + File)));

            TRun Make =
                RunTool({"make", PathOf("template.txt"), QString::fromStdString(ExesFolder()),
                         PathOf("cvvers.dat"), "--sign", PathOf("private.pem")});
            // Missing inputs exit 66, as unreadable input does elsewhere.
            EXPECT_EQ(Make.ExitCode, 66) << Make.Err;
            std::string Names;
            // Each missing file is named by its full path. The closing line lists the bare names
            // joined by ", " in the case's order, such as "orbit_setup.exe, zenith.exe".
            for (const std::string& File : Case.Missing) {
                EXPECT_NE(Make.Err.find(ExesFolder() + "/" + File + " ("), std::string::npos)
                    << Make.Err;
                Names += (Names.empty() ? "" : ", ") + File;
            }
            EXPECT_NE(Make.Err.find("nothing written; missing from the folder: " + Names),
                      std::string::npos)
                << Make.Err;
            EXPECT_EQ(Make.Out, "");
            if (Existing)
                EXPECT_EQ(Read("cvvers.dat"), "earlier catalog");
            else
                EXPECT_FALSE(QFile::exists(PathOf("cvvers.dat")));

            // Files still holds the bytes, so this restores the folder for the next case.
            for (const std::string& File : Case.Missing)
                Publish(File, Files[File]);
        }
    }
}

// A time that is not exactly the catalog's form, or a number of days that is
// not a whole number of at least 1, is a usage error before anything is read:
// no catalog file appears, and an earlier one stays as it was.
TEST_F(CvCatalogSite, BadReleaseTimesWriteNothing)
{
    Write("template.txt", OutdatedTemplate());
    Write("catalog.txt", SampleCatalog);
    // Times that fail: a day the month lacks, second 60, no trailing Z, lower-case T and Z, a date
    // alone, a word, and empty. Day counts that fail: zero, negative, a fraction, a unit suffix,
    // empty, and a number too large.
    const QStringList Bad[] = {
        {"--issued", "2026-02-30T00:00:00Z"},
        {"--issued", "2026-12-13T10:00:60Z"},
        {"--issued", "2026-12-13T10:00:00"},
        {"--issued", "2026-12-13t10:00:00z"},
        {"--issued", "2026-12-13"},
        {"--issued", "now"},
        {"--issued", ""},
        {"--expires-days", "0"},
        {"--expires-days", "-3"},
        {"--expires-days", "1.5"},
        {"--expires-days", "30d"},
        {"--expires-days", ""},
        {"--expires-days", "99999999999"},
    };
    for (const QStringList& Release : Bad) {
        for (const bool Existing : {false, true}) {
            SCOPED_TRACE(Release.join(' ').toStdString() + (Existing ? ", over an earlier" : ""));
            QFile::remove(PathOf("out.dat"));
            if (Existing)
                Write("out.dat", "earlier catalog");
            // Both pack and make get the same bad option, and both must stop with usage.
            const TRun Runs[] = {
                RunTool(QStringList{"pack", PathOf("catalog.txt"), PathOf("out.dat")} + Release),
                RunTool(QStringList{"make", PathOf("template.txt"),
                                    QString::fromStdString(ExesFolder()), PathOf("out.dat")} +
                        Release),
            };
            for (const TRun& Run : Runs) {
                EXPECT_EQ(Run.ExitCode, 64);
                EXPECT_EQ(Run.Err.rfind("Usage: cvcatalog", 0), 0u);
                // The error names the refused option, after "cvcatalog: ".
                EXPECT_NE(Run.Err.find("cvcatalog: " + Release[0].toStdString()), std::string::npos)
                    << Run.Err;
            }
            if (Existing)
                EXPECT_EQ(Read("out.dat"), "earlier catalog");
            else
                EXPECT_FALSE(QFile::exists(PathOf("out.dat")));
        }
    }
}

// The times a made catalog carries are in its signed text, and verify shows
// them; with a key it holds the catalog to them as a build with keys would.
TEST_F(CvCatalogSite, VerifyShowsTheReleaseTimesAndHoldsTheCatalogToThem)
{
    // Before and After bound the issue time make picks, since this call gives no --issued.
    const std::int64_t Before = SecondsNow();
    // Passing only --expires-days replaces the default --issued argument, so make dates the
    // catalog at the time it runs.
    MakeCatalog(OutdatedTemplate(), {"--expires-days", "30"});
    const std::int64_t After = SecondsNow();
    const std::string Text = CatalogTextOf("site/exes/cvvers.dat");
    EXPECT_TRUE(CheckCatalogSignature(Text, Keys.PublicPem).Valid);
    const TCatalogRelease Release = ParseCatalogRelease(WithoutSignature(Text));
    ASSERT_TRUE(Release.Issued);
    EXPECT_GE(*Release.Issued, Before);
    EXPECT_LE(*Release.Issued, After);
    // 30 days of 86400 seconds each after the issue.
    EXPECT_EQ(Release.Expires, *Release.Issued + 30 * 86400);

    TRun Current = VerifyFolder(PathOf("public.pem"));
    EXPECT_EQ(Current.ExitCode, 0) << Current.Out;
    // verify prints both times in the form FormatUtcTime gives.
    EXPECT_NE(Current.Out.find("\nissued: " + FormatUtcTime(*Release.Issued) +
                               "\nexpires: " + FormatUtcTime(*Release.Expires) + "\n"),
              std::string::npos)
        << Current.Out;

    // Signed catalogs with times a build with keys refuses; without --key
    // the times are only shown.
    std::string Reason;
    // The text without its signature, so each case can alter it and then sign it anew.
    const std::string Unsigned = WithoutSignature(Text);
    struct TCase {
        const char* Name;
        std::string Text;
        const char* Header;
        const char* Summary;
    };
    // Both cases are signed with the fixture's key, so the signature holds and only the times can
    // fail. WithRelease sets an issue time and an expiry that have both passed. Cutting at
    // "[Release]" drops that section and everything after it.
    const TCase Cases[] = {
        {"expired",
         WithRelease(Unsigned, *ParseUtcTime("2020-01-01T00:00:00Z"),
                     *ParseUtcTime("2020-01-31T00:00:00Z")),
         "issued: 2020-01-01T00:00:00Z\nexpires: 2020-01-31T00:00:00Z (expired)\n",
         "all 8 files hold; the catalog has expired"},
        {"not dated", Unsigned.substr(0, Unsigned.find("[Release]")),
         "issued: none (a build with keys refuses it)\nexpires: never\n",
         "all 8 files hold; the catalog says not when it was issued"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Replaces the site's catalog with the re-signed text before each verify.
        WriteBytesToFile(ExesFolder() + "/cvvers.dat",
                         CatalogFileOf(*SignCatalogText(Case.Text, Keys.PrivatePem, Reason)));
        TRun Verify = VerifyFolder(PathOf("public.pem"));
        EXPECT_EQ(Verify.ExitCode, 1);
        EXPECT_NE(Verify.Out.find(Case.Header), std::string::npos) << Verify.Out;
        EXPECT_EQ(LastLineOf(Verify.Out), Case.Summary);
        // Without --key the times are only shown, so the same catalog passes.
        TRun Unkeyed = RunTool({"verify", PathOf("site")});
        EXPECT_EQ(Unkeyed.ExitCode, 0) << Unkeyed.Out;
    }
}

// A catalog that lists no digest for one file the installer fetches fails
// that file's row, and only that one, though its signature holds.
TEST_F(CvCatalogSite, VerifyFailsAFileWithoutADigest)
{
    MakeCatalog(OutdatedTemplate());
    const std::string Text = WithoutSignature(CatalogTextOf("site/exes/cvvers.dat"));
    Write("private.pem", Keys.PrivatePem);
    // Each name is taken out of the made catalog's [SHA256] section in turn: first a setup, then
    // the file with no product.
    for (const std::string File : {"orbit_setup.exe", "zenith.exe"}) {
        SCOPED_TRACE(File);
        std::string Lacking = Text;
        // Searching with "\n" before the name finds the line that starts with it; the + 1 moves
        // past that newline to the line's first character.
        const std::size_t Line = Lacking.find("\n" + File + "=") + 1;
        // Erases through the line's '\n', so the lines before and after keep their CRLFs.
        Lacking.erase(Line, Lacking.find('\n', Line) + 1 - Line);
        Write("lacking.txt", Lacking);
        // Signed again, so the signature holds over the shortened text.
        ASSERT_EQ(RunTool({"pack", PathOf("lacking.txt"), PathOf("site/exes/cvvers.dat"), "--sign",
                           PathOf("private.pem")})
                      .ExitCode,
                  0);

        TRun Verify = VerifyFolder(PathOf("public.pem"));
        EXPECT_EQ(Verify.ExitCode, 1) << Verify.Out;
        // The signature holds, yet the file without a digest still fails.
        EXPECT_NE(Verify.Out.find(": decodes, signature \u2713"), std::string::npos) << Verify.Out;
        const std::map<std::string, TRow> Rows = TableRows(Verify.Out);
        ASSERT_EQ(Rows.size(), 9u) << Verify.Out;
        for (const auto& [Name, Row] : Rows) {
            if (Name == File) {
                EXPECT_EQ(Row.Cells[5], "\u2717");
                EXPECT_EQ(Row.Cells[6], "no digest in the catalog");
            } else if (Name != "file") {
                EXPECT_EQ(Row.Cells[6], "ok") << Name;
            }
        }
        EXPECT_EQ(LastLineOf(Verify.Out), "1 of 8 files fail");
    }
}

// A key file may hold the current key and the next: the signature holds when
// either made it, and verify names the one that did by its fingerprint, as
// key prints it.
TEST_F(CvCatalogSite, VerifyTakesAKeyFileOfSeveralKeys)
{
    MakeCatalog(OutdatedTemplate());
    const TEd25519Keys Other = MakeEd25519Keys();
    // Other's key comes first and the signing key second, so verify must name key 2 of 2.
    Write("both.pem", Other.PublicPem + Keys.PublicPem);
    // Neither key signed the catalog, and the blank line between the blocks still leaves both keys
    // counted.
    Write("others.pem", FixedPublicPem + "\n" + Other.PublicPem);

    TRun Both = VerifyFolder(PathOf("both.pem"));
    EXPECT_EQ(Both.ExitCode, 0) << Both.Out << Both.Err;
    EXPECT_NE(Both.Out.find(": decodes, signature \u2713 (key 2 of 2 in " +
                            PathOf("both.pem").toStdString() + ": ed25519 " +
                            *KeyFingerprint(Keys.PublicPem) + ")\n"),
              std::string::npos)
        << Both.Out;
    EXPECT_EQ(LastLineOf(Both.Out), "all 8 files hold");

    TRun Others = VerifyFolder(PathOf("others.pem"));
    EXPECT_EQ(Others.ExitCode, 1);
    // With several keys, the message says that none matched and how many were tried.
    EXPECT_NE(Others.Out.find(": decodes, signature \u2717: the catalog's signature does not "
                              "match its text under any of the 2 catalog keys (2 keys in " +
                              PathOf("others.pem").toStdString() + ")"),
              std::string::npos)
        << Others.Out;

    // What key prints for the same files: one line per key, in file order.
    TRun Key = RunTool({"key", PathOf("both.pem")});
    EXPECT_EQ(Key.ExitCode, 0) << Key.Err;
    EXPECT_EQ(Key.Out, "ed25519 " + *KeyFingerprint(Other.PublicPem) + "\ned25519 " +
                           *KeyFingerprint(Keys.PublicPem) + "\n");
    Key = RunTool({"key", PathOf("others.pem")});
    // FixedFingerprint was taken with the openssl command, so this ties the tool's fingerprint to
    // a reckoning made outside the tool.
    EXPECT_EQ(Key.Out, "ed25519 " + FixedFingerprint + "\ned25519 " +
                           *KeyFingerprint(Other.PublicPem) + "\n");
}

TEST_F(CvCatalogTool, KeyPrintsNothingForAFileWithoutAPublicKey)
{
    const TEd25519Keys Keys = MakeEd25519Keys();
    Write("private.pem", Keys.PrivatePem);
    Write("x25519.pem", X25519PublicPem);
    Write("text.txt", SampleCatalog);
    Write("mixed.pem", Keys.PrivatePem + FixedPublicPem);
    // A private key alone, an X25519 public key and plain text each hold no Ed25519 public key.
    // Each gives exit 1 and nothing on standard output.
    for (const char* File : {"private.pem", "x25519.pem", "text.txt"}) {
        TRun Key = RunTool({"key", PathOf(File)});
        EXPECT_EQ(Key.ExitCode, 1) << File;
        EXPECT_EQ(Key.Out, "") << File;
        EXPECT_NE(Key.Err.find("holds no Ed25519 public key"), std::string::npos) << Key.Err;
    }
    // A block that is no public key is passed over, with a warning.
    TRun Mixed = RunTool({"key", PathOf("mixed.pem")});
    EXPECT_EQ(Mixed.ExitCode, 0);
    EXPECT_EQ(Mixed.Out, "ed25519 " + FixedFingerprint + "\n");
    // Blocks are counted from 1, so the private key ahead of the public one is block 1. The public
    // key is still printed, and the run exits 0.
    EXPECT_NE(Mixed.Err.find("PEM block 1 is no Ed25519 public key"), std::string::npos)
        << Mixed.Err;
    // A key file that cannot be read exits 66.
    EXPECT_EQ(RunTool({"key", PathOf("missing.pem")}).ExitCode, 66);
}

} // namespace
