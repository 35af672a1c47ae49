// The install command of the product buttons against the loopback site and a
// fake prefix. Setup files are Windows-looking programs ("MZ" and a shell
// script, played by the stand-in wine) that leave a tag in a mark file (and may
// do more, such as create an installation); the replacement zenith.exe is a PE
// file with a version resource; boxes are answered through the test seam.
#include "AppFixture.h"
#include "app/fmMain.h"
#include "catalog/CatalogTrust.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/ShownProgressForm.h"
#include "fixtures/Unwritable.h"
#include "fixtures/WriteFault.h"
#include "platform/Platform.h"
#include "resources/ZipBuilder.h"
#include "widgets/AdvToolButton.h"
#include "widgets/fmProgress.h"

#include <QBuffer>
#include <QLabel>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using TFiles = std::map<std::string, std::string>; // name -> content

const char ChronicleText[] =
    "Corvantis Chronicle Manager should ONLY be \r\ninstalled if you DO NOT OWN Nova "
    "\r\nAnalyzer. If you install both, the last one \r\ninstalled will be designated as the "
    "owner \r\nof our Corvantis Chronicle Files.\r\n\r\nClick YES to install anyway, or "
    "CANCEL.\r\n";
const char MenuText[] =
    "Corvantis Flash drive installation was not \r\nfound. This option can only update the "
    "\r\nCorvantis Menu. It cannot perform a new \r\ninstall.\r\n\r\nIf you own a Corvantis "
    "Flash drive, please\r\ninsert it in a USB port then try this option \r\nagain.";

const char ZenithInMq[] = "c:\\mq\\zenith.exe";
const char ZenithInCorvantis[] = "c:\\corvantis\\mq\\zenith.exe";

