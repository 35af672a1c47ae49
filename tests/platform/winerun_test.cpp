// Windows programs started through wine: wine's standard error in the log of
// the prefix, Wine's own failures to start a program told to the caller, and
// the check whether Wine and the prefix can run 32-bit programs.
#include "fixtures/FakePrefix.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/ProcessScopes.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A stand-in wine that says what said.txt beside it holds on standard error
// and exits with the number in code.txt, as Wine's loader does when it cannot
// start a program.
const char* SayingWine = "#!/bin/sh\n"
                         "cat \"${0%/*}/said.txt\" >&2\n"
                         "exit \"$(cat \"${0%/*}/code.txt\")\"\n";

std::string ReadHostFile(const std::string& host)
{
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void MakeExecutableFile(const std::string& host, const std::string& content)
{
    fs::create_directories(fs::path(host).parent_path());
    WriteBytesToFile(host, content);
    fs::permissions(host, fs::perms(0755));
}

enum class TKind { I386, Amd64, NotPe };

std::string ProgramBytes(TKind kind)
{
    if (kind == TKind::NotPe)
        return std::string("MZ\x90\0", 4); // a DOS program, say
    return BuildPeWithoutResources(kind == TKind::Amd64);
}

const char* Hint = "it looks like wine32 is missing, you should install it.\n"
                   "multiarch needs to be enabled first.  as root, please\n"
                   "execute \"dpkg --add-architecture i386 && apt-get update &&\n"
                   "apt-get install wine32:i386\"\n";

} // namespace

