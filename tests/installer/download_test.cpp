// Product downloads against the loopback test site and a fake Wine prefix.
//
// The setup files are Windows-looking programs ("MZ" and a shell script) that
// append a tag ("site" or "local") to a mark file, so every test runs the real
// process starter, which starts them through the stand-in wine first on PATH,
// and sees which copy ran. Such a file has no version resource: its version
// text is its date ("date: ..."), and a test that wants a current local copy
// makes the catalog name exactly that text. User actions during a transfer are
// clicks made from the message pump of the progress callback.
#include "app/WindowInstallUi.h"
#include "catalog/CatalogFiles.h"
#include "catalog/CatalogTrust.h"
#include "catalog/Ed25519Keys.h"
#include "fixtures/BoxAnswerer.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/ProcessScopes.h"
#include "fixtures/ShownProgressForm.h"
#include "fixtures/StandInWine.h"
#include "fixtures/TestSite.h"
#include "installer/Installer.h"
#include "platform/Errors.h"
#include "platform/FolderHandle.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "web/uWWW.h"
#include "widgets/AdvProgressBar.h"
#include "widgets/AdvToolButton.h"
#include "widgets/MessageBoxes.h"
#include "widgets/fmProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>

namespace {

const char NotFound[] = "File not found on site - probably blocked by anti-virus.";
const char DownloadsFolder[] = "c:\\users\\public\\documents\\corvantis\\downloads\\";

void Click(QWidget* Widget)
{
    QTest::mouseClick(Widget, Qt::LeftButton, {}, Widget->rect().center());
}

// Runs Action once, at the first message pump during a transfer at which the
// bar has moved to at least Percent of the total (0: as soon as the window is
// up, before the first block).
class TDuringTransfer {
public:
    TDuringTransfer(int Percent, std::function<void(TProgressForm&)> Action)
    {
        QObject::connect(&Timer, &QTimer::timeout, [this, Percent, Action] {
            TProgressForm* Form = ShownProgressForm();
            if (Form == nullptr || Ran)
                return;
            const qint64 Position = Form->pbar->Position();
            if (Percent > 0 &&
                (Position == 50 || Position * 100 < static_cast<qint64>(Form->Total()) * Percent))
                return;
            Ran = true;
            Timer.stop();
            Action(*Form);
        });
        Timer.start(0);
    }
    bool Ran = false;

private:
    QTimer Timer;
};

class Downloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        Wine.emplace();
        Config = std::make_unique<TInstaller>(Settings());
        Mark = Prefix.Root() + "/marks.txt";
        Answerer.emplace([this](const TBoxRequest& Box) {
            Boxes.push_back(Box.Text.toStdString());
            return mrOk;
        });
    }

    // The installer's settings for the test site.
    TInstallerSettings Settings() const
    {
        // Retries wait a few milliseconds, not seconds.
        return {.SiteRoot = Site.BaseUrl(),
                .Transport = {.CaFile = Site.CaFile()},
                .Retry = {.FirstWaitMs = 5}};
    }

    void TearDown() override
    {
        Answerer.reset();
        EXPECT_EQ(ShownProgressForm(), nullptr);
        for (QWidget* Window : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<TProgressForm*>(Window), nullptr) << "a progress window is left";
        Wine.reset();
    }

    // A native shell script that leaves Tag in the mark file: run as a host
    // program, it would leave its mark too.
    std::string Script(const std::string& Tag) const
    {
        return "#!/bin/sh\necho " + Tag + " >> '" + Mark + "'\nexit 0\n";
    }

    // A stand-in setup that leaves Tag in the mark file; Padding makes it large.
    std::string Setup(const std::string& Tag, std::size_t Padding = 0) const
    {
        return TStandInWine::Program(Script(Tag)) + std::string(Padding, '#');
    }

    // Where the downloads folder is on the host.
    std::string DownloadsHost() const
    {
        return Prefix.Root() + "/drive_c/users/Public/Documents/corvantis/downloads/";
    }

    std::string Marks() const
    {
        std::ifstream In(Mark);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

    std::string LocalFile(int Slot) const
    {
        return Config->DownloadsFolder + ProductTable[static_cast<std::size_t>(Slot)].SetupFile;
    }

    void PutLocalCopy(int Slot, const std::string& Content) const
    {
        ASSERT_EQ(ReplaceFileContent(LocalFile(Slot), Content).Result, TWriteOutcome::Written);
    }

    std::string LocalContent(int Slot) const { return ReadWholeFile(LocalFile(Slot)).value_or(""); }

    void ServeSetup(int Slot, const std::string& Content)
    {
        Site.Serve(std::string("/exes/") + ProductTable[static_cast<std::size_t>(Slot)].SetupFile,
                   TestReply::Ok(Content));
    }

    // Makes the catalog version of a slot equal to what its local copy reads as.
    void MakeLocalCopyCurrent(int Slot)
    {
        Config->Products[static_cast<std::size_t>(Slot)].Version =
            GetFileVersionString(LocalFile(Slot));
    }

    // Requests for Target; Method empty counts every method.
    int Asked(const std::string& Target, const std::string& Method = "") const
    {
        int Count = 0;
        for (const TestRequest& R : Site.Requests())
            Count += R.Target == Target && (Method.empty() || R.Method == Method);
        return Count;
    }

    TFakePrefix Prefix;
    std::optional<TStandInWine> Wine;
    TestSite Site;
    std::unique_ptr<TInstaller> Config;
    TWindowInstallUi Ui; // the window's boxes and progress window
    std::string Mark;
    std::vector<std::string> Boxes;
    std::optional<TBoxAnswerer> Answerer;
};

} // namespace

