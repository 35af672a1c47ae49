// Processes: split a Windows command line, start the program without a shell
// and wait for it. Windows programs run through wine, whose standard error is
// kept in a log in the prefix and read back for the loader's own failures.
#include "platform/Drives_posix.h"
#include "platform/Errors.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"
#include "platform/WineRun_posix.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::mutex WineStateLock;
std::string LastFailureText; // under WineStateLock

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

[[noreturn]] void RaiseOSError(std::uint32_t Code)
{
    throw EOSError(Code, SysErrorMessage(Code));
}

bool HasExtension(const std::string& Path)
{
    const std::size_t Dot = Path.rfind('.');
    const std::size_t Separator = Path.find_last_of("\\/");
    return Dot != std::string::npos && (Separator == std::string::npos || Dot > Separator);
}

// The file a program name stands for: as written, or with ".exe" appended
// when it has no extension, as Windows looks it up. Empty when neither exists.
std::string ExistingProgram(const std::string& Name)
{
    if (FileExists(Name))
        return Name;
    if (!HasExtension(Name) && FileExists(Name + ".exe"))
        return Name + ".exe";
    return "";
}

// Windows' rules for the arguments after the program name: blanks separate,
// double quotes group, 2n backslashes before a quote give n and the quote
// groups, 2n+1 give n and a literal quote, "" inside a group is a literal quote.
std::vector<std::string> SplitArguments(const std::string& Text)
{
    std::vector<std::string> Args;
    std::size_t I = 0;
    const std::size_t N = Text.size();
    for (;;) {
        while (I < N && IsBlank(Text[I]))
            ++I;
        if (I >= N)
            return Args;
        std::string Arg;
        bool Quoted = false;
        while (I < N && (Quoted || !IsBlank(Text[I]))) {
            if (Text[I] == '\\') {
                std::size_t Count = 0;
                while (I < N && Text[I] == '\\')
                    ++Count, ++I;
                if (I < N && Text[I] == '"') {
                    Arg.append(Count / 2, '\\');
                    if (Count % 2 == 1) {
                        Arg += '"';
                        ++I;
                    }
                } else {
                    Arg.append(Count, '\\');
                }
            } else if (Text[I] == '"') {
                if (Quoted && I + 1 < N && Text[I + 1] == '"') {
                    Arg += '"';
                    I += 2;
                } else {
                    Quoted = !Quoted;
                    ++I;
                }
            } else {
                Arg += Text[I++];
            }
        }
        Args.push_back(Arg);
    }
}

struct TCommand {
    std::string Program; // Windows path
    std::vector<std::string> Args;
};

// The program is a leading quoted path, or else the shortest blank-separated
// start of the line that names an existing file (so "c:\program files\x.exe a"
// finds c:\program files\x.exe), or else the first word.
TCommand SplitCommandLine(const std::string& CommandLine)
{
    std::size_t Start = 0;
    while (Start < CommandLine.size() && IsBlank(CommandLine[Start]))
        ++Start;
    if (Start < CommandLine.size() && CommandLine[Start] == '"') {
        const std::size_t Close = CommandLine.find('"', Start + 1);
        std::string Program = CommandLine.substr(Start + 1, Close - Start - 1);
        if (std::string Existing = ExistingProgram(Program); !Existing.empty())
            Program = Existing;
        if (Close == std::string::npos)
            return {Program, {}};
        return {Program, SplitArguments(CommandLine.substr(Close + 1))};
    }
    std::size_t FirstEnd = std::string::npos;
    for (std::size_t End = Start; End <= CommandLine.size(); ++End) {
        if (End < CommandLine.size() && !IsBlank(CommandLine[End]))
            continue;
        if (End == Start || IsBlank(CommandLine[End - 1]))
            continue;
        if (FirstEnd == std::string::npos)
            FirstEnd = End;
        const std::string Program = ExistingProgram(CommandLine.substr(Start, End - Start));
        if (!Program.empty())
            return {Program, SplitArguments(CommandLine.substr(End))};
    }
    if (FirstEnd == std::string::npos)
        return {"", {}};
    return {CommandLine.substr(Start, FirstEnd - Start),
            SplitArguments(CommandLine.substr(FirstEnd))};
}

