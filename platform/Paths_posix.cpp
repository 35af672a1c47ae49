// Windows paths <-> host paths through the drives of the prefix. Components
// match exactly or, failing that, without regard to ASCII case, as Wine
// matches them; Windows texts are windows-1252, host paths UTF-8.
#include "platform/Drives_posix.h"
#include "platform/FolderFd_posix.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsSeparator(char C)
{
    return C == '\\' || C == '/';
}

// Lengths are compared first, because std::equal with three iterators reads as many characters of
// B as A has.
bool SameAsciiText(const std::string& A, const std::string& B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) ==
                      std::tolower(static_cast<unsigned char>(Y));
           });
}

// Drops "." and empty components and lets ".." remove the one before it, but
// never climb above the start.
void AppendComponent(std::vector<std::string>& Components, const std::string& Component)
{
    if (Component.empty() || Component == ".")
        return;
    if (Component == "..") {
        if (!Components.empty())
            Components.pop_back();
        return;
    }
    Components.push_back(Component);
}

// From skips a prefix such as a drive's "c:"; e.g. "c:\a\..\.\b" from 2 gives just "b", and
// "c:\..\x" gives "x", because ".." never climbs above the drive.
std::vector<std::string> SplitComponents(const std::string& Text, std::size_t From)
{
    std::vector<std::string> Components;
    std::string Current;
    for (std::size_t I = From; I < Text.size(); ++I) {
        if (IsSeparator(Text[I])) {
            AppendComponent(Components, Current);
            Current.clear();
        } else {
            Current += Text[I];
        }
    }
    AppendComponent(Components, Current);
    return Components;
}

// Keeps the root from doubling its slash: "/" and "x" give "/x", not "//x".
std::string JoinHost(const std::string& Folder, const std::string& Name)
{
    return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

// The entry of a host folder whose name equals Name without regard to ASCII
// case (the smallest such name when several do, so the answer does not depend
// on the order of the directory).
std::optional<std::string> CaseInsensitiveEntryAt(int Folder, const std::string& Name)
{
    // Stays empty when no entry matches or the folder cannot be listed.
    std::optional<std::string> Match;
    for (const std::string& EntryName : NamesIn(Folder))
        if (SameAsciiText(EntryName, Name) && (!Match || EntryName < *Match))
            Match = EntryName;
    return Match;
}

// Gives nothing when the host folder cannot be opened, for example because it does not exist.
std::optional<std::string> CaseInsensitiveEntry(const std::string& Folder, const std::string& Name)
{
    const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return std::nullopt;
    std::optional<std::string> Match = CaseInsensitiveEntryAt(Fd, Name);
    close(Fd);
    return Match;
}

// Host is the full host path for the Windows path, starting at the drive's folder.
struct TResolvedPath {
    std::string Host;
    std::vector<std::string> OnDisk; // the components as spelled on disk (UTF-8)
};

// "c:", "c:\..." or "c:/..."; nothing for relative, drive-relative and UNC paths,
// for drives that do not exist and for texts with a NUL (no Windows path has one).
std::optional<TResolvedPath> ResolveWindowsPath(const std::string& WindowsPath)
{
    // The drive letter, the colon and a separator right after them are required, so "c:x"
    // (drive-relative) and "\\server" (UNC) are turned away here.
    if (WindowsPath.size() < 2 || WindowsPath[1] != ':' ||
        WindowsPath.find('\0') != std::string::npos ||
        !std::isalpha(static_cast<unsigned char>(WindowsPath[0])) ||
        (WindowsPath.size() > 2 && !IsSeparator(WindowsPath[2])))
        return std::nullopt;
    const std::optional<std::string> Drive = DriveFolder(WindowsPath[0]);
    if (!Drive)
        return std::nullopt;
    TResolvedPath Resolved{*Drive, {}};
    // Once a component is missing on disk, no later one can exist, so the rest are appended as
    // given, converted to UTF-8 but not searched for.
    bool ParentExists = true;
    for (const std::string& Ansi : SplitComponents(WindowsPath, 2)) {
        std::string Name = AnsiToUtf8(Ansi);
        if (ParentExists) {
            struct stat St {};
            // The exact spelling is tried first with lstat, so an existing link counts as found
            // without being followed; only a failing lookup falls back to the case-insensitive
            // search.
            if (lstat(JoinHost(Resolved.Host, Name).c_str(), &St) != 0) {
                if (auto Match = CaseInsensitiveEntry(Resolved.Host, Name))
                    Name = *Match;
                else
                    ParentExists = false;
            }
        }
        Resolved.Host = JoinHost(Resolved.Host, Name);
        Resolved.OnDisk.push_back(Name);
    }
    return Resolved;
}

// realpath that also serves paths whose end does not exist yet: the existing
// part is resolved, the rest is appended normalised.
std::string CanonicalHostPath(const std::string& HostPath)
{
    // Trailing components move to Missing until realpath accepts what is left; e.g. for "/a/b/c"
    // where only "/a" exists, Missing is {c, b} and the result is realpath("/a") + "/b/c".
    std::vector<std::string> Components = SplitComponents(HostPath, 0);
    std::vector<std::string> Missing;
    for (;;) {
        std::string Candidate = "/";
        for (const std::string& C : Components)
            Candidate = JoinHost(Candidate, C);
        char Resolved[PATH_MAX];
        if (realpath(Candidate.c_str(), Resolved)) {
            std::string Result = Resolved;
            for (auto It = Missing.rbegin(); It != Missing.rend(); ++It)
                Result = JoinHost(Result, *It);
            return Result;
        }
        // Empty when not even "/" resolves.
        if (Components.empty())
            return "";
        Missing.push_back(Components.back());
        Components.pop_back();
    }
}

// Compares at component boundaries: "/x/ab" is not under "/x/a", while "/x/a" and "/x/a/b" are.
bool HostIsUnder(const std::string& Path, const std::string& Folder)
{
    if (Folder == "/")
        return true;
    return Path.compare(0, Folder.size(), Folder) == 0 &&
           (Path.size() == Folder.size() || Path[Folder.size()] == '/');
}

// Uses stat, so a link at the end of the path is followed and its target is what is reported.
std::optional<struct stat> StatOf(const std::string& WindowsPath)
{
    const std::string Host = HostPath(WindowsPath);
    struct stat St {};
    if (Host.empty() || stat(Host.c_str(), &St) != 0)
        return std::nullopt;
    return St;
}

} // namespace