TEST_F(Downloads, CurrentLocalCopyRunsWithoutATransfer)
{
    PutLocalCopy(0, Setup("local"));
    ServeSetup(0, Setup("other")); // as long as the local copy: only then is it current
    MakeLocalCopyCurrent(0);
    TDuringTransfer Window(0, [](TProgressForm&) {});

    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    EXPECT_EQ(Marks(), "local\n");
    EXPECT_EQ(Wine->Calls(), "[" + DownloadsHost() + "nova_setup.exe]\n")
        << "the setup is started through wine";
    EXPECT_EQ(LocalContent(0), Setup("local"));
    EXPECT_EQ(Asked("/exes/nova_setup.exe", "GET"), 0);
    EXPECT_FALSE(Window.Ran) << "a progress window was shown";
    EXPECT_TRUE(Boxes.empty());
    // The site was still asked, first, for the file's size.
    ASSERT_FALSE(Site.Requests().empty());
    EXPECT_EQ(Site.Requests().back().Method, "HEAD");
    EXPECT_EQ(Site.Requests().back().Target, "/exes/nova_setup.exe");
}

// A copy cut short keeps the version text of its program image: it counts as
// current only when its size is the site's too, else it is fetched again.
TEST_F(Downloads, CutLocalCopyWithTheCatalogVersionIsFetchedAgain)
{
    PutLocalCopy(0, Setup("local"));
    MakeLocalCopyCurrent(0);
    ServeSetup(0, Setup("local") +
                      std::string(5000, '#')); // the whole file, of which ours is the head

    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    EXPECT_EQ(Asked("/exes/nova_setup.exe", "GET"), 1);
    EXPECT_EQ(LocalContent(0), Setup("local") + std::string(5000, '#'));
    EXPECT_EQ(Marks(), "local\n");
}

TEST_F(Downloads, OtherVersionsAreDownloadedReplacedAndRun)
{
    // Older, newer, no catalog version: anything but the same text fetches the
    // site's copy; so does a missing local copy.
    for (const char* CatalogVersion :
         std::vector<const char*>{"1.0.0.0", "99.0.0.0", "", nullptr}) {
        SCOPED_TRACE(CatalogVersion ? CatalogVersion : "no local copy");
        std::remove(Mark.c_str());
        if (CatalogVersion != nullptr)
            PutLocalCopy(1, Setup("local"));
        else
            DeleteFileA(LocalFile(1));
        Config->Products[1].Version = CatalogVersion ? CatalogVersion : "2.0.0.0";
        ServeSetup(1, Setup("site"));

        QString Title, FileText;
        bool Visible = false, Modal = false;
        std::uint32_t Total = 0;
        TDuringTransfer Window(0, [&](TProgressForm& Form) {
            Title = Form.lbDownloading->text();
            FileText = Form.lbFilename->toolTip();
            Visible = Form.isVisible();
            Modal = Form.windowModality() == Qt::ApplicationModal;
            Total = Form.Total();
        });

        EXPECT_TRUE(Config->DownloadAndRun(1, Ui));
        EXPECT_EQ(LocalContent(1), Setup("site"));
        EXPECT_EQ(Marks(), "site\n");
        EXPECT_TRUE(Boxes.empty());
        EXPECT_EQ(Title, "Orbit Sets (4, 5, 6 and 10)");
        EXPECT_EQ(FileText.toStdString(), Site.Url("exes/orbit_setup.exe"));
        EXPECT_TRUE(Visible);
        EXPECT_TRUE(Modal);
        EXPECT_EQ(Total, Setup("site").size());
    }
}