// Whether a host file starts with "MZ", the mark of a Windows program;
// nothing (errno set) when it cannot be opened.
std::optional<bool> HostFileIsWindowsProgram(const std::string& Host)
{
    const int Fd = open(Host.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return std::nullopt;
    char Head[2] = {};
    ssize_t N;
    do
        N = read(Fd, Head, sizeof Head);
    while (N < 0 && errno == EINTR);
    close(Fd);
    return N == 2 && Head[0] == 'M' && Head[1] == 'Z';
}

bool StartsWithMZ(const std::string& Host)
{
    const std::optional<bool> Windows = HostFileIsWindowsProgram(Host);
    if (!Windows)
        RaiseOSError(WinErrorFromErrno(errno));
    return *Windows;
}

std::string FindWine()
{
    return FindProgramOnPath("wine");
}

// Downloaded stand-in setups arrive without execute bits: add them wherever
// the file is readable, but only as far as the user's umask lets a new
// executable have them (umask 077: the owner's bit alone).
void MakeExecutable(const std::string& Host, mode_t Mode)
{
    if (Mode & 0111)
        return;
    mode_t Bits = S_IXUSR;
    if (Mode & S_IRGRP)
        Bits |= S_IXGRP;
    if (Mode & S_IROTH)
        Bits |= S_IXOTH;
    Bits &= ~CurrentUmask();
    if (Bits != 0)
        chmod(Host.c_str(), (Mode & 07777) | Bits);
}

// The caller's environment, with WINEPREFIX naming the prefix this layer
// serves, so wine and stand-in setups work in the same prefix.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> Env;
    for (char** E = environ; E && *E; ++E)
        if (std::strncmp(*E, "WINEPREFIX=", 11) != 0)
            Env.emplace_back(*E);
    Env.push_back("WINEPREFIX=" + PrefixFolder());
    return Env;
}

std::vector<char*> PointersOf(std::vector<std::string>& Texts)
{
    std::vector<char*> Pointers;
    for (std::string& T : Texts)
        Pointers.push_back(T.data());
    Pointers.push_back(nullptr);
    return Pointers;
}

// errorFd, when not -1, becomes the child's standard error.
std::uint32_t SpawnAndWait(std::vector<std::string> Argv, int ErrorFd = -1)
{
    std::vector<std::string> Env = ChildEnvironment();
    std::vector<char*> ArgPointers = PointersOf(Argv);
    std::vector<char*> EnvPointers = PointersOf(Env);

    // The child inherits no handles beyond standard input, output and error,
    // and starts with no signal blocked or ignored.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (ErrorFd >= 0)
        posix_spawn_file_actions_adddup2(&Actions, ErrorFd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t None, All;
    sigemptyset(&None);
    sigfillset(&All);
    sigdelset(&All, SIGKILL);
    sigdelset(&All, SIGSTOP);
    posix_spawnattr_setsigmask(&Attributes, &None);
    posix_spawnattr_setsigdefault(&Attributes, &All);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t Pid = 0;
    const int Rc = posix_spawn(&Pid, ArgPointers[0], &Actions, &Attributes, ArgPointers.data(),
                               EnvPointers.data());
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0)
        RaiseOSError(WinErrorFromErrno(Rc));

    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0) {
        if (errno != EINTR)
            RaiseOSError(WinErrorFromErrno(errno));
    }
    if (WIFEXITED(Status))
        return static_cast<std::uint32_t>(WEXITSTATUS(Status));
    if (WIFSIGNALED(Status))
        return 128 + static_cast<std::uint32_t>(WTERMSIG(Status));
    return 0;
}

void SetLastFailure(const std::string& Text)
{
    std::lock_guard<std::mutex> Lock(WineStateLock);
    LastFailureText = Text;
}