std::string ReadHost(const fs::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// The tip pages the archive is packed from.
TFiles TipPages()
{
    TFiles Pages;
    for (const auto& Entry : fs::directory_iterator(CV_TEST_SOURCE_DIR "/resources/tips"))
        if (Entry.path().extension() == ".htm")
            Pages[Entry.path().filename().string()] = ReadHost(Entry.path());
    return Pages;
}

// "" when both hold the same names with the same contents, else what differs
// (names only: the pages are long).
std::string Differences(const TFiles& Actual, const TFiles& Expected)
{
    std::string Report;
    for (const auto& [Name, Content] : Actual) {
        const auto It = Expected.find(Name);
        if (It == Expected.end())
            Report += " extra " + Name + ";";
        else if (It->second != Content)
            Report += " changed " + Name + ";";
    }
    for (const auto& Entry : Expected)
        if (!Actual.count(Entry.first))
            Report += " missing " + Entry.first + ";";
    return Report;
}

// Runs Act once, at the first message pump while the progress window shows
// Title (the setup's display name, or "zenith.exe" for the replacement).
class TOnTransfer {
public:
    TOnTransfer(const QString& Title, std::function<void(TProgressForm&)> Act)
    {
        QObject::connect(&Timer, &QTimer::timeout, [this, Title, Act] {
            TProgressForm* Form = ShownProgressForm();
            if (Ran || Form == nullptr || Form->lbDownloading->text() != Title)
                return;
            Ran = true;
            Timer.stop();
            Act(*Form);
        });
        Timer.start(0);
    }
    bool Ran = false;

private:
    QTimer Timer;
};

class InstallTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        Answerer.emplace([this](const TBoxRequest& Request) {
            Boxes.push_back(Request);
            return Answer ? Answer(Request) : mrOk;
        });
        Prefix.AddDrive('c', "hd");
        Mark = Prefix.Root() + "/marks.txt";
        ServeCatalog({});
    }

    void TearDown() override
    {
        Form.reset();
        AppTest::TearDown();
        EXPECT_EQ(ShownProgressForm(), nullptr);
    }

    // The window, made after the test has laid out the prefix and the site.
    TcvswMainForm& Open()
    {
        TInstallerSettings WithElevation = Settings();
        WithElevation.ElevationGranted = ElevationGranted;
        Form = std::make_unique<TcvswMainForm>(nullptr, WithElevation);
        return *Form;
    }

    void Click(int Slot) { Form->InstallButtons[static_cast<std::size_t>(Slot)]->Click(); }

    // A native shell script that appends Tag to the mark file, then runs Extra.
    std::string Script(const std::string& Tag, const std::string& Extra = "") const
    {
        return "#!/bin/sh\necho " + Tag + " >> '" + Mark + "'\n" + Extra + "exit 0\n";
    }

    // A stand-in setup: the script above as a Windows-looking program.
    std::string Setup(const std::string& Tag, const std::string& Extra = "") const
    {
        return TStandInWine::Program(Script(Tag, Extra));
    }

    void ServeSetup(int Slot, const std::string& Content)
    {
        Site.Serve(std::string("/exes/") + ProductTable[static_cast<std::size_t>(Slot)].SetupFile,
                   TestReply::Ok(Content));
    }

    void ServeFix(const std::string& Image)
    {
        Site.Serve("/exes/zenith.exe", TestReply::Ok(Image));
    }

    std::string Marks() const { return ReadHost(Mark); }

    int Asked(const std::string& Target) const
    {
        int Count = 0;
        for (const TestRequest& R : Site.Requests())
            Count += R.Target == Target;
        return Count;
    }

    std::vector<QString> Texts(TBoxKind Kind) const
    {
        std::vector<QString> Result;
        for (const TBoxRequest& Box : Boxes)
            if (Box.Kind == Kind)
                Result.push_back(Box.Text);
        return Result;
    }

    // Everything in a folder of the prefix, sub-folders marked with a "/".
    TFiles Folder(const std::string& WindowsFolder) const
    {
        TFiles Files;
        std::error_code Error;
        for (const auto& Entry : fs::directory_iterator(Prefix.HostFile(WindowsFolder), Error))
            Files[Entry.path().filename().string() + (Entry.is_directory() ? "/" : "")] =
                Entry.is_directory() ? "" : ReadHost(Entry.path());
        return Files;
    }

    // Every path under the prefix, relative to it.
    std::set<std::string> Tree() const
    {
        std::set<std::string> Paths;
        for (const auto& Entry : fs::recursive_directory_iterator(Prefix.Root()))
            Paths.insert(fs::relative(Entry.path(), Prefix.Root()).string());
        return Paths;
    }

    std::unique_ptr<TcvswMainForm> Form;
    // Whether a start with administrator rights is granted (nothing: always).
    std::function<bool()> ElevationGranted;
    std::function<int(const TBoxRequest&)> Answer;
    std::string Mark;
    const std::string OldZenith = BuildPeWithVersion(3, 55, 20, 0);
    const std::string FixedZenith = BuildPeWithVersion(3, 55, 21, 7);
};

TEST_F(InstallTest, ChronicleManagerAsksFirst)
{
    ServeSetup(5, Setup("chronicle"));
    Open();
    for (int Reply : {mrCancel, mrYes}) {
        SCOPED_TRACE(Reply);
        Boxes.clear();
        Answer = [Reply](const TBoxRequest&) { return Reply; };
        Click(5);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Kind, TBoxKind::TaskWarning);
        EXPECT_EQ(Boxes[0].Buttons, bbYesCancel);
        EXPECT_EQ(Boxes[0].Text, QString::fromLatin1(ChronicleText));
        const bool Installed = Reply == mrYes;
        EXPECT_EQ(Asked("/exes/cvhchron_setup.exe") > 0, Installed);
        EXPECT_EQ(Marks(), Installed ? "chronicle\n" : "");
    }
}