TEST_F(Downloads, MissingOnTheSiteShowsWhyAndRunsNothing)
{
    PutLocalCopy(0, Setup("local"));
    MakeLocalCopyCurrent(0);

    EXPECT_FALSE(Config->DownloadAndRun(0, Ui));
    EXPECT_EQ(Marks(), "");
    EXPECT_EQ(Boxes, std::vector<std::string>{NotFound});
    EXPECT_EQ(LocalContent(0), Setup("local"));

    Boxes.clear();
    std::string Data = "stale";
    EXPECT_FALSE(Config->DownloadFix(Data, Ui));
    EXPECT_EQ(Data, "");
    EXPECT_EQ(Boxes, std::vector<std::string>{NotFound});
}

TEST_F(Downloads, CancelledTransferChangesNothing)
{
    const std::size_t Large = 32u << 20; // long enough for the user to act mid-transfer
    struct Way {
        const char* Name;
        int Percent;
        std::function<void(TProgressForm&)> Act;
    };
    const std::vector<Way> Ways = {
        {"Cancel before the first block", 0, [](TProgressForm& F) { Click(F.btnCancel); }},
        {"Cancel mid-transfer", 5, [](TProgressForm& F) { Click(F.btnCancel); }},
        {"close box mid-transfer", 5, [](TProgressForm& F) { F.close(); }},
        {"Pause, then Cancel", 5,
         [](TProgressForm& F) {
             QTimer::singleShot(30, &F, [&F] { Click(F.btnCancel); });
             Click(F.btnPause);
         }},
    };
    ServeSetup(2, Setup("site", Large));
    Site.Serve("/exes/zenith.exe", TestReply::Ok(std::string(Large, 'Z')));
    PutLocalCopy(2, Setup("local"));
    for (const Way& W : Ways) {
        SCOPED_TRACE(W.Name);
        {
            TDuringTransfer During(W.Percent, W.Act);
            EXPECT_TRUE(Config->DownloadAndRun(2, Ui));
            EXPECT_TRUE(During.Ran);
        }
        EXPECT_EQ(LocalContent(2), Setup("local"));
        EXPECT_EQ(Marks(), "") << "a cancelled install runs nothing, not even an older copy";
        EXPECT_TRUE(Boxes.empty());

        TDuringTransfer During(W.Percent, W.Act);
        std::string Data;
        EXPECT_FALSE(Config->DownloadFix(Data, Ui));
        EXPECT_TRUE(During.Ran);
        EXPECT_EQ(Data, "");
        EXPECT_TRUE(Boxes.empty());
    }
}

// Nothing arrives, yet the window answers: a click on Cancel or the close box
// ends the transfer within a second, whether the link stalls before the head
// or in the middle of the body.
TEST_F(Downloads, CancelAnswersWithinASecondWhileNothingArrives)
{
    const std::string Image = "MZ" + std::string(100000, 'z');
    Site.Serve("HEAD /exes/zenith.exe", TestReply::Ok(Image));
    struct Stall {
        const char* Name;
        TestReply Reply;
        std::function<void(TProgressForm&)> Act;
    };
    const std::vector<Stall> Stalls = {
        {"Cancel before the head", TestReply::RawBytes("").ThenStall(),
         [](TProgressForm& F) { Click(F.btnCancel); }},
        {"close box before the head", TestReply::RawBytes("").ThenStall(),
         [](TProgressForm& F) { F.close(); }},
        {"Cancel on a stalled body",
         TestReply::Ok(Image.substr(0, 5000)).AnnounceLength(Image.size()).ThenStall(),
         [](TProgressForm& F) { Click(F.btnCancel); }},
    };
    for (const Stall& S : Stalls) {
        SCOPED_TRACE(S.Name);
        Site.Serve("GET /exes/zenith.exe", S.Reply);
        QElapsedTimer SinceClick;
        int Repaints = 0;
        TDuringTransfer During(0, [&](TProgressForm& Form) {
            // Once the transfer waits: the window still handles its events.
            QTimer::singleShot(600, &Form, [&] {
                Form.update();
                Repaints += Form.isVisible();
                SinceClick.start();
                S.Act(Form);
            });
        });
        std::string Data;
        EXPECT_FALSE(Config->DownloadFix(Data, Ui));
        ASSERT_TRUE(SinceClick.isValid()) << "the window never answered";
        EXPECT_LT(SinceClick.elapsed(), 1000);
        EXPECT_EQ(Repaints, 1);
        EXPECT_EQ(Data, "");
        EXPECT_TRUE(Boxes.empty());
    }
}

TEST_F(Downloads, PausedAndResumedTransferArrivesWhole)
{
    const std::string Big = Setup("site", 32u << 20);
    ServeSetup(6, Big);
    bool WasPaused = false;
    TDuringTransfer During(5, [&](TProgressForm& Form) {
        QTimer::singleShot(200, &Form, [&] {
            WasPaused = Form.Paused();
            Click(Form.btnPause); // the same button resumes
        });
        Click(Form.btnPause);
    });

    EXPECT_TRUE(Config->DownloadAndRun(6, Ui));
    EXPECT_TRUE(During.Ran);
    EXPECT_TRUE(WasPaused);
    EXPECT_TRUE(LocalContent(6) == Big) << "the paused download arrived whole";
    EXPECT_EQ(Marks(), "site\n");
}