bool WriteAll(int Fd, const std::string& Text)
{
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

// Where wine's standard error goes for one run: appended to the log in the
// prefix after a heading line, or, when the prefix cannot take the log, an
// unnamed temporary file whose text goes to our own standard error after the
// run. Collect answers what this run wrote, read back through the descriptor
// wine wrote to: the log's name may name another file by then.
class TWineErrors {
public:
    TWineErrors(const std::string& Host, const std::vector<std::string>& Args)
    {
        std::string Heading = "==== " + UtcNow() + "  " + Host;
        for (const std::string& A : Args)
            Heading += " " + A;
        Heading += "\n";
        FFd = OpenLog();
        if (FFd >= 0 && WriteAll(FFd, Heading)) {
            FStart = lseek(FFd, 0, SEEK_END);
            return;
        }
        if (FFd >= 0)
            close(FFd);
        FTemporary = true;
        const char* Tmp = std::getenv("TMPDIR");
        FFd = open(Tmp && *Tmp ? Tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        FStart = 0;
    }
    ~TWineErrors()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TWineErrors(const TWineErrors&) = delete;
    TWineErrors& operator=(const TWineErrors&) = delete;

    int Fd() const { return FFd; }

    // This run's text, at most its first MaxRead bytes: the loader speaks
    // before the program does.
    std::string Collect()
    {
        static constexpr std::size_t MaxRead = 1 << 20;
        if (FFd < 0 || FStart < 0)
            return "";
        std::string Text;
        std::array<char, 16384> Buffer{};
        off_t At = FStart;
        while (Text.size() < MaxRead) {
            const ssize_t N =
                pread(FFd, Buffer.data(), std::min(Buffer.size(), MaxRead - Text.size()), At);
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0)
                break;
            Text.append(Buffer.data(), static_cast<std::size_t>(N));
            At += N;
        }
        if (FTemporary)
            WriteAll(STDERR_FILENO, Text);
        return Text;
    }

private:
    // The log, when it is a regular file of this user's: anything else at its
    // name (a link, a FIFO that would block, a device, another user's file)
    // is not written to, and -1 sends wine's words to the temporary file.
    // O_NONBLOCK lets the open itself return whatever the name is.
    static int OpenLog()
    {
        const int Fd = open(
            WineLogFile().c_str(),
            O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (Fd < 0)
            return -1;
        struct stat St {};
        const int Flags = fcntl(Fd, F_GETFL);
        if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) || St.st_uid != geteuid() || Flags < 0 ||
            fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
            close(Fd);
            return -1;
        }
        return Fd;
    }

    static std::string UtcNow()
    {
        const std::time_t Now = std::time(nullptr);
        std::tm Parts{};
        gmtime_r(&Now, &Parts);
        char Text[32];
        std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S UTC", &Parts);
        return Text;
    }

    int FFd = -1;
    off_t FStart = -1;
    bool FTemporary = false;
};

