// The program's command line, run as the built program is run: with no
// display at all, it answers on the terminal and ends with a documented code.
#include "app/CommandLine.h"
#include "cvconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs the program with Arguments in an environment without any display, a
// platform plugin or a network proxy it could reach.
TRun RunProgram(const QStringList& Arguments)
{
    QProcess Process;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        Env.remove(Name);
    Env.insert("https_proxy", "http://127.0.0.1:9"); // any network use would fail loudly
    Process.setProcessEnvironment(Env);
    Process.start(CVSETUP_PROGRAM, Arguments);
    if (!Process.waitForFinished(30000)) {
        Process.kill();
        Process.waitForFinished();
        return {};
    }
    TRun Run;
    Run.ExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    Run.Out = Process.readAllStandardOutput().toStdString();
    Run.Err = Process.readAllStandardError().toStdString();
    return Run;
}

} // namespace

TEST(CommandLine, AnswersWithoutADisplayAndEnds)
{
    struct TRow {
        QStringList Arguments;
        int ExitCode;
        std::string OutStart; // what standard output begins with
        std::string ErrPart;  // a part of standard error
    };
    const std::vector<TRow> Rows = {
        {{"--help"}, 0, "Usage: cvsetup", ""},
        {{"-h"}, 0, "Usage: cvsetup", ""},
        {{"--version"}, 0, std::string("cvsetup ") + CVSETUP_VERSION_TEXT + "\n", ""},
        {{"--no-such-option"}, 2, "", "--help"},
        {{"no-such-command"}, 2, "", "unknown command 'no-such-command'"},
        {{"install"}, 2, "", "install needs the key of at least one program"},
        {{"install", "nova", "novva"}, 2, "", "no Corvantis program has the key 'novva'"},
        {{"upgrade"}, 2, "", "upgrade needs --all or the keys"},
        {{"upgrade", "--all", "nova"}, 2, "", "upgrade needs --all or the keys"},
        {{"list", "--yes"}, 2, "", "--yes goes with install and upgrade only"},
        {{"install", "nova", "--json"}, 2, "", "--json goes with list only"},
        // The site of this build cannot be reached: no catalog to act on.
        {{"list"}, 3, "", "could not get the catalog of Corvantis programs"},
        {{"install", "nova", "--yes"}, 3, "", "could not get the catalog"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Arguments.join(' ').toStdString());
        const TRun Run = RunProgram(Row.Arguments);
        EXPECT_EQ(Run.ExitCode, Row.ExitCode) << Run.Err;
        EXPECT_TRUE(Run.Out.starts_with(Row.OutStart)) << Run.Out;
        EXPECT_NE(Run.Err.find(Row.ErrPart), std::string::npos) << Run.Err;
        if (Row.ExitCode == 0) {
            EXPECT_EQ(Run.Err, "");
        }
    }
}

// The program prints exactly what VersionText says, and this test build has
// no catalog key compiled in.
TEST(CommandLine, VersionNamesTheCatalogKeysOrTheirAbsence)
{
    EXPECT_EQ(RunProgram({"--version"}).Out, VersionText());
    EXPECT_EQ(VersionText(), std::string("cvsetup ") + CVSETUP_VERSION_TEXT +
                                 "\ncatalog key: none (signatures not checked)\n");
}

// Version texts compare as byte strings, never as numbers: a proper prefix is
// smaller, and 3.9 is newer than 3.55.
TEST(CommandLine, StateComparesVersionsAsText)
{
    const struct {
        const char* Installed;
        const char* Latest;
        TProductState State;
    } Rows[] = {
        {"", "2.0.3.94", TProductState::NotInstalled},
        {"", "", TProductState::NotInstalled},
        {"2.0.3.94", "2.0.3.94", TProductState::Current},
        {"2.0.3.9", "2.0.3.94", TProductState::Upgrade},
        {"3.55.1.24", "3.55.20.0", TProductState::Upgrade},
        {"3.9.0.0", "3.55.1.24", TProductState::NewerInstalled},
        {"10.0.0.0", "9.0.0.0", TProductState::Upgrade},
        {"date: 13/12/2026", "2.0.3.94", TProductState::NewerInstalled},
        {"1.0.0.0", "", TProductState::NewerInstalled},
    };
    for (const auto& Row : Rows)
        EXPECT_EQ(StateOf(Row.Installed, Row.Latest), Row.State)
            << Row.Installed << " against " << Row.Latest;
    EXPECT_STREQ(StateName(TProductState::NotInstalled), "not installed");
    EXPECT_STREQ(StateName(TProductState::NewerInstalled), "newer installed");
}

TEST(CommandLine, ExitCodeTakesTheWorstEnd)
{
    using TEnd = TInstaller::TInstallResult::TEnd;
    const struct {
        std::vector<TEnd> Ends;
        bool Interrupted;
        int Code;
    } Rows[] = {
        {{}, false, 0},
        {{TEnd::Installed, TEnd::Installed}, false, 0},
        {{TEnd::Installed, TEnd::Declined}, false, 4},
        {{TEnd::Declined, TEnd::Failed}, false, 1},
        {{TEnd::Busy}, false, 1},
        {{TEnd::Failed, TEnd::Cancelled}, false, 130},
        {{TEnd::Installed}, true, 130},
    };
    for (const auto& Row : Rows)
        EXPECT_EQ(ExitCodeOf(Row.Ends, Row.Interrupted), Row.Code);
}

// The JSON a script reads: an array of objects with exactly these keys, null
// where there is no version; the table aligns its columns.
TEST(CommandLine, ListShapes)
{
    const std::vector<TProductRow> Rows = {
        {"nova", "Nova Analyzer", "2.0.3.94", "2.0.3.94", TProductState::Current},
        {"orbit", "Orbit Sets (4, 5, 6 and 10)", "", "4.1.0.2", TProductState::NotInstalled},
    };
    const QJsonDocument Json = QJsonDocument::fromJson(QByteArray::fromStdString(RowsAsJson(Rows)));
    ASSERT_TRUE(Json.isArray());
    ASSERT_EQ(Json.array().size(), 2);
    const QJsonObject Orbit = Json.array()[1].toObject();
    EXPECT_EQ(Orbit.keys(), (QStringList{"installed", "key", "latest", "name", "state"}));
    EXPECT_EQ(Orbit["key"].toString(), "orbit");
    EXPECT_TRUE(Orbit["installed"].isNull());
    EXPECT_EQ(Orbit["latest"].toString(), "4.1.0.2");
    EXPECT_EQ(Orbit["state"].toString(), "not installed");

    EXPECT_EQ(RowsAsTable(Rows),
              "KEY    NAME                         INSTALLED  LATEST    STATE\n"
              "nova   Nova Analyzer                2.0.3.94   2.0.3.94  current\n"
              "orbit  Orbit Sets (4, 5, 6 and 10)  -          4.1.0.2   not installed\n");
}