TEST_F(InstallTest, MenuUpdateOnlyWhereAMenuIsInstalled)
{
    ServeSetup(6, Setup("menu"));
    Prefix.AddDrive('e', "floppy");
    Prefix.WriteFile("e:\\mq\\mqmenu.exe", "not at the root"); // the wrong place on a flash drive
    Prefix.WriteFile("c:\\mqmenu.exe", "not in corvantis");    // the wrong place on a disk
    Open();

    // The warning comes every time, and nothing is fetched.
    Click(6);
    Click(6);
    ASSERT_EQ(Boxes.size(), 2u);
    for (const TBoxRequest& Box : Boxes) {
        EXPECT_EQ(Box.Kind, TBoxKind::TaskWarning);
        EXPECT_EQ(Box.Buttons, bbOk);
        EXPECT_EQ(Box.Text, QString::fromLatin1(MenuText));
    }
    EXPECT_EQ(Asked("/exes/mqmupg.exe"), 0);

    // The flash drive is inserted with the menu at its root.
    Prefix.WriteFile("e:\\mqmenu.exe", "menu");
    Boxes.clear();
    Click(6);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Marks(), "menu\n");
}

// The drive list is read at every install: a flash drive inserted after the
// window came up is found.
TEST_F(InstallTest, FlashDriveInsertedAfterStartIsFound)
{
    ServeSetup(6, Setup("menu"));
    Open();
    Click(6);
    EXPECT_EQ(Texts(TBoxKind::TaskWarning), std::vector<QString>{QString::fromLatin1(MenuText)});

    Prefix.AddDrive('e', "floppy");
    Prefix.WriteFile("e:\\mqmenu.exe", "menu");
    Boxes.clear();
    Click(6);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Marks(), "menu\n");
}

TEST_F(InstallTest, MenuScanKeepsTheFirstOfEachKind)
{
    const std::string Menu = "menu";
    Prefix.WriteFile("c:\\Corvantis\\MQMENU.EXE", Menu);
    Prefix.AddDrive('d', "network");
    Prefix.WriteFile("d:\\corvantis\\mqmenu.exe", Menu);
    Prefix.AddDrive('e', "floppy"); // no menu
    Prefix.AddDrive('f', "floppy");
    Prefix.WriteFile("f:\\mqmenu.exe", Menu);
    Prefix.AddDrive('g', "floppy");
    Prefix.WriteFile("g:\\mqmenu.exe", Menu);
    Prefix.AddDrive('h', "cdrom");
    Prefix.WriteFile("h:\\mqmenu.exe", Menu);
    Prefix.WriteFile("h:\\corvantis\\mqmenu.exe", Menu);
    TcvswMainForm& Window = Open();
    auto Scan = [] {
        return FindMenuInstallations(DriveRootsOf(ReadLogicalDrives()), "mqmenu.exe");
    };

    EXPECT_TRUE(Window.FindMenuInstallation());
    EXPECT_EQ(Scan().Flash, "f:\\mq\\");
    EXPECT_EQ(Scan().Disk, "c:\\corvantis\\mq\\");

    Prefix.RemoveDrive('c');
    Prefix.RemoveDrive('d');
    Prefix.RemoveDrive('f');
    Prefix.RemoveDrive('g');
    EXPECT_FALSE(Window.FindMenuInstallation());
    EXPECT_EQ(Scan().Flash, "");
    EXPECT_EQ(Scan().Disk, "");
}