std::string Lowered(std::string Text)
{
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

// The NTSTATUS a loader error names ("status c0000135", ": c0000135"), or 0.
std::uint32_t StatusIn(const std::string& Lowered)
{
    for (std::size_t At = Lowered.find("c000"); At != std::string::npos;
         At = Lowered.find("c000", At + 1)) {
        if (At > 0 && std::isxdigit(static_cast<unsigned char>(Lowered[At - 1])))
            continue;
        std::size_t End = At;
        while (End < Lowered.size() && std::isxdigit(static_cast<unsigned char>(Lowered[End])))
            ++End;
        if (End - At == 8)
            return static_cast<std::uint32_t>(std::stoul(Lowered.substr(At, 8), nullptr, 16));
    }
    return 0;
}

bool IsI386Pe(const std::string& Host)
{
    const auto Machine = Host.empty() ? std::nullopt : ReadPeMachine(Host);
    return Machine && *Machine == IMAGE_FILE_MACHINE_I386;
}

// Whether the prefix holds a 32-bit kernel32.dll: in syswow64 of a 64-bit
// prefix, in system32 of a 32-bit one. A prefix made while Wine had no 32-bit
// side has none, and Wine cannot load one there later.
bool PrefixHas32BitSide()
{
    return IsI386Pe(HostPath("c:\\windows\\syswow64\\kernel32.dll")) ||
           IsI386Pe(HostPath("c:\\windows\\system32\\kernel32.dll"));
}

// The lines of wine's standard error that say Wine could not start the
// program, each cut to a readable length, at most a few; empty when none do.
// A line from a program that did start (a fixme, a crash report, the setup's
// own output) is none of them. lacks32 says that the program is not a 64-bit
// one and the prefix has no 32-bit side.
std::string LoaderFailure(const std::string& Said, std::uint32_t ExitCode, bool Lacks32)
{
    static const char* const LoaderMarks[] = {
        "could not load",    "could not find", "could not exec",   "cannot find",  "failed to",
        "not an executable", "bad exe format", "not owned by you", "not found in",
    };
    static constexpr std::size_t MaxLines = 4;
    static constexpr std::size_t MaxLine = 200;
    std::vector<std::string> Lines;
    std::vector<std::string> ModuleErrors; // told only when one names the status
    bool StatusFailed = false;
    std::size_t From = 0;
    while (From < Said.size()) {
        std::size_t End = Said.find('\n', From);
        if (End == std::string::npos)
            End = Said.size();
        std::string Line = Said.substr(From, End - From);
        From = End + 1;
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' '))
            Line.pop_back();
        const std::string Low = Lowered(Line);
        bool Failed = false;
        if (Low.rfind("wine: ", 0) == 0) {
            Failed = std::any_of(std::begin(LoaderMarks), std::end(LoaderMarks),
                                 [&Low](const char* Mark) { return Low.find(Mark) != Low.npos; });
        } else if (Low.find("wine32 is missing") != Low.npos) {
            // Debian's launcher says this before every program when only the
            // 64-bit loader is there; it then tries a 32-bit program in its
            // experimental wow64 mode, which runs it only where the prefix
            // has 32-bit libraries, and ends with 0 either way.
            Failed = Lacks32;
        } else if (Low.find(":err:module:") != Low.npos) {
            // A library the program needs is missing: the loader names it,
            // then ends the process with the status.
            const std::uint32_t Status = StatusIn(Low);
            StatusFailed |= Status != 0 && ExitCode != 0 && (Status & 0xFF) == ExitCode;
            if (ModuleErrors.size() < MaxLines)
                ModuleErrors.push_back(Line);
        }
        if (Failed)
            Lines.push_back(Line);
    }
    if (StatusFailed)
        Lines.insert(Lines.end(), ModuleErrors.begin(), ModuleErrors.end());
    std::vector<std::string> ShortLines;
    for (std::string& Line : Lines) {
        if (Line.size() > MaxLine)
            Line = Line.substr(0, MaxLine - 3) + "...";
        if (ShortLines.size() < MaxLines &&
            std::find(ShortLines.begin(), ShortLines.end(), Line) == ShortLines.end())
            ShortLines.push_back(Line);
    }
    Lines = std::move(ShortLines);
    std::string Text;
    for (const std::string& Line : Lines)
        Text += (Text.empty() ? "" : "\n") + Line;
    return Text;
}

std::uint32_t RunProgram(const std::string& Program, const std::vector<std::string>& Args)
{
    const std::string Host = HostPath(Program);
    if (Host.empty())
        RaiseOSError(ERROR_FILE_NOT_FOUND);
    struct stat St {};
    if (stat(Host.c_str(), &St) != 0)
        RaiseOSError(WinErrorFromErrno(errno));
    if (S_ISDIR(St.st_mode))
        RaiseOSError(ERROR_ACCESS_DENIED);

    SetLastFailure("");
    if (StartsWithMZ(Host))
        return RunHostThroughWine(Host, Args, ReadPeMachine(Host), {});
    MakeExecutable(Host, St.st_mode);
    std::vector<std::string> Argv = {Host};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return SpawnAndWait(std::move(Argv));
}

