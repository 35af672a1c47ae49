/*
 * Runs shell scripts and small Windows executables written into a TFakePrefix through
 * CreateProcessAndWait and ShellExecuteRunasAndWait. Command lines use Windows drive paths, which
 * match the host files whatever their letter case. The tests check exit codes, execute bits added
 * to files that lacked them, argument splitting by Windows rules with no shell, and the EOSError
 * code and message raised when a program cannot start. Files starting with an MZ header are handed
 * to the first wine found on PATH.
 */
#include "fixtures/FakePrefix.h"
#include "fixtures/ProcessScopes.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Writes every argument as [arg], then "|" and WINEPREFIX, into args.txt
// beside itself.
const char* ArgsScript = "#!/bin/sh\n"
                         "out=\"${0%/*}/args.txt\"\n"
                         "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\n"
                         "printf '|%s' \"$WINEPREFIX\" >> \"$out\"\n";

// Returns the thrown EOSError's code, or 0 when nothing was thrown, so tables of failures can
// compare plain numbers. A program that runs and exits 0 also gives 0. message is filled only when
// an error is thrown.
std::uint32_t ErrorCodeOf(const std::string& commandLine, std::string* message = nullptr)
{
    try {
        CreateProcessAndWait(commandLine, 1);
    } catch (const EOSError& e) {
        if (message)
            *message = e.Message();
        return e.ErrorCode();
    }
    return 0;
}

} // namespace

TEST(Process, AnswersTheExitCodeOfAStandInThatWasNotExecutable)
{
    // Under umask 022 a 0644 file gains execute bits and becomes 0755, as checked after the run.
    TUmask mask(022);
    TFakePrefix prefix;
    const std::string host = prefix.WriteFile("c:\\setup\\exit7.sh", "#!/bin/sh\nexit 7\n");
    ASSERT_EQ(chmod(host.c_str(), 0644), 0);
    EXPECT_EQ(CreateProcessAndWait("C:\\SETUP\\EXIT7.SH", 1), 7u);
    struct stat st {};
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The command line ends at a NUL; ".exe" is implied, quoted or not.
    EXPECT_EQ(CreateProcessAndWait(std::string("c:\\setup\\exit7.sh\0 junk", 22), 1), 7u);
    prefix.WriteFile("c:\\setup\\exit9.exe", "#!/bin/sh\nexit 9\n");
    // Only exit9.exe exists, yet the name without the extension reaches it both quoted and
    // unquoted.
    EXPECT_EQ(CreateProcessAndWait("\"c:\\setup\\exit9\" /S", 1), 9u);
    EXPECT_EQ(CreateProcessAndWait("c:\\setup\\exit9 /S", 1), 9u);

    prefix.WriteFile("c:\\setup\\killed.sh", "#!/bin/sh\nkill -TERM $$\n");
    // A script killed by SIGTERM answers 128 plus the signal number, 15, giving 143.
    EXPECT_EQ(CreateProcessAndWait("c:\\setup\\killed.sh", 1), 128u + 15u);
}

// Execute bits go only where the file is readable and the umask allows them;
// a umask that allows none leaves the file as it was, and it cannot start.
TEST(Process, ExecuteBitsAddedOnlyAsTheUmaskAllows)
{
    TFakePrefix prefix;
    const std::string host = prefix.WriteFile("c:\\setup\\exit7.sh", "#!/bin/sh\nexit 7\n");
    // Execute bits follow the read bits minus the umask. For example, umask 027 on 0644 adds owner
    // and group execute, giving 0754, and umask 002 on 0604 skips the unreadable group, giving
    // 0705. Umask 0177 removes every execute bit, so the mode stays 0644 and the start fails with
    // access denied.
    const struct {
        mode_t Umask;
        mode_t Before;
        mode_t After;
    } cases[] = {
        {022, 0644, 0755}, {077, 0644, 0744}, {027, 0644, 0754},
        {022, 0640, 0750}, {002, 0604, 0705}, {0177, 0644, 0644},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(host.c_str(), c.Before), 0);
        std::uint32_t code = 0;
        {
            TUmask mask(c.Umask);
            // When no execute bit can be added the start throws, so ErrorCodeOf catches it. The
            // umask is set only for the run itself.
            code = c.After & 0111 ? CreateProcessAndWait("c:\\setup\\exit7.sh", 1)
                                  : ErrorCodeOf("c:\\setup\\exit7.sh");
        }
        EXPECT_EQ(code, c.After & 0111 ? 7u : ERROR_ACCESS_DENIED) << std::oct << c.Umask;
        struct stat st {};
        ASSERT_EQ(stat(host.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.After) << std::oct << c.Umask << " " << c.Before;
    }
}

