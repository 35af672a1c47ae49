// Processes: split a Windows command line, start the program without a shell
// and wait for it. Windows programs run through wine.
#include "platform/Drives_posix.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool ElevationRefused = false;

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

bool StartsWithMZ(const std::string& host)
{
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseOSError(WinErrorFromErrno(errno));
    char head[2] = {};
    ssize_t n;
    do
        n = read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    close(fd);
    return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

std::string FindWine()
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', from);
        std::string folder = folders.substr(from, colon - from);
        if (!folder.empty()) { // an empty entry (the current folder) is not searched
            const std::string candidate = folder + "/wine";
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos)
            return "";
        from = colon + 1;
    }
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

std::uint32_t SpawnAndWait(std::vector<std::string> argv)
{
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argPointers = PointersOf(argv);
    std::vector<char*> envPointers = PointersOf(env);

    // The child inherits no handles beyond standard input, output and error,
    // and starts with no signal blocked or ignored.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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

    std::vector<std::string> argv;
    if (StartsWithMZ(host)) {
        const std::string wine = FindWine();
        if (wine.empty())
            throw EOSError(ERROR_FILE_NOT_FOUND,
                           SysErrorMessage(ERROR_FILE_NOT_FOUND) +
                               "\r\nWine is needed to run Windows programs, and it is not "
                               "installed on this computer.");
        argv = {wine, host};
    } else {
        MakeExecutable(host, st.st_mode);
        argv = {host};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnAndWait(std::move(argv));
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