TEST(WineRun, LoaderFailuresAreToldAndEveryRunIsLogged)
{
    TFakePrefix prefix;
    const std::string bin = prefix.DriveFolder('c') + "/bin";
    MakeExecutableFile(bin + "/wine", SayingWine);
    TPathFront wineFirst(bin);

    struct TRow {
        const char* Name;
        TKind Kind;
        std::string Said;
        int Code;
        std::string Failure;
        bool PrefixHas32 = false; // syswow64 holds a 32-bit kernel32.dll
    };
    const std::string kernel32 = "wine: could not load kernel32.dll, status c0000135";
    const std::string ldr = "0024:err:module:LdrInitializeThunk Importing dlls for "
                            "L\"C:\\\\setup\\\\setup.exe\" failed, status c0000135";
    const std::string importDll = "0024:err:module:import_dll Library MSVCP140.dll (which is "
                                  "needed by L\"C:\\\\setup\\\\setup.exe\") not found";
    const std::string noise = "0050:err:winediag:nodrv_CreateWindow Application tried to "
                              "create a window, but no driver could be loaded.\n"
                              "0050:fixme:ntdll:NtQuerySystemInformation info_class "
                              "SYSTEM_PERFORMANCE_INFORMATION\n";
    const TRow rows[] = {
        {"prefix made without 32-bit kernel32", TKind::I386,
         noise + kernel32 + "\n" + kernel32 + "\n", 53, kernel32},
        {"only the 64-bit loader, 32-bit program", TKind::I386,
         std::string(Hint) + "wine: starting L\"C:\\\\setup.exe\" in experimental wow64 mode\n", 0,
         "it looks like wine32 is missing, you should install it."},
        {"only the 64-bit loader, DOS program", TKind::NotPe, Hint, 0,
         "it looks like wine32 is missing, you should install it."},
        {"only the 64-bit loader, 64-bit program runs", TKind::Amd64, std::string(Hint) + noise, 0,
         ""},
        {"only the 64-bit loader, 32-bit program, prefix with a 32-bit side", TKind::I386,
         std::string(Hint) + noise, 0, "", true},
        {"program file refused", TKind::I386,
         "wine: failed to open L\"C:\\\\setup\\\\setup.exe\": c0000135\n", 53,
         "wine: failed to open L\"C:\\\\setup\\\\setup.exe\": c0000135"},
        {"a library the program needs is missing", TKind::Amd64,
         noise + importDll + "\n" + ldr + "\n", 53, importDll + "\n" + ldr},
        {"a library a child needed was missing, the setup went on", TKind::Amd64,
         importDll + "\n" + ldr + "\n", 0, ""},
        {"the setup's own exit code 53", TKind::I386, noise, 53, ""},
        {"a new prefix", TKind::I386,
         "wine: created the configuration directory '/home/u/.wine'\n" + noise, 0, ""},
        {"the program crashed after it started", TKind::I386,
         "wine: Unhandled page fault on read access to 00000000 at address 00401000 "
         "(thread 0024), starting debugger...\n",
         5, ""},
        {"a very long loader line is cut", TKind::I386,
         "wine: could not load " + std::string(400, 'x') + ".dll, status c0000135\n", 53,
         "wine: could not load " + std::string(176, 'x') + "..."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteBytesToFile(bin + "/said.txt", row.Said);
        WriteBytesToFile(bin + "/code.txt", std::to_string(row.Code) + "\n");
        const std::string exe = prefix.WriteFile("c:\\setup\\setup.exe", ProgramBytes(row.Kind));
        fs::remove_all(prefix.Root() + "/drive_c/windows");
        if (row.PrefixHas32) {
            prefix.WriteFile("c:\\windows\\system32\\kernel32.dll", ProgramBytes(TKind::Amd64));
            prefix.WriteFile("c:\\windows\\syswow64\\kernel32.dll", ProgramBytes(TKind::I386));
        }
        // The program's exit code is answered as it is, failure or not.
        EXPECT_EQ(CreateProcessAndWait("c:\\setup\\setup.exe /S", 1),
                  static_cast<std::uint32_t>(row.Code));
        EXPECT_EQ(LastWineFailure(), row.Failure);

        // The log ends with this run: a heading naming the program and the
        // time, then what wine said, unchanged.
        const std::string log = ReadHostFile(WineLogFile());
        const std::string heading = "  " + exe + " /S\n";
        const std::size_t at = log.rfind(heading);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.substr(at + heading.size()), row.Said);
        const std::size_t lineStart =
            log.rfind("\n", at) == std::string::npos ? 0 : log.rfind("\n", at) + 1;
        const std::string stamp = log.substr(lineStart, at - lineStart);
        EXPECT_TRUE(
            std::regex_match(stamp, std::regex(R"(==== \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)")))
            << stamp;
    }
    EXPECT_EQ(WineLogFile(), prefix.Root() + "/cvsetup-wine.log");
    // Appended: every run is still there.
    std::size_t runs = 0;
    const std::string log = ReadHostFile(WineLogFile());
    for (std::size_t at = log.find("==== "); at != std::string::npos;
         at = log.find("==== ", at + 1))
        ++runs;
    EXPECT_EQ(runs, std::size(rows));

    // A native program clears what the last Windows program left.
    WriteBytesToFile(bin + "/said.txt", kernel32 + "\n");
    WriteBytesToFile(bin + "/code.txt", "53\n");
    CreateProcessAndWait("c:\\setup\\setup.exe", 1);
    ASSERT_EQ(LastWineFailure(), kernel32);
    prefix.WriteFile("c:\\setup\\native.sh", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(CreateProcessAndWait("c:\\setup\\native.sh", 1), 0u);
    EXPECT_EQ(LastWineFailure(), "");
}

namespace {

// Runs a command line on a thread of its own, so that a run that blocks fails
// the test instead of hanging it: after a minute a reader opened on the log
// (a FIFO there would hold a writer) lets the run end.
std::uint32_t RunBounded(const std::string& commandLine)
{
    std::future<std::uint32_t> run = std::async(
        std::launch::async, [commandLine] { return CreateProcessAndWait(commandLine, 1); });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the run blocked on the log";
        const int reader = open(WineLogFile().c_str(), O_RDONLY | O_NONBLOCK);
        run.wait();
        if (reader >= 0)
            close(reader);
    }
    return run.get();
}

} // namespace

