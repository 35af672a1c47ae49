// The first install on a computer where Wine has never run: the prefix folder
// holds no prefix yet. The installer makes one with wineboot (here a stand-in
// that lays out the minimal prefix, first on PATH beside the stand-in wine),
// then downloads into it; without wine it says so and downloads nothing. In
// every case the current folder, a scratch folder here, stays empty.
#include "app/WindowInstallUi.h"
#include "fixtures/BoxAnswerer.h"
#include "fixtures/ProcessScopes.h"
#include "fixtures/StandInWine.h"
#include "fixtures/TestSite.h"
#include "installer/Installer.h"
#include "platform/Platform.h"
#include "web/uWWW.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& HostFile)
{
    std::ifstream In(HostFile, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteScript(const std::string& HostFile, const std::string& Body)
{
    {
        std::ofstream Out(HostFile, std::ios::binary | std::ios::trunc);
        Out << "#!/bin/sh\n" << Body;
    }
    fs::permissions(HostFile, fs::perms(0755));
}

// The layout the platform layer reads a prefix from, as wineboot -i leaves it.
const char MakesPrefix[] = "mkdir -p \"$WINEPREFIX/dosdevices\" "
                           "\"$WINEPREFIX/drive_c/users/Public/Documents\"\n"
                           "ln -s ../drive_c \"$WINEPREFIX/dosdevices/c:\"\n"
                           "ln -s / \"$WINEPREFIX/dosdevices/z:\"\n"
                           "printf 'WINE REGISTRY Version 2\\n' > \"$WINEPREFIX/system.reg\"\n";

class NoPrefixYet : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/cvnoprefix-XXXXXX";
        if (!mkdtemp(Pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        Scratch = fs::canonical(Pattern).string();
        PrefixRoot = Scratch + "/home/.wine-new"; // neither it nor its parent exists
        Current = Scratch + "/current";
        Tools = Scratch + "/tools";
        fs::create_directories(Current);
        fs::create_directories(Tools);
        Log = Scratch + "/wineboot.log";
        Mark = Scratch + "/marks.txt";

        const char* Path = std::getenv("PATH");
        SavedPath = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
        SavedCurrent = fs::current_path().string();
        fs::current_path(Current);
        Prefix.emplace("WINEPREFIX", PrefixRoot);

        Settings.Transport = {.CaFile = Site.CaFile()};
        Settings.SiteRoot = Site.BaseUrl();
        Site.Serve("/exes/nova_setup.exe",
                   TestReply::Ok(TStandInWine::Program("echo site >> '" + Mark + "'\nexit 0\n")));
        Answerer.emplace([this](const TBoxRequest& Box) {
            Boxes.push_back(Box.Text.toStdString());
            Captions.push_back(Box.Caption);
            return mrOk;
        });
    }

    void TearDown() override
    {
        Config.reset();
        Wine.reset();
        Answerer.reset();
        Prefix.reset();
        fs::current_path(SavedCurrent);
        setenv("PATH", SavedPath.c_str(), 1);
        std::error_code Error;
        fs::remove_all(Scratch, Error);
    }

    // A stand-in wine and, when Body is given, a stand-in wineboot that logs
    // its arguments and Wine settings and then runs Body, and a stand-in
    // wineserver that logs its arguments and then runs ServerBody.
    void InstallWine(const std::optional<std::string>& Body, const std::string& ServerBody = "")
    {
        Wine.emplace();
        if (Body) {
            WriteScript(Tools + "/wineboot",
                        "echo \"args=$* debug=$WINEDEBUG dlls=$WINEDLLOVERRIDES "
                        "prefix=$WINEPREFIX display=$DISPLAY\" >> '" +
                            Log + "'\n" + *Body);
            WriteScript(Tools + "/wineserver", "echo \"wineserver $* prefix=$WINEPREFIX\" >> '" +
                                                   Log + "'\n" + ServerBody);
            setenv("PATH", (Tools + ":" + std::getenv("PATH")).c_str(), 1);
        }
    }

    int SetupRequests() const
    {
        int Count = 0;
        for (const TestRequest& R : Site.Requests())
            Count += R.Target == "/exes/nova_setup.exe" && R.Method == "GET";
        return Count;
    }

    bool CurrentFolderEmpty() const { return fs::is_empty(Current); }

    std::string Scratch, PrefixRoot, Current, Tools, Log, Mark;
    std::string SavedPath, SavedCurrent;
    std::optional<TEnvVar> Prefix; // WINEPREFIX names the prefix to be made
    TestSite Site;
    std::optional<TStandInWine> Wine;
    std::unique_ptr<TInstaller> Config;
    TWindowInstallUi Ui; // the window's boxes and progress window
    TInstallerSettings Settings;
    std::vector<std::string> Boxes;
    std::optional<TBoxAnswerer> Answerer;
    std::vector<QString> Captions;
};

TEST_F(NoPrefixYet, StartUpNamesNoDownloadsFolderAndWritesNothing)
{
    InstallWine(MakesPrefix);
    Config = std::make_unique<TInstaller>(Settings);
    EXPECT_EQ(Config->DownloadsFolder, "");
    EXPECT_FALSE(fs::exists(Log)) << "start-up ran wineboot";
    EXPECT_FALSE(fs::exists(PrefixRoot));
    EXPECT_TRUE(CurrentFolderEmpty());
}

TEST_F(NoPrefixYet, WinebootMakesThePrefixQuietlyAndTheSetupLandsInIt)
{
    InstallWine(std::string("sleep 0.3\n") + MakesPrefix);
    Config = std::make_unique<TInstaller>(Settings);

    // What the window says while wineboot runs.
    QString Seen;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&Seen] {
        for (QWidget* W : QApplication::topLevelWidgets())
            if (W->objectName() == "PreparingWine" && W->isVisible())
                for (QObject* C : W->children())
                    if (C->objectName() == "PreparingWineText")
                        Seen = C->property("text").toString();
    });
    Watch.start(20);

    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    Watch.stop();

    EXPECT_EQ(Seen, QString::fromUtf8("Preparing Wine for the Corvantis programs\xE2\x80\xA6"));
    // wineboot quietly and without a display, then the wait for the
    // wineserver, which writes the registry as it ends.
    EXPECT_EQ(ReadText(Log), "args=-i debug=-all dlls=mscoree,mshtml= prefix=" + PrefixRoot +
                                 " display=\nwineserver -w prefix=" + PrefixRoot + "\n");
    EXPECT_EQ(Config->DownloadsFolder, "c:\\users\\public\\documents\\corvantis\\downloads\\");
    const std::string Landed =
        PrefixRoot + "/drive_c/users/Public/Documents/corvantis/downloads/nova_setup.exe";
    EXPECT_TRUE(fs::is_regular_file(Landed));
    EXPECT_EQ(ReadText(Mark), "site\n");
    EXPECT_EQ(Boxes, std::vector<std::string>{});
    EXPECT_TRUE(CurrentFolderEmpty());
    for (QWidget* W : QApplication::topLevelWidgets())
        EXPECT_FALSE(W->objectName() == "PreparingWine" && W->isVisible()) << "window left up";

    // The prefix is there now: the next install runs no wineboot.
    const std::string Booted = ReadText(Log);
    EXPECT_TRUE(Config->DownloadAndRun(0, Ui));
    EXPECT_EQ(ReadText(Log), Booted);
    EXPECT_EQ(ReadText(Mark), "site\nsite\n");
}