TEST_F(InstallTest, ZenithRefillsTipsAndFixesEveryInstallation)
{
    Prefix.WriteFile(ZenithInCorvantis, OldZenith);
    Prefix.WriteFile("c:\\corvantis\\mq\\tips\\stale.htm", "old page");
    Prefix.WriteFile("c:\\corvantis\\mq\\tips\\old\\deep.htm", "old page");
    Prefix.WriteFile(ZenithInMq, OldZenith); // and no tips folder yet
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    Open();

    Click(4);

    const TFiles Pages = TipPages();
    ASSERT_EQ(Pages.size(), 14u);
    EXPECT_EQ(Differences(Folder("c:\\corvantis\\mq\\tips\\"), Pages), "");
    EXPECT_EQ(Differences(Folder("c:\\mq\\tips\\"), Pages), "");
    EXPECT_EQ(Marks(), "zenith\n");
    EXPECT_EQ(Wine->Calls(), "[" + Prefix.Root() +
                                 "/drive_c/users/Public/Documents/corvantis/downloads/"
                                 "zenith355.exe]\n")
        << "the setup is started through wine";
    EXPECT_TRUE(Prefix.ReadFile(ZenithInCorvantis) == FixedZenith);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == FixedZenith);
    EXPECT_EQ(Form->FZenithPaths, "c:\\corvantis\\mq\\zenith.exe;c:\\mq\\zenith.exe;");
    EXPECT_EQ(Form->lbZenithVer->text(), "3.55.21.7");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::TaskInfo);
    EXPECT_EQ(Boxes[0].Text,
              "Zenith fix was applied to the Zenith Classic updating it to 3.55.21.7.");
}

// A tips folder that is a link is skipped and reported: nothing is deleted or
// written where it leads; the other installation is served as usual.
TEST_F(InstallTest, LinkedTipsFolderIsLeftAlone)
{
    Prefix.WriteFile(ZenithInCorvantis, OldZenith);
    Prefix.WriteFile(ZenithInMq, OldZenith);
    Prefix.WriteFile("c:\\elsewhere\\notes.txt", "mine");
    Prefix.WriteFile("c:\\elsewhere\\sub\\deep.txt", "mine too");
    fs::create_directory_symlink(Prefix.HostFile("c:\\elsewhere"),
                                 Prefix.HostFile("c:\\corvantis\\mq\\tips"));
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    Open();

    Click(4);

    EXPECT_EQ(Folder("c:\\elsewhere\\"), (TFiles{{"notes.txt", "mine"}, {"sub/", ""}}));
    EXPECT_EQ(Prefix.ReadFile("c:\\elsewhere\\sub\\deep.txt"), "mine too");
    EXPECT_EQ(Differences(Folder("c:\\mq\\tips\\"), TipPages()), "");
    EXPECT_EQ(
        Texts(TBoxKind::Plain),
        std::vector<QString>{
            "Unable to re-install tips - the tips folder is a link: c:\\corvantis\\mq\\tips\\"});
    EXPECT_EQ(Marks(), "zenith\n");
}

// Old files that cannot all be deleted stop the tips step for that folder:
// no page is written among them, the box says why, and the other
// installation, the setup and the fix go on as usual.
TEST_F(InstallTest, TipsFolderThatCannotBeEmptiedGetsNoPages)
{
    Prefix.WriteFile(ZenithInCorvantis, OldZenith);
    Prefix.WriteFile(ZenithInMq, OldZenith);
    Prefix.WriteFile("c:\\corvantis\\mq\\tips\\stale.htm", "old page");
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    TUnwritable Locked(Prefix.HostFile("c:\\corvantis\\mq\\tips\\stale.htm"));
    if (!Locked.Made())
        GTEST_SKIP() << "this file system cannot refuse writes here";
    Open();

    Click(4);

    EXPECT_EQ(Folder("c:\\corvantis\\mq\\tips\\"), (TFiles{{"stale.htm", "old page"}}));
    EXPECT_EQ(Differences(Folder("c:\\mq\\tips\\"), TipPages()), "");
    EXPECT_EQ(Texts(TBoxKind::Plain),
              std::vector<QString>{"Unable to re-install tips - the old files in "
                                   "c:\\corvantis\\mq\\tips\\ could not all be deleted, so no "
                                   "tip page was written there."});
    EXPECT_EQ(Marks(), "zenith\n");
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == FixedZenith);
}