// When the log in the prefix is anything but a regular file of this user's,
// nothing is written there or where it leads, the run is not held up, the
// failure is still told, and what wine said reaches the installer's own
// standard error.
TEST(WineRun, FailureToldWhenTheLogCannotBeWritten)
{
    TFakePrefix prefix;
    const std::string bin = prefix.DriveFolder('c') + "/bin";
    MakeExecutableFile(bin + "/wine", SayingWine);
    TPathFront wineFirst(bin);
    const std::string kernel32 = "wine: could not load kernel32.dll, status c0000135";
    WriteBytesToFile(bin + "/said.txt", kernel32 + "\n");
    WriteBytesToFile(bin + "/code.txt", "53\n");
    prefix.WriteFile("c:\\setup\\setup.exe", BuildPeWithoutResources(false));
    const std::string elsewhere = prefix.Root() + "/elsewhere.log";

    struct TRow {
        const char* Name;
        std::function<bool()> Block; // false: this user cannot make it
    };
    const TRow rows[] = {
        {"a folder in its place", [&] { return fs::create_directory(WineLogFile()); }},
        {"a link to nothing",
         [&] {
             fs::create_symlink(elsewhere, WineLogFile());
             return true;
         }},
        {"a link to a file of ours",
         [&] {
             WriteBytesToFile(elsewhere, "kept\n");
             fs::create_symlink(elsewhere, WineLogFile());
             return true;
         }},
        {"a FIFO, which holds a writer until someone reads",
         [&] { return mkfifo(WineLogFile().c_str(), 0600) == 0; }},
        {"another user's file",
         [&] {
             WriteBytesToFile(WineLogFile(), "kept\n");
             return chown(WineLogFile().c_str(), 65534, 65534) == 0;
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::error_code error;
        fs::remove_all(WineLogFile(), error);
        fs::remove(elsewhere, error);
        if (!row.Block()) {
            std::cout << "skipped (cannot be made by this user): " << row.Name << "\n";
            continue;
        }
        const fs::file_type kind = fs::symlink_status(WineLogFile()).type();
        const bool hadElsewhere = fs::exists(elsewhere);
        testing::internal::CaptureStderr();
        const std::uint32_t code = RunBounded("c:\\setup\\setup.exe");
        const std::string ownError = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 53u);
        EXPECT_EQ(LastWineFailure(), kernel32);
        EXPECT_EQ(ownError, kernel32 + "\n");
        EXPECT_EQ(fs::symlink_status(WineLogFile()).type(), kind);
        if (kind == fs::file_type::regular) {
            EXPECT_EQ(ReadHostFile(WineLogFile()), "kept\n");
        }
        EXPECT_EQ(fs::exists(elsewhere), hadElsewhere); // a link is never followed
        if (hadElsewhere) {
            EXPECT_EQ(ReadHostFile(elsewhere), "kept\n");
        }
    }
    fs::remove_all(WineLogFile());
}

// What wine said is read back from the log it wrote to, also when the log's
// name names another file by the time wine ends (rotated away, or planted).
TEST(WineRun, WhatWineSaidIsReadFromTheLogItWroteTo)
{
    TFakePrefix prefix;
    const std::string bin = prefix.DriveFolder('c') + "/bin";
    MakeExecutableFile(bin + "/wine",
                       "#!/bin/sh\n"
                       "echo 'wine: could not load kernel32.dll, status c0000135' >&2\n"
                       "log=\"$WINEPREFIX/cvsetup-wine.log\"\n"
                       "mv \"$log\" \"$WINEPREFIX/rotated.log\"\n"
                       "{ head -c 20000 /dev/zero | tr '\\0' x; echo;\n"
                       "  echo 'wine: could not load planted.dll, status c0000135'; } > \"$log\"\n"
                       "exit 53\n");
    TPathFront wineFirst(bin);
    prefix.WriteFile("c:\\setup\\setup.exe", BuildPeWithoutResources(false));

    EXPECT_EQ(CreateProcessAndWait("c:\\setup\\setup.exe", 1), 53u);
    EXPECT_EQ(LastWineFailure(), "wine: could not load kernel32.dll, status c0000135");
    const std::string rotated = ReadHostFile(prefix.Root() + "/rotated.log");
    EXPECT_NE(rotated.find("setup.exe\nwine: could not load kernel32.dll"), std::string::npos)
        << rotated;
}

namespace {

// The first bytes of an ELF executable: class 1 (32-bit) or 2 (64-bit) and
// the machine, 3 (i386) or 62 (x86-64).
std::string ElfHead(int elfClass, int machine)
{
    std::string head(64, '\0');
    head.replace(0, 4, "\177ELF");
    head[4] = static_cast<char>(elfClass);
    head[5] = 1; // little-endian
    head[6] = 1;
    head[16] = 2; // ET_EXEC
    head[18] = static_cast<char>(machine);
    return head;
}

enum class TWineOnPath { Script, Elf32, Elf64, Elf64WithI386Dlls };
enum class TLoader { None, Elf32, Elf64 };
enum class TPrefix { NotMade, Win32, Win64WithWow, Win64NoSyswow64, Win64Amd64InSyswow64 };

} // namespace

TEST(WineRun, ThirtyTwoBitSupportFollowsWineAndThePrefix)
{
    using R = TWin32Support;
    struct TRow {
        TWineOnPath Wine;
        TLoader DebianLoader; // /usr/lib/wine/wine under the root
        TPrefix Prefix;
        R Expected;
    };
    const TRow rows[] = {
        // Debian's launcher script: the 32-bit loader decides.
        {TWineOnPath::Script, TLoader::Elf32, TPrefix::Win64WithWow, R::Ready},
        {TWineOnPath::Script, TLoader::Elf32, TPrefix::NotMade, R::Ready},
        {TWineOnPath::Script, TLoader::Elf32, TPrefix::Win32, R::Ready},
        {TWineOnPath::Script, TLoader::Elf32, TPrefix::Win64NoSyswow64, R::PrefixLacks32},
        {TWineOnPath::Script, TLoader::Elf32, TPrefix::Win64Amd64InSyswow64, R::PrefixLacks32},
        {TWineOnPath::Script, TLoader::None, TPrefix::Win64WithWow, R::NoWine32},
        {TWineOnPath::Script, TLoader::None, TPrefix::NotMade, R::NoWine32},
        {TWineOnPath::Script, TLoader::Elf64, TPrefix::Win64WithWow, R::NoWine32},
        // Wine's own layout: wine is the 32-bit loader itself.
        {TWineOnPath::Elf32, TLoader::None, TPrefix::Win64WithWow, R::Ready},
        {TWineOnPath::Elf32, TLoader::None, TPrefix::Win64NoSyswow64, R::PrefixLacks32},
        // A 64-bit wine runs 32-bit programs only with 32-bit libraries beside it.
        {TWineOnPath::Elf64, TLoader::None, TPrefix::Win64WithWow, R::NoWine32},
        {TWineOnPath::Elf64WithI386Dlls, TLoader::None, TPrefix::Win64WithWow, R::Ready},
        {TWineOnPath::Elf64WithI386Dlls, TLoader::None, TPrefix::Win64NoSyswow64, R::PrefixLacks32},
    };
    const std::string pe32 = BuildPeWithoutResources(false);
    const std::string pe64 = BuildPeWithoutResources(true);
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "wine " << static_cast<int>(row.Wine) << ", loader "
                                        << static_cast<int>(row.DebianLoader) << ", prefix "
                                        << static_cast<int>(row.Prefix));
        TFakePrefix prefix;
        const std::string host = prefix.Root() + "/host";
        const std::string wineHome = prefix.Root() + "/opt/wine";
        switch (row.Wine) {
        case TWineOnPath::Script:
            MakeExecutableFile(wineHome + "/bin/wine", "#!/bin/sh\nexit 0\n");
            break;
        case TWineOnPath::Elf32:
            MakeExecutableFile(wineHome + "/bin/wine", ElfHead(1, 3));
            break;
        case TWineOnPath::Elf64WithI386Dlls:
            fs::create_directories(wineHome + "/lib/wine/i386-windows");
            WriteBytesToFile(wineHome + "/lib/wine/i386-windows/kernel32.dll", pe32);
            [[fallthrough]];
        case TWineOnPath::Elf64:
            MakeExecutableFile(wineHome + "/bin/wine", ElfHead(2, 62));
            break;
        }
        if (row.DebianLoader != TLoader::None)
            MakeExecutableFile(host + "/usr/lib/wine/wine",
                               row.DebianLoader == TLoader::Elf32 ? ElfHead(1, 3) : ElfHead(2, 62));
        switch (row.Prefix) {
        case TPrefix::NotMade:
            break;
        case TPrefix::Win32:
            prefix.WriteFile("c:\\windows\\system32\\kernel32.dll", pe32);
            break;
        case TPrefix::Win64WithWow:
            prefix.WriteFile("c:\\windows\\system32\\kernel32.dll", pe64);
            prefix.WriteFile("c:\\windows\\syswow64\\kernel32.dll", pe32);
            break;
        case TPrefix::Win64NoSyswow64:
            prefix.WriteFile("c:\\windows\\system32\\kernel32.dll", pe64);
            prefix.WriteFile("c:\\windows\\syswow64\\zlib1.dll", pe32);
            break;
        case TPrefix::Win64Amd64InSyswow64:
            prefix.WriteFile("c:\\windows\\system32\\kernel32.dll", pe64);
            prefix.WriteFile("c:\\windows\\syswow64\\kernel32.dll", pe64);
            break;
        }
        TPathFront wineFirst(wineHome + "/bin");
        EXPECT_EQ(Check32BitSupport(host), row.Expected);
    }
}