std::string HostPath(const std::string& WindowsPath)
{
    const std::optional<TResolvedPath> Resolved = ResolveWindowsPath(WindowsPath);
    return Resolved ? Resolved->Host : std::string();
}

std::string WindowsPath(const std::string& HostPath)
{
    // Only absolute host paths are accepted; an empty result means no Windows path.
    if (HostPath.empty() || HostPath[0] != '/' || HostPath.find('\0') != std::string::npos)
        return "";
    const std::string Canonical = CanonicalHostPath(HostPath);
    if (Canonical.empty())
        return "";
    const std::vector<TPosixDrive> Drives = ExistingDrives();
    const TPosixDrive* Best = nullptr; // the first drive in letter order wins a tie
    // The drive whose folder is the longest prefix of the canonical path wins, so a drive nested
    // inside another drive's folder takes its own paths.
    for (const TPosixDrive& Drive : Drives)
        if (HostIsUnder(Canonical, Drive.Folder) &&
            (!Best || Drive.Folder.size() > Best->Folder.size()))
            Best = &Drive;
    if (!Best)
        return "";
    // E.g. a drive c with folder "/p/drive_c" and canonical "/p/drive_c/x/y" leave Rest "/x/y",
    // then "x\y", giving "C:\x\y"; for a drive at "/" the first slash is skipped directly.
    std::string Rest = Canonical.substr(Best->Folder == "/" ? 1 : Best->Folder.size());
    if (!Rest.empty() && Rest[0] == '/')
        Rest.erase(0, 1);
    std::replace(Rest.begin(), Rest.end(), '/', '\\');
    std::string Windows(1,
                        static_cast<char>(std::toupper(static_cast<unsigned char>(Best->Letter))));
    // The letter is upper-cased whatever case the drive list uses, and the rest is converted from
    // UTF-8 to windows-1252.
    return Windows + ":\\" + Utf8ToAnsi(Rest);
}

bool FileExists(const std::string& WindowsPath)
{
    const auto St = StatOf(WindowsPath);
    return St && S_ISREG(St->st_mode);
}