// A transfer that does not bring the reported size writes nothing and says
// why; an earlier copy in the downloads folder runs only after YES, and the
// answer tells whether a setup ran.
TEST_F(Downloads, IncompleteTransferIsReportedAndAnEarlierCopyRunsOnlyAfterYes)
{
    const std::string Body = Setup("site");
    const std::string Short = Body + std::string(1000, '#');
    struct Case {
        const char* Name;
        TestReply Get;    // what the site sends for the file
        bool EarlierCopy; // a copy of another version is in the downloads folder
        int Answer;       // to the question about it
        std::string Why;  // the reason the message gives
        bool Result;
        std::string Marks;
    };
    const std::string Got = std::to_string(Body.size());
    const std::string Reported = std::to_string(Short.size());
    // A cut is tried again (three more times), then named with the address.
    const std::string Url = Site.Url("exes/rfsetup.exe");
    const std::string Cut = Url + ": received " + Got + " of " + Reported +
                            " bytes: the connection closed early (4 attempts)";
    const std::string Mismatch = Url + ": the file on the site changed while it was downloaded";
    const std::vector<Case> Cases = {
        {"cut, no copy", TestReply::Ok(Body).AnnounceLength(Short.size()).ThenClose(), false, 0,
         Cut, false, ""},
        {"cut, copy, YES", TestReply::Ok(Body).AnnounceLength(Short.size()).ThenClose(), true,
         mrYes, Cut, true, "local\n"},
        {"cut, copy, CANCEL", TestReply::Ok(Body).AnnounceLength(Short.size()).ThenClose(), true,
         mrCancel, Cut, false, ""},
        {"size differs from the header query", TestReply::Ok(Body), true, mrCancel, Mismatch, false,
         ""},
    };
    Site.Serve("HEAD /exes/rfsetup.exe", TestReply::Ok(Short));
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::remove(Mark.c_str());
        DeleteFileA(LocalFile(3));
        if (C.EarlierCopy)
            PutLocalCopy(3, Setup("local"));
        Site.Serve("GET /exes/rfsetup.exe", C.Get);
        std::vector<TBoxRequest> Asked;
        Answerer.emplace([&](const TBoxRequest& Box) {
            Asked.push_back(Box);
            return C.Answer ? C.Answer : mrOk;
        });

        EXPECT_EQ(Config->DownloadAndRun(3, Ui), C.Result);

        EXPECT_EQ(Marks(), C.Marks);
        EXPECT_EQ(LocalContent(3), C.EarlierCopy ? Setup("local") : "");
        ASSERT_EQ(Asked.size(), 1u);
        const std::string Failure = "Results Fetcher could not be downloaded - " + C.Why + ".";
        if (C.EarlierCopy) {
            EXPECT_EQ(Asked[0].Kind, TBoxKind::TaskWarning);
            EXPECT_EQ(Asked[0].Buttons, bbYesCancel);
            EXPECT_EQ(Asked[0].Text.toStdString(),
                      Failure + "\r\n\r\nAn earlier copy of its setup (version " +
                          GetFileVersionString(LocalFile(3)) +
                          ") is in the downloads folder.\r\nClick YES to run that copy, or "
                          "CANCEL.");
        } else {
            EXPECT_EQ(Asked[0].Kind, TBoxKind::Information);
            EXPECT_EQ(Asked[0].Text.toStdString(), Failure + "\r\nNothing was installed.");
        }
    }

    Answerer.emplace([this](const TBoxRequest& Box) {
        Boxes.push_back(Box.Text.toStdString());
        return mrOk;
    });
    Boxes.clear();
    Site.Serve("/exes/zenith.exe", TestReply::Ok("MZ short").AnnounceLength(4096).ThenClose());
    std::string Data;
    EXPECT_FALSE(Config->DownloadFix(Data, Ui));
    EXPECT_EQ(Data, "");
    EXPECT_EQ(Boxes, std::vector<std::string>{
                         "zenith.exe could not be downloaded - " + Site.Url("exes/zenith.exe") +
                         ": received 8 of 4096 bytes: the connection closed "
                         "early (4 attempts).\r\nNo program file was changed."});
}