TEST_F(InstallTest, ZenithInstalledBySetupGetsTheFixButNoTips)
{
    const std::string Staged = Prefix.Root() + "/staged.exe";
    WriteBytesToFile(Staged, OldZenith);
    const std::string DriveC = Prefix.DriveFolder('c');
    ServeSetup(4, Setup("zenith", "mkdir -p '" + DriveC + "/mq' && cp '" + Staged + "' '" + DriveC +
                                      "/mq/zenith.exe'\n"));
    ServeFix(FixedZenith);
    Open();
    ASSERT_EQ(Form->FZenithPaths, "");

    Click(4);

    EXPECT_EQ(Marks(), "zenith\n");
    EXPECT_EQ(Form->FZenithPaths, "c:\\mq\\zenith.exe;");
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == FixedZenith);
    EXPECT_EQ(Folder("c:\\mq\\"), (TFiles{{"zenith.exe", FixedZenith}}));
    EXPECT_EQ(Texts(TBoxKind::TaskInfo),
              std::vector<QString>{
                  "Zenith fix was applied to the Zenith Classic updating it to 3.55.21.7."});
}

TEST_F(InstallTest, CancelledSetupTransferStillFixes)
{
    Prefix.WriteFile(ZenithInMq, OldZenith);
    ServeSetup(4, Setup("zenith") + std::string(1 << 20, '#'));
    ServeFix(FixedZenith);
    Open();
    TOnTransfer Cancel("Zenith Classic",
                       [](TProgressForm& Window) { Window.btnCancelClick(nullptr); });

    Click(4);

    EXPECT_TRUE(Cancel.Ran);
    EXPECT_EQ(Marks(), "");
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == FixedZenith);
    EXPECT_EQ(Texts(TBoxKind::TaskInfo),
              std::vector<QString>{
                  "Zenith fix was applied to the Zenith Classic updating it to 3.55.21.7."});
}

// A replacement that does not arrive (missing, or empty, which would delete
// the program files if written), or whose bytes are not the ones the catalog
// lists, changes no program file and reports no fix.
TEST_F(InstallTest, ReplacementThatDoesNotArriveChangesNothing)
{
    const std::string NewZenith = BuildPeWithVersion(3, 55, 21, 7);
    const QString NotFound = "File not found on site - probably blocked by anti-virus.";
    struct TCase {
        const char* Name;
        std::optional<std::string> Served;
        std::string Digests; // the catalog's digest section
        std::vector<QString> Said;
    };
    const std::vector<TCase> Cases = {
        {"missing file", std::nullopt, "", {NotFound}},
        {"empty file", "", "", {NotFound}},
        {"not the catalog's file",
         NewZenith,
         "[SHA256]\r\nZenith.exe=" + HexOf(Sha256Of(NewZenith + "x")) + "\r\n",
         {"The downloaded zenith.exe does not match the catalog's checksum; no program file was "
          "changed."}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFakePrefix CasePrefix;
        CasePrefix.AddDrive('c', "hd");
        Mark = CasePrefix.Root() + "/marks.txt";
        CasePrefix.WriteFile(ZenithInMq, OldZenith);
        ServeCatalog({}, Case.Digests);
        ServeSetup(4, Setup("zenith"));
        if (Case.Served)
            ServeFix(*Case.Served);
        Boxes.clear();
        Open();

        Click(4);

        EXPECT_EQ(Marks(), "zenith\n");
        EXPECT_TRUE(CasePrefix.ReadFile(ZenithInMq) == OldZenith);
        EXPECT_TRUE(Texts(TBoxKind::TaskInfo).empty());
        EXPECT_EQ(Texts(TBoxKind::Information), Case.Said);
        EXPECT_EQ(Form->lbZenithVer->text(), "3.55.20.0");
        Form.reset();
    }
}

// Program files that cannot be rewritten keep their content; one box names
// each with why, and which were fixed; the label shows the last one fixed.
TEST_F(InstallTest, ProgramFileThatCannotBeRewrittenIsReported)
{
    Prefix.WriteFile(ZenithInCorvantis, OldZenith);
    Prefix.WriteFile(ZenithInMq, OldZenith);
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    Open();
    const QString Before = Form->lbZenithVer->text();
    // From the replacement's transfer on, every write in the programs'
    // folders fails, as for files in use.
    std::optional<TWriteFault> Fault;
    TOnTransfer InUse("zenith.exe", [&](TProgressForm&) {
        Fault.emplace(ETXTBSY, std::vector<std::string>{Prefix.HostFile("c:\\corvantis\\mq"),
                                                        Prefix.HostFile("c:\\mq")});
    });

    Click(4);

    EXPECT_TRUE(InUse.Ran);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInCorvantis) == OldZenith);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == OldZenith);
    EXPECT_EQ(Form->lbZenithVer->text(), Before);
    const QString InUseText =
        "The process cannot access the file because it is being used by another process";
    EXPECT_TRUE(Texts(TBoxKind::TaskInfo).empty());
    EXPECT_EQ(Texts(TBoxKind::TaskWarning),
              std::vector<QString>{"The Zenith fix could not be applied to:\r\n  "
                                   "c:\\corvantis\\mq\\zenith.exe: " +
                                   InUseText + "\r\n  c:\\mq\\zenith.exe: " + InUseText +
                                   "\r\n\r\nNo program file was fixed."});
}