// The machine an ELF file is built for (3 for i386 in a 32-bit file, 62 for
// x86-64 in a 64-bit one); 0 when it is no ELF file or cannot be read.
int ElfMachine(const std::string& Host)
{
    const int Fd = open(Host.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return 0;
    unsigned char Head[20] = {};
    ssize_t N;
    do
        N = pread(Fd, Head, sizeof Head, 0);
    while (N < 0 && errno == EINTR);
    close(Fd);
    if (N != static_cast<ssize_t>(sizeof Head) || std::memcmp(Head, "\177ELF", 4) != 0)
        return 0;
    const int Machine = Head[18] | (Head[19] << 8);
    if (Head[4] == 1 && Machine == 3)
        return 3;
    if (Head[4] == 2 && Machine == 62)
        return 62;
    return 0;
}

std::string FolderOf(const std::string& Path)
{
    const std::size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Path.substr(0, Slash);
}

// Whether Wine has a 32-bit side: a 32-bit loader, or a 64-bit one built to
// run 32-bit programs itself with 32-bit PE libraries beside it.
bool WineRuns32Bit(const std::string& Root)
{
    const std::string Wine = FindWine();
    // Wine's own layout: bin/wine is the 32-bit loader, bin/wine64 the other.
    if (!Wine.empty() && ElfMachine(Wine) == 3)
        return true;
    // Debian's: /usr/bin/wine is a script that runs /usr/lib/wine/wine for
    // 32-bit programs, from the wine32:i386 package, and falls back to wine64
    // (which runs none of them) when it is missing.
    if (ElfMachine(Root + "/usr/lib/wine/wine") == 3)
        return true;
    if (Wine.empty() || ElfMachine(Wine) != 62)
        return false;
    char* Real = realpath(Wine.c_str(), nullptr);
    if (Real == nullptr)
        return false;
    const std::string Prefix = FolderOf(FolderOf(Real));
    std::free(Real);
    for (const char* Lib : {"/lib/wine", "/lib64/wine"})
        if (IsI386Pe(Prefix + Lib + "/i386-windows/kernel32.dll"))
            return true;
    return false;
}

} // namespace

std::uint32_t RunHostThroughWine(const std::string& Host, const std::vector<std::string>& Args,
                                 std::optional<std::uint16_t> Machine,
                                 const std::function<void()>& LastCheck)
{
    SetLastFailure("");
    const std::string Wine = FindWine();
    if (Wine.empty())
        throw EOSError(ERROR_FILE_NOT_FOUND,
                       SysErrorMessage(ERROR_FILE_NOT_FOUND) +
                           "\r\nWine is needed to run Windows programs, and it is not "
                           "installed on this computer.");
    std::vector<std::string> Argv = {Wine, Host};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    TWineErrors Errors(Host, Args);
    if (LastCheck)
        LastCheck();
    const std::uint32_t Code = SpawnAndWait(std::move(Argv), Errors.Fd());
    const std::string Said = Errors.Collect();
    const bool NotAmd64 = !Machine || *Machine != IMAGE_FILE_MACHINE_AMD64;
    SetLastFailure(LoaderFailure(Said, Code, NotAmd64 && !PrefixHas32BitSide()));
    return Code;
}

// showCmd chooses how a Windows program shows its first window; a program
// started here opens its windows as it likes, so it is accepted and unused.
std::uint32_t CreateProcessAndWait(const std::string& CommandLine, std::uint16_t /*showCmd*/)
{
    // The command line is a C string on Windows: it ends at a NUL.
    const TCommand Command = SplitCommandLine(CommandLine.substr(0, CommandLine.find('\0')));
    return RunProgram(Command.Program, Command.Args);
}

void ShellExecuteRunasAndWait(const std::string& FileName)
{
    RunProgram(FileName, {});
}

std::string WineLogFile()
{
    return PrefixFolder() + "/cvsetup-wine.log";
}

std::string LastWineFailure()
{
    std::lock_guard<std::mutex> Lock(WineStateLock);
    return LastFailureText;
}

// A prefix keeps the libraries of the Wine that made it ("could not load
// kernel32.dll" when a 32-bit program needs what it lacks). One whose system32
// has no kernel32.dll is not made yet: wine makes it with what it has.
TWin32Support Check32BitSupport(const std::string& HostRoot)
{
    if (!WineRuns32Bit(HostRoot))
        return TWin32Support::NoWine32;
    if (!ReadPeMachine(HostPath("c:\\windows\\system32\\kernel32.dll")))
        return TWin32Support::Ready;
    return PrefixHas32BitSide() ? TWin32Support::Ready : TWin32Support::PrefixLacks32;
}

std::optional<bool> IsWindowsProgram(const std::string& WindowsPath)
{
    const std::string Host = HostPath(WindowsPath);
    if (Host.empty())
        return std::nullopt;
    return HostFileIsWindowsProgram(Host);
}

bool IsTerminal(TStandardStream Stream)
{
    const int Fd = Stream == TStandardStream::Input    ? STDIN_FILENO
                   : Stream == TStandardStream::Output ? STDOUT_FILENO
                                                       : STDERR_FILENO;
    return isatty(Fd) == 1;
}