// Where the catalog lists a setup's digest, only bytes with that digest are
// kept, written or run: a download that differs is neither written nor run,
// and a local copy that differs is neither reused nor offered.
TEST_F(Downloads, CatalogDigestDecidesWhatIsWrittenAndRun)
{
    const std::string Fresh = Setup("fresh");
    const std::string Mismatch =
        "The downloaded Nova Analyzer setup does not match the catalog's checksum; it was not run.";
    struct TCase {
        const char* Name;
        std::optional<std::string> LocalCopy; // made current by version and size
        TestReply Get;
        std::string Listed; // the bytes whose digest the catalog lists
        bool Result;
        int Gets;
        std::string Marks;
        std::string LocalAfter;
        std::vector<std::string> Said;
    };
    const std::vector<TCase> Cases = {
        {"download matches",
         std::nullopt,
         TestReply::Ok(Fresh),
         Fresh,
         true,
         1,
         "fresh\n",
         Fresh,
         {}},
        {"download differs",
         Setup("older"),
         TestReply::Ok(Setup("plant")),
         Fresh,
         false,
         1,
         "",
         Setup("older"),
         {Mismatch}},
        {"current copy matches", Fresh, TestReply::Ok(Fresh), Fresh, true, 0, "fresh\n", Fresh, {}},
        {"current copy differs",
         Setup("local"),
         TestReply::Ok(Fresh),
         Fresh,
         true,
         1,
         "fresh\n",
         Fresh,
         {}},
        {"cut download, earlier copy differs",
         Setup("older"),
         TestReply::Ok(Fresh.substr(0, 40)).AnnounceLength(Fresh.size()).ThenClose(),
         Fresh,
         false,
         4,
         "",
         Setup("older"),
         {"Nova Analyzer could not be downloaded - " + Site.Url("exes/nova_setup.exe") +
          ": received 40 of " + std::to_string(Fresh.size()) +
          " bytes: the connection closed early (4 attempts).\r\nNothing was installed."}},
    };
    Site.Serve("HEAD /exes/nova_setup.exe", TestReply::Ok(Fresh));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::remove(Mark.c_str());
        DeleteFileA(LocalFile(0));
        Config->Products[0].Version = "2.0.0.0";
        if (C.LocalCopy) {
            PutLocalCopy(0, *C.LocalCopy);
            MakeLocalCopyCurrent(0);
        }
        Config->Digests = {{"nova_setup.exe", Sha256Of(C.Listed)}};
        Site.Serve("GET /exes/nova_setup.exe", C.Get);
        Boxes.clear();
        const int GetsBefore = Asked("/exes/nova_setup.exe", "GET");

        EXPECT_EQ(Config->DownloadAndRun(0, Ui), C.Result);

        EXPECT_EQ(Asked("/exes/nova_setup.exe", "GET") - GetsBefore, C.Gets);
        EXPECT_EQ(Marks(), C.Marks);
        EXPECT_EQ(LocalContent(0), C.LocalAfter);
        EXPECT_EQ(Boxes, C.Said);
    }
}

// A 32-bit setup where Wine has no 32-bit side is not started (Wine would end
// at once and say nothing the installer could tell from success); the user
// hears what to install.
TEST_F(Downloads, ThirtyTwoBitSetupWithoutWine32IsNotRun)
{
    ServeSetup(1, BuildPeWithVersion(6, 1, 0, 12)); // a PE32 image: i386
    TInstallerSettings NoWine32 = Settings();
    NoWine32.WineRoot = Prefix.Root() + "/no-wine-here";
    Config = std::make_unique<TInstaller>(NoWine32);
    const bool Result = Config->DownloadAndRun(1, Ui);

    EXPECT_FALSE(Result);
    EXPECT_EQ(Wine->Calls(), "") << "nothing was started";
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], LocalFile(1) +
                            " is a 32-bit Windows program, and this Wine cannot run 32-bit "
                            "programs: install the package wine32 (on Debian: dpkg "
                            "--add-architecture i386, then apt install wine32:i386), then click "
                            "INSTALL again.\r\nIt was not run.");
}

// When Wine itself could not start the setup, its loader's own words are
// shown after the run, and no setup counts as run.
TEST_F(Downloads, WineLoaderFailureIsShownAfterTheRun)
{
    ServeSetup(0, TStandInWine::Program(
                      "echo 'wine: could not load kernel32.dll, status c0000135' >&2\nexit 53\n"));

    EXPECT_FALSE(Config->DownloadAndRun(0, Ui));

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Wine could not run " + LocalFile(0) +
                            ":\r\nwine: could not load kernel32.dll, status c0000135\r\nWine's "
                            "messages are in " +
                            WineLogFile() + ".");
}