std::optional<std::uint64_t> FileSizeOf(const std::string& WindowsPath)
{
    const auto St = StatOf(WindowsPath);
    if (!St || !S_ISREG(St->st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(St->st_size);
}

bool DirectoryExists(const std::string& WindowsPath)
{
    const auto St = StatOf(WindowsPath);
    return St && S_ISDIR(St->st_mode);
}

// Success means the folder exists afterwards, so an existing folder counts as success; errors of
// create_directories are not reported on their own.
bool ForceDirectories(const std::string& WindowsPath)
{
    const std::string Host = HostPath(WindowsPath);
    if (Host.empty())
        return false;
    std::error_code Error;
    std::filesystem::create_directories(Host, Error);
    return std::filesystem::is_directory(Host, Error);
}

std::string GetCurrentDir()
{
    char Folder[PATH_MAX];
    // The host working directory is returned as a Windows path, or empty when it lies on no drive.
    return getcwd(Folder, sizeof Folder) ? WindowsPath(Folder) : std::string();
}

std::string ModuleFileName()
{
    char File[PATH_MAX];
    // readlink does not terminate the text, so its length builds the string; a result of zero or
    // less gives an empty name.
    const ssize_t Length = readlink("/proc/self/exe", File, sizeof File - 1);
    if (Length <= 0)
        return "";
    return WindowsPath(std::string(File, static_cast<std::size_t>(Length)));
}

// Built from the components as spelled on disk, so the returned path has the case found on disk;
// the drive is always written "C:".
std::string GetCommonDocumentsPath()
{
    const std::optional<TResolvedPath> Resolved =
        ResolveWindowsPath("C:\\users\\Public\\Documents");
    if (!Resolved)
        return "";
    std::string Path = "C:";
    for (const std::string& Name : Resolved->OnDisk) {
        Path += '\\';
        Path += Utf8ToAnsi(Name);
    }
    return Path;
}

std::optional<std::time_t> GetFileLastWriteTime(const std::string& WindowsPath)
{
    const auto St = StatOf(WindowsPath);
    if (!St)
        return std::nullopt;
    return St->st_mtime;
}

std::vector<std::string> NamesIn(int Folder)
{
    std::vector<std::string> Names;
    // A descriptor of its own, so that the listing has its own position; it
    // also serves a folder held without the right to read it (O_PATH).
    const int Listing = openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success fdopendir owns Listing and closedir closes it; only when fdopendir fails is
    // Listing closed here.
    DIR* Dir = Listing >= 0 ? fdopendir(Listing) : nullptr;
    if (Dir == nullptr) {
        if (Listing >= 0)
            close(Listing);
        return Names;
    }
    // Names come in the directory's own order, without "." and "..", and the list is empty when
    // the folder cannot be listed.
    while (const dirent* Entry = readdir(Dir)) {
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..")
            Names.push_back(Name);
    }
    closedir(Dir);
    return Names;
}

// An entry that exists under the exact name, link or not, keeps that name; otherwise the
// case-insensitive match, and failing that Name itself.
std::string EntryNameIn(int Folder, const std::string& Name)
{
    struct stat St {};
    if (fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0)
        return Name;
    return CaseInsensitiveEntryAt(Folder, Name).value_or(Name);
}

TOpenedFolder OpenFolderChecked(const std::string& WindowsFolder)
{
    TOpenedFolder Opened;
    const std::optional<TResolvedPath> Resolved = ResolveWindowsPath(WindowsFolder);
    if (!Resolved) {
        Opened.Why = WindowsFolder + " is not a full path on a drive of the Wine prefix";
        return Opened;
    }
    const std::string DriveName = WindowsFolder.substr(0, 2);
    const std::optional<std::string> Drive = DriveFolder(WindowsFolder[0]);
    // The drive's own folder is opened with links followed, as the drive is reached through its
    // link.
    int Folder = Drive ? open(Drive->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (Folder < 0) {
        Opened.Why = "drive " + DriveName + " cannot be opened";
        return Opened;
    }
    std::string Reached = DriveName;
    // Each component is opened relative to the descriptor of the one before with O_NOFOLLOW, then
    // the older descriptor is closed, so at most two are open and a link anywhere below the drive
    // stops the walk.
    for (const std::string& Name : Resolved->OnDisk) {
        Reached += '\\';
        Reached += Utf8ToAnsi(Name);
        const int Inner =
            openat(Folder, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Inner < 0) {
            // openat's error is kept because fstatat below may change errno.
            const int Err = errno;
            struct stat St {};
            // Why names the first component that failed, in windows-1252 as spelled on disk, and
            // tells apart a missing entry, a link, a non-folder and a folder that cannot be
            // opened.
            if (fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
                Opened.Why = Reached + (errno == ENOENT ? " does not exist"
                                                        : " cannot be read: " +
                                                              std::string(std::strerror(errno)));
            else if (S_ISLNK(St.st_mode))
                Opened.Why = Reached + " is a symbolic link";
            else if (!S_ISDIR(St.st_mode))
                Opened.Why = Reached + " is not a folder";
            else
                Opened.Why = Reached + " cannot be opened: " + std::strerror(Err);
            close(Folder);
            return Opened;
        }
        close(Folder);
        Folder = Inner;
    }
    // On success the caller owns Fd and must close it.
    Opened.Fd = Folder;
    Opened.Host = Resolved->Host;
    return Opened;
}

int OpenFolderNoFollow(const std::string& WindowsFolder)
{
    return OpenFolderChecked(WindowsFolder).Fd;
}

// Each prefix of the host path is checked with lstat; the drive's own folder is not, as its link
// is allowed.
bool ReachedWithoutLinks(const std::string& WindowsPath)
{
    const std::optional<TResolvedPath> Resolved = ResolveWindowsPath(WindowsPath);
    const std::optional<std::string> Drive = Resolved ? DriveFolder(WindowsPath[0]) : std::nullopt;
    if (!Drive)
        return false;
    std::string Host = *Drive;
    for (const std::string& Name : Resolved->OnDisk) {
        Host = JoinHost(Host, Name);
        struct stat St {};
        // The first missing component ends the check with success, since nothing below it exists
        // to be a link.
        if (lstat(Host.c_str(), &St) != 0)
            return true; // the rest is still to be made
        if (S_ISLNK(St.st_mode))
            return false;
    }
    return true;
}