struct TFailedBoot {
    const char* Name;
    const char* Body;   // the stand-in wineboot's work
    int WaitMs;         // 0: the usual bound
    const char* Reason; // what the box says
    const char* ServerBody = "";
};

class FailedBoot : public NoPrefixYet, public ::testing::WithParamInterface<TFailedBoot> {};

TEST_P(FailedBoot, TellsWhyAndDownloadsNothing)
{
    const TFailedBoot& Case = GetParam();
    InstallWine(std::string(Case.Body), Case.ServerBody);
    if (Case.WaitMs > 0)
        Settings.PrefixWaitMs = Case.WaitMs;
    Config = std::make_unique<TInstaller>(Settings);

    EXPECT_FALSE(Config->DownloadAndRun(0, Ui));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find(Case.Reason), std::string::npos) << Boxes[0];
    EXPECT_NE(Boxes[0].find("Nothing was downloaded"), std::string::npos) << Boxes[0];
    EXPECT_EQ(Captions[0], ApplicationTitle());
    EXPECT_EQ(SetupRequests(), 0);
    EXPECT_FALSE(fs::exists(Mark));
    EXPECT_TRUE(CurrentFolderEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBoot,
    ::testing::Values(TFailedBoot{"Fails", "exit 3\n", 0, "Wine could not prepare its folder"},
                      TFailedBoot{"MakesNoDriveC", "mkdir -p \"$WINEPREFIX\"\n", 0,
                                  "the folder holds no Wine prefix"},
                      TFailedBoot{"HalfMadeWithoutRegistry",
                                  "mkdir -p \"$WINEPREFIX/dosdevices\" \"$WINEPREFIX/drive_c\"\n"
                                  "ln -s ../drive_c \"$WINEPREFIX/dosdevices/c:\"\n",
                                  0, "the folder holds no Wine prefix"},
                      TFailedBoot{"WineserverFails", MakesPrefix, 0, "wineserver ended with code 1",
                                  "exit 1\n"},
                      TFailedBoot{"WineserverDoesNotEnd", MakesPrefix, 300,
                                  "did not finish preparing its folder", "exec sleep 30\n"},
                      TFailedBoot{"DoesNotFinish", "exec sleep 30\n", 300,
                                  "did not finish preparing its folder"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(NoPrefixYet, WithoutWineSaysWhichPackageAndWritesNothing)
{
    // Only the tools folder, which holds neither wine nor wineboot.
    setenv("PATH", Tools.c_str(), 1);
    Config = std::make_unique<TInstaller>(Settings);

    EXPECT_FALSE(Config->DownloadAndRun(0, Ui));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("Wine is not installed"), std::string::npos) << Boxes[0];
    EXPECT_NE(Boxes[0].find("install the package \"wine\""), std::string::npos) << Boxes[0];
    EXPECT_NE(Boxes[0].find("Nothing was downloaded"), std::string::npos) << Boxes[0];
    EXPECT_EQ(Captions[0], ApplicationTitle());
    EXPECT_EQ(SetupRequests(), 0);
    EXPECT_FALSE(fs::exists(PrefixRoot));
    EXPECT_TRUE(CurrentFolderEmpty());
}

} // namespace
