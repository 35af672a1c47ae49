// Processes: split a Windows command line, start the program without a shell
// and wait for it. Windows programs run through wine, whose standard error is
// kept in a log in the prefix and read back for the loader's own failures.
#include "platform/Drives_posix.h"
#include "platform/Errors.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool ElevationRefused = false;

std::mutex WineStateLock;
std::string LastFailureText; // under WineStateLock
std::string WineRoot;        // under WineStateLock

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

[[noreturn]] void RaiseOSError(std::uint32_t code)
{
    throw EOSError(code, SysErrorMessage(code));
}

bool HasExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of("\\/");
    return dot != std::string::npos && (separator == std::string::npos || dot > separator);
}

// The file a program name stands for: as written, or with ".exe" appended
// when it has no extension, as Windows looks it up. Empty when neither exists.
std::string ExistingProgram(const std::string& name)
{
    if (FileExists(name))
        return name;
    if (!HasExtension(name) && FileExists(name + ".exe"))
        return name + ".exe";
    return "";
}

// Windows' rules for the arguments after the program name: blanks separate,
// double quotes group, 2n backslashes before a quote give n and the quote
// groups, 2n+1 give n and a literal quote, "" inside a group is a literal quote.
std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            return args;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(text[i]))) {
            if (text[i] == '\\') {
                std::size_t count = 0;
                while (i < n && text[i] == '\\')
                    ++count, ++i;
                if (i < n && text[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (text[i] == '"') {
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += text[i++];
            }
        }
        args.push_back(arg);
    }
}

struct TCommand {
    std::string Program; // Windows path
    std::vector<std::string> Args;
};

// The program is a leading quoted path, or else the shortest blank-separated
// start of the line that names an existing file (so "c:\program files\x.exe a"
// finds c:\program files\x.exe), or else the first word.
TCommand SplitCommandLine(const std::string& commandLine)
{
    std::size_t start = 0;
    while (start < commandLine.size() && IsBlank(commandLine[start]))
        ++start;
    if (start < commandLine.size() && commandLine[start] == '"') {
        const std::size_t close = commandLine.find('"', start + 1);
        std::string program = commandLine.substr(start + 1, close - start - 1);
        if (std::string existing = ExistingProgram(program); !existing.empty())
            program = existing;
        if (close == std::string::npos)
            return {program, {}};
        return {program, SplitArguments(commandLine.substr(close + 1))};
    }
    std::size_t firstEnd = std::string::npos;
    for (std::size_t end = start; end <= commandLine.size(); ++end) {
        if (end < commandLine.size() && !IsBlank(commandLine[end]))
            continue;
        if (end == start || IsBlank(commandLine[end - 1]))
            continue;
        if (firstEnd == std::string::npos)
            firstEnd = end;
        const std::string program = ExistingProgram(commandLine.substr(start, end - start));
        if (!program.empty())
            return {program, SplitArguments(commandLine.substr(end))};
    }
    if (firstEnd == std::string::npos)
        return {"", {}};
    return {commandLine.substr(start, firstEnd - start),
            SplitArguments(commandLine.substr(firstEnd))};
}

// Whether a host file starts with "MZ", the mark of a Windows program;
// nothing (errno set) when it cannot be opened.
std::optional<bool> HostFileIsWindowsProgram(const std::string& host)
{
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char head[2] = {};
    ssize_t n;
    do
        n = read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

bool StartsWithMZ(const std::string& host)
{
    const std::optional<bool> windows = HostFileIsWindowsProgram(host);
    if (!windows)
        RaiseOSError(WinErrorFromErrno(errno));
    return *windows;
}

std::string FindWine()
{
    return FindProgramOnPath("wine");
}

// Downloaded stand-in setups arrive without execute bits: add them wherever
// the file is readable, but only as far as the user's umask lets a new
// executable have them (umask 077: the owner's bit alone).
void MakeExecutable(const std::string& host, mode_t mode)
{
    if (mode & 0111)
        return;
    mode_t bits = S_IXUSR;
    if (mode & S_IRGRP)
        bits |= S_IXGRP;
    if (mode & S_IROTH)
        bits |= S_IXOTH;
    bits &= ~CurrentUmask();
    if (bits != 0)
        chmod(host.c_str(), (mode & 07777) | bits);
}

// The caller's environment, with WINEPREFIX naming the prefix this layer
// serves, so wine and stand-in setups work in the same prefix.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "WINEPREFIX=", 11) != 0)
            env.emplace_back(*e);
    env.push_back("WINEPREFIX=" + PrefixFolder());
    return env;
}

std::vector<char*> PointersOf(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// errorFd, when not -1, becomes the child's standard error.
std::uint32_t SpawnAndWait(std::vector<std::string> argv, int errorFd = -1)
{
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argPointers = PointersOf(argv);
    std::vector<char*> envPointers = PointersOf(env);

    // The child inherits no handles beyond standard input, output and error,
    // and starts with no signal blocked or ignored.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argPointers[0], &actions, &attributes, argPointers.data(),
                               envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        RaiseOSError(WinErrorFromErrno(rc));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            RaiseOSError(WinErrorFromErrno(errno));
    }
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128 + static_cast<std::uint32_t>(WTERMSIG(status));
    return 0;
}

void SetLastFailure(const std::string& text)
{
    std::lock_guard<std::mutex> lock(WineStateLock);
    LastFailureText = text;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Where wine's standard error goes for one run: appended to the log in the
// prefix after a heading line, or, when the prefix folder cannot take the log,
// an unnamed temporary file whose text goes to our own standard error after
// the run. Collect answers what this run wrote.
class TWineErrors {
public:
    TWineErrors(const std::string& host, const std::vector<std::string>& args)
    {
        std::string heading = "==== " + UtcNow() + "  " + host;
        for (const std::string& a : args)
            heading += " " + a;
        heading += "\n";
        FFd = open(WineLogFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                   0666);
        if (FFd >= 0 && WriteAll(FFd, heading)) {
            FStart = lseek(FFd, 0, SEEK_END);
            return;
        }
        if (FFd >= 0)
            close(FFd);
        FTemporary = true;
        const char* tmp = std::getenv("TMPDIR");
        FFd = open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
        const int reader = FTemporary ? FFd : open(WineLogFile().c_str(), O_RDONLY | O_CLOEXEC);
        if (reader < 0)
            return "";
        std::string text;
        std::array<char, 16384> buffer{};
        off_t at = FStart;
        while (text.size() < MaxRead) {
            const ssize_t n =
                pread(reader, buffer.data(), std::min(buffer.size(), MaxRead - text.size()), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer.data(), static_cast<std::size_t>(n));
            at += n;
        }
        if (reader != FFd)
            close(reader);
        if (FTemporary)
            WriteAll(STDERR_FILENO, text);
        return text;
    }

private:
    static std::string UtcNow()
    {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        gmtime_r(&now, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
        return text;
    }

    int FFd = -1;
    off_t FStart = -1;
    bool FTemporary = false;
};

std::string Lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The NTSTATUS a loader error names ("status c0000135", ": c0000135"), or 0.
std::uint32_t StatusIn(const std::string& lowered)
{
    for (std::size_t at = lowered.find("c000"); at != std::string::npos;
         at = lowered.find("c000", at + 1)) {
        if (at > 0 && std::isxdigit(static_cast<unsigned char>(lowered[at - 1])))
            continue;
        std::size_t end = at;
        while (end < lowered.size() && std::isxdigit(static_cast<unsigned char>(lowered[end])))
            ++end;
        if (end - at == 8)
            return static_cast<std::uint32_t>(std::stoul(lowered.substr(at, 8), nullptr, 16));
    }
    return 0;
}

bool IsI386Pe(const std::string& host)
{
    const auto machine = host.empty() ? std::nullopt : ReadPeMachine(host);
    return machine && *machine == IMAGE_FILE_MACHINE_I386;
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
std::string LoaderFailure(const std::string& said, std::uint32_t exitCode, bool lacks32)
{
    static const char* const LoaderMarks[] = {
        "could not load",    "could not find", "could not exec",   "cannot find",  "failed to",
        "not an executable", "bad exe format", "not owned by you", "not found in",
    };
    static constexpr std::size_t MaxLines = 4;
    static constexpr std::size_t MaxLine = 200;
    std::vector<std::string> lines;
    std::vector<std::string> moduleErrors; // told only when one names the status
    bool statusFailed = false;
    std::size_t from = 0;
    while (from < said.size()) {
        std::size_t end = said.find('\n', from);
        if (end == std::string::npos)
            end = said.size();
        std::string line = said.substr(from, end - from);
        from = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const std::string low = Lowered(line);
        bool failed = false;
        if (low.rfind("wine: ", 0) == 0) {
            failed = std::any_of(std::begin(LoaderMarks), std::end(LoaderMarks),
                                 [&low](const char* mark) { return low.find(mark) != low.npos; });
        } else if (low.find("wine32 is missing") != low.npos) {
            // Debian's launcher says this before every program when only the
            // 64-bit loader is there; it then tries a 32-bit program in its
            // experimental wow64 mode, which runs it only where the prefix
            // has 32-bit libraries, and ends with 0 either way.
            failed = lacks32;
        } else if (low.find(":err:module:") != low.npos) {
            // A library the program needs is missing: the loader names it,
            // then ends the process with the status.
            const std::uint32_t status = StatusIn(low);
            statusFailed |= status != 0 && exitCode != 0 && (status & 0xFF) == exitCode;
            if (moduleErrors.size() < MaxLines)
                moduleErrors.push_back(line);
        }
        if (failed)
            lines.push_back(line);
    }
    if (statusFailed)
        lines.insert(lines.end(), moduleErrors.begin(), moduleErrors.end());
    std::vector<std::string> shortLines;
    for (std::string& line : lines) {
        if (line.size() > MaxLine)
            line = line.substr(0, MaxLine - 3) + "...";
        if (shortLines.size() < MaxLines &&
            std::find(shortLines.begin(), shortLines.end(), line) == shortLines.end())
            shortLines.push_back(line);
    }
    lines = std::move(shortLines);
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::uint32_t RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    const std::string host = HostPath(program);
    if (host.empty())
        RaiseOSError(ERROR_FILE_NOT_FOUND);
    struct stat st {};
    if (stat(host.c_str(), &st) != 0)
        RaiseOSError(WinErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode))
        RaiseOSError(ERROR_ACCESS_DENIED);

    SetLastFailure("");
    std::vector<std::string> argv;
    if (StartsWithMZ(host)) {
        const std::string wine = FindWine();
        if (wine.empty())
            throw EOSError(ERROR_FILE_NOT_FOUND,
                           SysErrorMessage(ERROR_FILE_NOT_FOUND) +
                               "\r\nWine is needed to run Windows programs, and it is not "
                               "installed on this computer.");
        argv = {wine, host};
        argv.insert(argv.end(), args.begin(), args.end());
        TWineErrors errors(host, args);
        const std::uint32_t code = SpawnAndWait(std::move(argv), errors.Fd());
        const std::string said = errors.Collect();
        const auto machine = ReadPeMachine(host);
        const bool notAmd64 = !machine || *machine != IMAGE_FILE_MACHINE_AMD64;
        SetLastFailure(LoaderFailure(said, code, notAmd64 && !PrefixHas32BitSide()));
        return code;
    }
    MakeExecutable(host, st.st_mode);
    argv = {host};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnAndWait(std::move(argv));
}

// The machine an ELF file is built for (3 for i386 in a 32-bit file, 62 for
// x86-64 in a 64-bit one); 0 when it is no ELF file or cannot be read.
int ElfMachine(const std::string& host)
{
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char head[20] = {};
    ssize_t n;
    do
        n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "\177ELF", 4) != 0)
        return 0;
    const int machine = head[18] | (head[19] << 8);
    if (head[4] == 1 && machine == 3)
        return 3;
    if (head[4] == 2 && machine == 62)
        return 62;
    return 0;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Whether Wine has a 32-bit side: a 32-bit loader, or a 64-bit one built to
// run 32-bit programs itself with 32-bit PE libraries beside it.
bool WineRuns32Bit()
{
    std::string root;
    {
        std::lock_guard<std::mutex> lock(WineStateLock);
        root = WineRoot;
    }
    const std::string wine = FindWine();
    // Wine's own layout: bin/wine is the 32-bit loader, bin/wine64 the other.
    if (!wine.empty() && ElfMachine(wine) == 3)
        return true;
    // Debian's: /usr/bin/wine is a script that runs /usr/lib/wine/wine for
    // 32-bit programs, from the wine32:i386 package, and falls back to wine64
    // (which runs none of them) when it is missing.
    if (ElfMachine(root + "/usr/lib/wine/wine") == 3)
        return true;
    if (wine.empty() || ElfMachine(wine) != 62)
        return false;
    char* real = realpath(wine.c_str(), nullptr);
    if (real == nullptr)
        return false;
    const std::string prefix = FolderOf(FolderOf(real));
    std::free(real);
    for (const char* lib : {"/lib/wine", "/lib64/wine"})
        if (IsI386Pe(prefix + lib + "/i386-windows/kernel32.dll"))
            return true;
    return false;
}

} // namespace

// showCmd chooses how a Windows program shows its first window; a program
// started here opens its windows as it likes, so it is accepted and unused.
std::uint32_t CreateProcessAndWait(const std::string& commandLine, std::uint16_t /*showCmd*/)
{
    // The command line is a C string on Windows: it ends at a NUL.
    const TCommand command = SplitCommandLine(commandLine.substr(0, commandLine.find('\0')));
    return RunProgram(command.Program, command.Args);
}

void ShellExecuteRunasAndWait(const std::string& fileName)
{
    if (ElevationRefused)
        RaiseOSError(ERROR_CANCELLED);
    RunProgram(fileName, {});
}

void SetElevationRefused(bool refused)
{
    ElevationRefused = refused;
}

std::string WineLogFile()
{
    return PrefixFolder() + "/cvsetup-wine.log";
}

std::string LastWineFailure()
{
    std::lock_guard<std::mutex> lock(WineStateLock);
    return LastFailureText;
}

// A prefix keeps the libraries of the Wine that made it ("could not load
// kernel32.dll" when a 32-bit program needs what it lacks). One whose system32
// has no kernel32.dll is not made yet: wine makes it with what it has.
TWin32Support Check32BitSupport()
{
    if (!WineRuns32Bit())
        return TWin32Support::NoWine32;
    if (!ReadPeMachine(HostPath("c:\\windows\\system32\\kernel32.dll")))
        return TWin32Support::Ready;
    return PrefixHas32BitSide() ? TWin32Support::Ready : TWin32Support::PrefixLacks32;
}

void SetWineRootForTests(const std::string& hostFolder)
{
    std::lock_guard<std::mutex> lock(WineStateLock);
    WineRoot = hostFolder;
}

std::optional<bool> IsWindowsProgram(const std::string& windowsPath)
{
    const std::string host = HostPath(windowsPath);
    if (host.empty())
        return std::nullopt;
    return HostFileIsWindowsProgram(host);
}
