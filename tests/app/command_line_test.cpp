// The program's command line, run as the built program is run: with no
// display at all, it answers on the terminal and ends with a documented code.
#include "app/CommandLine.h"
#include "cvconfig.h"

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