TEST_F(InstallTest, FixWithOneOfTwoProgramFilesUnwritable)
{
    Prefix.WriteFile(ZenithInCorvantis, OldZenith);
    Prefix.WriteFile(ZenithInMq, OldZenith);
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    TUnwritable Locked(Prefix.HostFile(ZenithInMq));
    if (!Locked.Made())
        GTEST_SKIP() << "this file system cannot refuse writes here";
    Open();

    Click(4);

    EXPECT_TRUE(Prefix.ReadFile(ZenithInCorvantis) == FixedZenith);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == OldZenith);
    EXPECT_EQ(Form->lbZenithVer->text(), "3.55.21.7");
    EXPECT_EQ(
        Texts(TBoxKind::TaskWarning),
        std::vector<QString>{
            "The Zenith fix could not be applied to:\r\n  c:\\mq\\zenith.exe: Access is "
            "denied\r\n\r\nFixed, now version 3.55.21.7:\r\n  c:\\corvantis\\mq\\zenith.exe"});
}

TEST_F(InstallTest, RefusedElevationEndsTheCommandBeforeTheFix)
{
    Prefix.WriteFile(ZenithInMq, OldZenith);
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    ElevationGranted = [] { return false; };
    Open();

    Click(4);

    EXPECT_EQ(Differences(Folder("c:\\mq\\tips\\"), TipPages()), "") << "the tips step comes first";
    EXPECT_EQ(Marks(), "");
    EXPECT_EQ(Asked("/exes/zenith.exe"), 0);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == OldZenith);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Plain);
    EXPECT_TRUE(Boxes[0].Text.startsWith("System Error.  Code: 1223."))
        << Boxes[0].Text.toStdString();

    // The command is over: the next click runs.
    Answer = [](const TBoxRequest&) { return mrCancel; };
    Click(5);
    EXPECT_EQ(Boxes.size(), 2u);
}

// The one box says why; no "download failed." follows it.
TEST_F(InstallTest, SetupMissingOnTheSiteEndsWithOneBox)
{
    Prefix.WriteFile(ZenithInMq, OldZenith);
    ServeFix(FixedZenith);
    Open();

    Click(4);

    EXPECT_EQ(Asked("/exes/zenith.exe"), 0);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == OldZenith);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "File not found on site - probably blocked by anti-virus.");
}

// A setup that is no Windows program (here a shell script, which would run as a
// host program) is not started; the user is told in one box, and the command
// ends as for every install in which no setup ran, before the fix.
TEST_F(InstallTest, SetupThatIsNoWindowsProgramEndsWithOneBox)
{
    Prefix.WriteFile(ZenithInMq, OldZenith);
    ServeSetup(4, Script("zenith"));
    ServeFix(FixedZenith);
    Open();

    Click(4);

    EXPECT_EQ(Marks(), "");
    EXPECT_EQ(Wine->Calls(), "");
    EXPECT_EQ(Asked("/exes/zenith.exe"), 0);
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == OldZenith);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Information);
    EXPECT_EQ(Boxes[0].Text, "c:\\users\\public\\documents\\corvantis\\downloads\\zenith355.exe "
                             "is not a Windows program; it was not run.");
}