TEST_F(Downloads, SlotFourStartsElevatedAndARefusalLeavesNoWindow)
{
    ServeSetup(4, Setup("site"));
    ServeSetup(0, Setup("site"));
    Config->Products[4].Version = "3.5.5.0";
    Config->Products[0].Version = "2.0.3.94";

    EXPECT_TRUE(Config->DownloadAndRun(4, Ui));
    EXPECT_EQ(Marks(), "site\n");
    EXPECT_EQ(Wine->Calls(), "[" + DownloadsHost() + "zenith355.exe]\n");

    // A refused elevation stops slot 4 only: the others do not ask for it.
    std::remove(Mark.c_str());
    TInstallerSettings Refusing = Settings();
    Refusing.ElevationGranted = [] { return false; };
    Config = std::make_unique<TInstaller>(Refusing);
    Config->Products[4].Version = "3.5.5.0";
    Config->Products[0].Version = "2.0.3.94";
    try {
        Config->DownloadAndRun(4, Ui);
        ADD_FAILURE() << "a refused elevation must raise";
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), ERROR_CANCELLED);
    }
    EXPECT_EQ(ShownProgressForm(), nullptr);
    EXPECT_EQ(Marks(), "");
    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    EXPECT_EQ(Marks(), "site\n");
}

TEST_F(Downloads, DownloadFixDeliversTheWholeFile)
{
    std::string Image = "MZ";
    for (int I = 0; I < 3000; ++I)
        Image += static_cast<char>(I * 7); // NULs and high bytes included
    Site.Serve("/exes/zenith.exe", TestReply::Ok(Image));
    QString Title;
    TDuringTransfer Window(0, [&](TProgressForm& Form) { Title = Form.lbDownloading->text(); });

    std::string Data;
    EXPECT_TRUE(Config->DownloadFix(Data, Ui));
    EXPECT_EQ(Data, Image);
    EXPECT_EQ(Title, "zenith.exe");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Downloads, SecondInstallDuringATransferIsRefused)
{
    const std::string Big = Setup("site", 32u << 20);
    ServeSetup(0, Big);
    ServeSetup(5, Setup("other"));
    bool Second = false, Fix = true;
    TProgressForm* Before = nullptr;
    TProgressForm* After = nullptr;
    TDuringTransfer During(5, [&](TProgressForm& Form) {
        Before = &Form;
        Second = Config->DownloadAndRun(5, Ui);
        std::string Data;
        Fix = Config->DownloadFix(Data, Ui);
        After = ShownProgressForm();
    });

    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    ASSERT_TRUE(During.Ran);
    EXPECT_TRUE(Second) << "a refused install reports nothing, like a cancelled one";
    EXPECT_FALSE(Fix);
    EXPECT_EQ(After, Before);
    EXPECT_EQ(Asked("/exes/cvhchron_setup.exe"), 0);
    EXPECT_EQ(Asked("/exes/zenith.exe"), 0);
    EXPECT_TRUE(LocalContent(0) == Big) << "the first download arrived whole";
    EXPECT_EQ(Marks(), "site\n");
    EXPECT_TRUE(Boxes.empty());
}