TEST(Process, SplitsTheCommandLineAsWindowsDoesWithoutAShell)
{
    TFakePrefix prefix;
    prefix.WriteFile("c:\\Program Files\\Stand In\\args.sh", ArgsScript);
    // The script ends its output with a bar and WINEPREFIX, so every run must also set WINEPREFIX
    // to the prefix root.
    const std::string tail = "|" + prefix.Root();
    const struct {
        const char* CommandLine;
        // The cases show that the spaced path is found quoted or unquoted and in any case, and
        // that text right after a closing quote starts new arguments. Backslashes are literal
        // unless they come before a quote. A doubled quote inside quotes gives one quote, and an
        // empty pair of quotes gives an empty argument.
        std::string Args;
    } cases[] = {
        {R"("c:\program files\stand in\args.sh" a b)", "[a][b]"},
        {R"(c:\program files\stand in\args.sh a "b c")", "[a][b c]"}, // found without quotes
        {R"(   "C:\PROGRAM FILES\STAND IN\ARGS.SH")", ""},
        {R"("c:\program files\stand in\args.sh"x y)", "[x][y]"},
        {R"("c:\program files\stand in\args.sh" "say \"hi\"" x\\y "a\\\\" "" end)",
         R"([say "hi"][x\\y][a\\][][end])"},
        {R"("c:\program files\stand in\args.sh" "in ""quoted"" text" a\"b)",
         R"([in "quoted" text][a"b])"},
        {R"("c:\program files\stand in\args.sh" $(touch pwned) ; `id` > x)",
         "[$(touch][pwned)][;][`id`][>][x]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateProcessAndWait(c.CommandLine, 1), 0u) << c.CommandLine;
        EXPECT_EQ(prefix.ReadFile("c:\\Program Files\\Stand In\\args.txt"), c.Args + tail)
            << c.CommandLine;
    }
    // Shell syntax arrives as plain words and no file named pwned appears, which shows that no
    // shell parses the line.
    EXPECT_FALSE(fs::exists(prefix.HostFile("c:\\Program Files\\Stand In\\pwned")));
}

TEST(Process, ProgramsThatCannotStartRaiseTheSystemError)
{
    TFakePrefix prefix;
    prefix.WriteFile("c:\\setup\\notes.txt", "just text, no interpreter line\n");
    const struct {
        const char* CommandLine;
        // Code 2 covers a missing file, folder or drive, a name with no full path and an empty
        // line. Code 5 is a folder, and 193 is a file with no interpreter line.
        std::uint32_t Code;
    } cases[] = {
        {"c:\\setup\\missing.exe", 2},
        {"c:\\no folder\\setup.exe /quiet", 2},
        {"k:\\setup.exe", 2}, // no such drive
        {"setup.exe", 2},     // not a full path
        {"", 2},
        {"c:\\setup", 5}, // a folder
        {"c:\\setup\\notes.txt", 193},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorCodeOf(c.CommandLine), c.Code) << c.CommandLine;

    std::string message;
    ErrorCodeOf("c:\\setup\\missing.exe", &message);
    // The message is "System Error.  Code: N." with two spaces, then CRLF, then the text that
    // SysErrorMessage gives for the code.
    EXPECT_EQ(message, "System Error.  Code: 2.\r\nThe system cannot find the file specified.");
}

TEST(Process, WindowsProgramsRunThroughWine)
{
    TFakePrefix prefix;
    const std::string exe =
        prefix.WriteFile("c:\\setup\\cvsetup64.exe", std::string("MZ\x90\0", 4));

    {
        TPathFront emptyPath(prefix.DriveFolder('c') + "/setup", true); // no wine anywhere
        std::string message;
        EXPECT_EQ(ErrorCodeOf("c:\\setup\\cvsetup64.exe", &message), 2u);
        EXPECT_EQ(message.rfind("System Error.  Code: 2.\r\n"
                                "The system cannot find the file specified.",
                                0),
                  0u);
        // The standard text comes first and a hint about Wine follows it.
        EXPECT_NE(message.find("Wine is needed to run Windows programs"), std::string::npos);
    }

    // A wine on PATH gets the program's host path and its arguments, in the prefix.
    prefix.WriteFile("c:\\bin\\wine",
                     "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$WINEPREFIX/wine-args.txt\"\nexit 3\n");
    fs::permissions(prefix.HostFile("c:\\bin\\wine"), fs::perms(0755));
    TPathFront wineFirst(prefix.DriveFolder('c') + "/bin");
    EXPECT_EQ(CreateProcessAndWait("c:\\setup\\cvsetup64.exe /S \"x y\"", 1), 3u);
    // The path c:\.. reaches the prefix root, where the script wrote through $WINEPREFIX. Its
    // first argument is the host path that WriteFile returned.
    EXPECT_EQ(prefix.ReadFile("c:\\..\\wine-args.txt"), "[" + exe + "][/S][x y]");
}

TEST(Process, ElevatedStartRunsAsAnyOther)
{
    TFakePrefix prefix;
    prefix.WriteFile("c:\\Setup Files\\args.sh", ArgsScript);

    // The path's case differs from the written file and no arguments are passed, so the output
    // holds only the WINEPREFIX part.
    ShellExecuteRunasAndWait("c:\\setup files\\ARGS.SH");
    EXPECT_EQ(prefix.ReadFile("c:\\Setup Files\\args.txt"), "|" + prefix.Root());
}