// The archive is read whole before any folder is emptied: a damaged member
// leaves every tips folder as it was, says why, and the install goes on.
TEST_F(InstallTest, DamagedTipsArchiveDeletesNothing)
{
    Prefix.WriteFile(ZenithInCorvantis, OldZenith);
    Prefix.WriteFile(ZenithInMq, OldZenith);
    Prefix.WriteFile("c:\\mq\\tips\\stale.htm", "old page");
    ServeSetup(4, Setup("zenith"));
    ServeFix(FixedZenith);
    TZipArchive Zip = BuildZip({{"a.htm", "first page"},
                                {"b.htm", std::string(3000, 'b'), 8, 0},
                                {"c.htm", "third page"}});
    Zip.Bytes[Zip.DataOffsets[1] + 100] ^= 1;
    Open();
    auto Damaged = std::make_unique<QBuffer>();
    Damaged->setData(QByteArray::fromStdString(Zip.Bytes));
    Damaged->open(QIODevice::ReadOnly);
    Form->FTipsStream = std::move(Damaged);

    Click(4);

    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Plain);
    EXPECT_EQ(Boxes[0].Text, "Unable to re-install tips - Decompressed CRC does not match.");
    EXPECT_FALSE(fs::exists(Prefix.HostFile("c:\\corvantis\\mq\\tips")));
    EXPECT_EQ(Folder("c:\\mq\\tips\\"), (TFiles{{"stale.htm", "old page"}}));
    EXPECT_EQ(Marks(), "zenith\n");
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == FixedZenith);
    EXPECT_EQ(Boxes[1].Kind, TBoxKind::TaskInfo);
}

TEST_F(InstallTest, TipsArchiveThatCannotBeReadIsReportedAndTheInstallGoesOn)
{
    struct Case {
        const char* Name;
        const char* Stream; // nullptr: no stream at all
        const char* Reason;
    };
    for (const Case& C :
         {Case{"no stream", nullptr, "Unable to open tips zip file."},
          Case{"no archive", "this is no zip archive", "Failed to open zip stream."}}) {
        SCOPED_TRACE(C.Name);
        TFakePrefix CasePrefix;
        CasePrefix.AddDrive('c', "hd");
        Mark = CasePrefix.Root() + "/marks.txt";
        CasePrefix.WriteFile(ZenithInMq, OldZenith);
        CasePrefix.WriteFile("c:\\mq\\tips\\stale.htm", "old page");
        ServeSetup(4, Setup("zenith"));
        ServeFix(FixedZenith);
        Boxes.clear();
        Open();
        Form->FTipsStream.reset();
        if (C.Stream != nullptr) {
            auto Buffer = std::make_unique<QBuffer>();
            Buffer->setData(C.Stream);
            Buffer->open(QIODevice::ReadOnly);
            Form->FTipsStream = std::move(Buffer);
        }

        Click(4);

        ASSERT_EQ(Boxes.size(), 2u);
        EXPECT_EQ(Boxes[0].Kind, TBoxKind::Plain);
        EXPECT_EQ(Boxes[0].Text, QString("Unable to re-install tips - ") + C.Reason);
        EXPECT_EQ(Boxes[1].Kind, TBoxKind::TaskInfo);
        EXPECT_EQ(Marks(), "zenith\n");
        EXPECT_TRUE(CasePrefix.ReadFile(ZenithInMq) == FixedZenith);
        EXPECT_EQ(CasePrefix.ReadFile("c:\\mq\\tips\\stale.htm"), "old page")
            << "nothing is deleted when the pages cannot be read";
        Form.reset();
    }
}