// Only Windows programs run as setups: a file whose content does not start with
// "MZ", found current in the downloads folder or fetched from the site, is not
// started (not through wine, not as a host program), the user is told, and no
// setup ran. Slot 4 starts its setup elevated; the same holds for it.
TEST_F(Downloads, SetupThatIsNoWindowsProgramIsNotRun)
{
    struct Case {
        const char* Name;
        int Slot;
        std::string Content;
        bool InDownloads; // current in the downloads folder, else fetched
    };
    const std::vector<Case> Cases = {
        {"shell script in the downloads folder", 0, Script("local"), true},
        {"shell script from the site", 0, Script("site"), false},
        {"shell script in the downloads folder, slot 4", 4, Script("local"), true},
        {"shell script from the site, slot 4", 4, Script("site"), false},
        {"lower-case mz from the site", 2, "mz\n" + Script("site"), false},
        {"ZM in the downloads folder", 3, "ZM\n" + Script("local"), true},
        {"a single M from the site", 1, "M", false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::remove(Mark.c_str());
        Boxes.clear();
        const std::string File = ProductTable[static_cast<std::size_t>(C.Slot)].SetupFile;
        const std::string Target = "/exes/" + File;
        if (C.InDownloads) {
            PutLocalCopy(C.Slot, C.Content);
            MakeLocalCopyCurrent(C.Slot);
            // The site's size is the local copy's: only then is that copy current.
            ServeSetup(C.Slot, Setup("site", 100).substr(0, C.Content.size()));
        } else {
            DeleteFileA(LocalFile(C.Slot));
            ServeSetup(C.Slot, C.Content);
        }
        const int GetsBefore = Asked(Target, "GET");

        EXPECT_FALSE(Config->DownloadAndRun(C.Slot, Ui));

        EXPECT_EQ(Marks(), "");
        EXPECT_EQ(Wine->Calls(), "");
        EXPECT_EQ(Boxes, std::vector<std::string>{std::string(DownloadsFolder) + File +
                                                  " is not a Windows program; it was not run."});
        EXPECT_EQ(Asked(Target, "GET") - GetsBefore, C.InDownloads ? 0 : 1);
        EXPECT_EQ(LocalContent(C.Slot), C.Content);
    }
}

// A signed build fetches and runs only what a verified, current catalog lists
// a digest for. For every other catalog the site can serve, the install says
// why in one box and then: asks the site for no setup, writes nothing into
// the downloads folder, and runs nothing, not even the copy already there.
TEST_F(Downloads, SignedBuildFetchesWritesAndRunsNothingUnverified)
{
    const TEd25519Keys Maker = MakeEd25519Keys();
    const TEd25519Keys Other = MakeEd25519Keys();
    const std::int64_t Now = *ParseUtcTime("2026-12-13T12:00:00Z");
    const std::string SetupBytes = Setup("site");
    const std::string Versions = "[Products]\r\nnova=x,1.0.0.0,,\r\n";
    const std::string Listed =
        Versions + "[SHA256]\r\nnova_setup.exe=" + HexOf(Sha256Of(SetupBytes)) + "\r\n";
    auto Sign = [](const std::string& Text, const TEd25519Keys& Key) {
        std::string Reason;
        return SignCatalogText(Text, Key.PrivatePem, Reason).value_or("");
    };
    struct TRow {
        const char* Name;
        std::optional<std::string> Catalog; // nothing: the site answers 404
        const char* Said;
    };
    const std::vector<TRow> Rows = {
        {"no catalog", std::nullopt, "could not get the catalog of Corvantis programs"},
        {"unsigned", WithRelease(Listed, Now, std::nullopt), "is not signed"},
        {"another key", Sign(WithRelease(Listed, Now, std::nullopt), Other),
         "is signed by an unknown key"},
        {"no issue time", Sign(Listed, Maker), "does not say when it was issued"},
        {"expired", Sign(WithRelease(Listed, Now - 86400, Now - 1), Maker), "expired"},
        {"no digest for the setup", Sign(WithRelease(Versions, Now, std::nullopt), Maker),
         "lists no checksum for nova_setup.exe"},
    };
    const TFreshState State;
    const TInstallerSettings Signed{.SiteRoot = Site.BaseUrl(),
                                    .CatalogKeys = Maker.PublicPem,
                                    .Now = Now,
                                    .Transport = {.CaFile = Site.CaFile()}};
    ServeSetup(0, SetupBytes);
    PutLocalCopy(0, Setup("local"));
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Site.Serve("/exes/cvvers.dat?webinstall",
                   Row.Catalog ? TestReply::Ok(CatalogFileOf(*Row.Catalog))
                               : TestReply::Text(404, "<!doctype html>not found"));
        Config = std::make_unique<TInstaller>(Signed);
        MakeLocalCopyCurrent(0);
        Site.ClearRequests();
        Boxes.clear();
        EXPECT_FALSE(Config->DownloadAndRun(0, Ui));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].find(Row.Said), std::string::npos) << Boxes[0];
        EXPECT_TRUE(Boxes[0].ends_with("Nothing was downloaded.")) << Boxes[0];
        EXPECT_EQ(Asked("/exes/nova_setup.exe"), 0);
        EXPECT_EQ(LocalContent(0), Setup("local"));
        EXPECT_EQ(Marks(), "");
    }

    // The maker's own catalog, issued now: the setup is fetched, checked and
    // run. One issued a day earlier, served afterwards, is refused.
    Site.Serve("/exes/cvvers.dat?webinstall",
               TestReply::Ok(CatalogFileOf(Sign(WithRelease(Listed, Now, std::nullopt), Maker))));
    Config = std::make_unique<TInstaller>(Signed);
    Boxes.clear();
    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    EXPECT_EQ(Boxes, std::vector<std::string>{});
    EXPECT_EQ(Marks(), "site\n");
    EXPECT_EQ(LocalContent(0), SetupBytes);

    Site.Serve(
        "/exes/cvvers.dat?webinstall",
        TestReply::Ok(CatalogFileOf(Sign(WithRelease(Listed, Now - 86400, std::nullopt), Maker))));
    Config = std::make_unique<TInstaller>(Signed);
    Site.ClearRequests();
    EXPECT_FALSE(Config->DownloadAndRun(0, Ui));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("older than the catalog already seen"), std::string::npos) << Boxes[0];
    EXPECT_EQ(Asked("/exes/nova_setup.exe"), 0);
    EXPECT_EQ(Marks(), "site\n");
}

// The user's side as a record: what the installer told, asked and showed.
// It draws nothing, so an install through it runs with no window at all.
class TRecordingUi : public TInstallUi {
public:
    std::vector<std::string> Events;
    bool Answer = true;

    void Tell(TMessage Kind, const std::string& Text) override
    {
        Events.push_back("tell " + std::to_string(static_cast<int>(Kind)) + ": " + Text);
    }
    bool Ask(const std::string& Text) override
    {
        Events.push_back("ask: " + Text);
        return Answer;
    }
    class TView : public TTransfer {
    public:
        explicit TView(TRecordingUi& Ui) : FUi(Ui) {}
        ~TView() override { FUi.Events.push_back("transfer ends"); }
        bool Progress(std::uint64_t Done) override
        {
            FUi.LastDone = Done;
            return false;
        }
        bool Pulse() override { return false; }
        bool Cancelled() override { return false; }

    private:
        TRecordingUi& FUi;
    };
    std::unique_ptr<TTransfer> BeginTransfer(const std::string& Title, const std::string& Url,
                                             std::uint64_t Size) override
    {
        Events.push_back("transfer " + Title + " " + Url + " " + std::to_string(Size));
        return std::make_unique<TView>(*this);
    }
    std::unique_ptr<TWait> BeginWait(const std::string& Text) override
    {
        Events.push_back("wait: " + Text);
        return std::make_unique<TWait>();
    }
    void Pump() override { ++Pumps; }
    bool DeleteFiles(const TFolderHandle& Folder, const std::string& Mask) override
    {
        Events.push_back("delete " + Mask);
        return DeleteMatchingFiles(Folder, Mask, {});
    }

    std::uint64_t LastDone = 0;
    int Pumps = 0;
};

// The plan of a product runs through any face: here one that only records.
// Chronicle Manager asks first; CANCEL asks nothing of the site, YES fetches
// the setup through the face's transfer view and runs it. No window is made.
TEST_F(Downloads, InstallRunsThePlanThroughAFaceWithoutWindows)
{
    const std::string SetupBytes = Setup("chronicle");
    ServeSetup(ProductSlot::Chronicle, SetupBytes);
    const std::size_t WindowsBefore = QApplication::topLevelWidgets().size();
    TRecordingUi Recording;

    Recording.Answer = false;
    const TInstaller::TInstallResult Declined =
        Config->Install(ProductSlot::Chronicle, Recording, nullptr);
    EXPECT_FALSE(Declined.SetupDone);
    EXPECT_EQ(Declined.End, TInstaller::TInstallResult::TEnd::Declined);
    EXPECT_EQ(Recording.Events, std::vector<std::string>{"ask: " + std::string(ChronicleWarning)});
    EXPECT_EQ(Asked("/exes/cvhchron_setup.exe"), 0);

    Recording.Events.clear();
    Recording.Answer = true;
    const TInstaller::TInstallResult Done =
        Config->Install(ProductSlot::Chronicle, Recording, nullptr);
    EXPECT_TRUE(Done.SetupDone);
    EXPECT_EQ(Done.End, TInstaller::TInstallResult::TEnd::Installed);
    const std::string Url = Site.BaseUrl() + "exes/cvhchron_setup.exe";
    EXPECT_EQ(Recording.Events,
              (std::vector<std::string>{"ask: " + std::string(ChronicleWarning),
                                        "transfer Chronicle Manager " + Url + " " +
                                            std::to_string(SetupBytes.size()),
                                        "transfer ends"}));
    EXPECT_EQ(Recording.LastDone, SetupBytes.size());
    EXPECT_GE(Recording.Pumps, 1);
    EXPECT_EQ(Marks(), "chronicle\n");
    EXPECT_EQ(QApplication::topLevelWidgets().size(), WindowsBefore) << "a window was made";
}

// One install at a time in a prefix, whatever runs it: while another process
// (here, another hold on the same lock) installs, an install says so, asks
// nothing of the site and runs nothing; once it is over, the install goes on.
TEST_F(Downloads, SecondInstallInThePrefixSaysSoAndEnds)
{
    ServeSetup(ProductSlot::Nova, Setup("nova"));
    TRecordingUi Recording;
    {
        std::string Why;
        const std::optional<TPrefixLock> Other = TPrefixLock::TryTake(Why);
        ASSERT_TRUE(Other) << Why;
        const TInstaller::TInstallResult Busy =
            Config->Install(ProductSlot::Nova, Recording, nullptr);
        EXPECT_EQ(Busy.End, TInstaller::TInstallResult::TEnd::Busy);
        ASSERT_EQ(Recording.Events.size(), 1u);
        EXPECT_TRUE(Recording.Events[0].find("Another install is running in the Wine prefix " +
                                             Prefix.Root()) != std::string::npos)
            << Recording.Events[0];
        EXPECT_EQ(Asked("/exes/nova_setup.exe"), 0);
        EXPECT_EQ(Marks(), "");
    }
    Recording.Events.clear();
    EXPECT_EQ(Config->Install(ProductSlot::Nova, Recording, nullptr).End,
              TInstaller::TInstallResult::TEnd::Installed);
    EXPECT_EQ(Marks(), "nova\n");
}