// Tips members are written under their own name inside the tips folder only:
// a name that could reach anywhere else is refused and the others are written.
TEST_F(InstallTest, TipsMemberWithAPathNameIsRefused)
{
    const std::vector<std::string> Unsafe = {
        "..\\evil.htm", "sub/x.htm", "sub\\x.htm", "c:x", "c:\\evil.htm", "\\evil.htm",
        "/evil.htm",    "..",        ".",          "",    "...",          std::string("a\0b", 3),
        "../evil.htm",  "tips:ads"};
    Open();
    const std::string Tips = "c:\\mq\\tips\\";
    ASSERT_TRUE(ForceDirectories(Tips));
    for (const std::string& Name : Unsafe) {
        SCOPED_TRACE(Name);
        const TZipArchive Zip =
            BuildZip({{"good.htm", "good"}, {Name, "evil"}, {"after.htm", "after"}});
        auto Buffer = std::make_unique<QBuffer>();
        Buffer->setData(QByteArray::fromStdString(Zip.Bytes));
        Buffer->open(QIODevice::ReadOnly);
        Form->FTipsStream = std::move(Buffer);
        const std::set<std::string> Before = Tree();
        Boxes.clear();

        TWindowInstallUi Ui;
        ReinstallTips(Ui, Form->FTipsStream.get(), Tips);

        std::set<std::string> Added;
        for (const std::string& Path : Tree())
            if (!Before.count(Path))
                Added.insert(Path);
        EXPECT_TRUE(Added.empty() || Added == (std::set<std::string>{"drive_c/mq/tips/good.htm",
                                                                     "drive_c/mq/tips/after.htm"}))
            << *Added.begin();
        EXPECT_EQ(Folder(Tips), (TFiles{{"after.htm", "after"}, {"good.htm", "good"}}));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Kind, TBoxKind::Plain);
        EXPECT_EQ(Boxes[0].Text,
                  QString::fromStdString(
                      "Unable to re-install tips - unsafe file name in the tips archive: " + Name));
    }
}

// While an install runs (here: during its transfer, where the message queue is
// serviced), further clicks on product buttons start nothing.
TEST_F(InstallTest, SecondInstallWhileOneRunsIsRefused)
{
    Prefix.WriteFile(ZenithInMq, OldZenith);
    Prefix.WriteFile("c:\\corvantis\\mqmenu.exe", "menu");
    ServeSetup(0, Setup("nova") + std::string(1 << 20, '#'));
    for (int Slot : {4, 5, 6})
        ServeSetup(Slot, Setup("other"));
    ServeFix(FixedZenith);
    Open();
    std::vector<QWidget*> Buttons(Form->InstallButtons.begin(), Form->InstallButtons.end());
    Buttons.insert(Buttons.end(), {Form->btnNext, Form->btnCancel, Form->btnBack, Form->btnDone});
    int Enabled = -1; // buttons that still looked available during the transfer
    TOnTransfer During("Nova Analyzer", [&](TProgressForm&) {
        Enabled = static_cast<int>(std::count_if(Buttons.begin(), Buttons.end(),
                                                 [](QWidget* B) { return B->isEnabled(); }));
        for (int Slot : {0, 4, 5, 6})
            Click(Slot);
    });

    Click(0);

    EXPECT_TRUE(During.Ran);
    EXPECT_EQ(Enabled, 0) << "the product and wizard buttons show that they are unavailable";
    for (QWidget* Button : Buttons)
        EXPECT_TRUE(Button->isEnabled()) << "available again after the install";
    EXPECT_EQ(Marks(), "nova\n");
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Asked("/exes/zenith.exe"), 0);
    EXPECT_FALSE(fs::exists(Prefix.HostFile("c:\\mq\\tips")));
    EXPECT_TRUE(Prefix.ReadFile(ZenithInMq) == OldZenith);

    // Once it is over, the buttons work again.
    Click(6);
    EXPECT_EQ(Marks(), "nova\nother\n");
}

} // namespace
