// Windows paths <-> host paths through the drives of the prefix. Components
// match exactly or, failing that, without regard to ASCII case, as Wine
// matches them; Windows texts are windows-1252, host paths UTF-8.
#include "platform/Drives_posix.h"
#include "platform/NoFollow.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool SameAsciiText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Drops "." and empty components and lets ".." remove the one before it, but
// never climb above the start.
void AppendComponent(std::vector<std::string>& components, const std::string& component)
{
    if (component.empty() || component == ".")
        return;
    if (component == "..") {
        if (!components.empty())
            components.pop_back();
        return;
    }
    components.push_back(component);
}

std::vector<std::string> SplitComponents(const std::string& text, std::size_t from)
{
    std::vector<std::string> components;
    std::string current;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (IsSeparator(text[i])) {
            AppendComponent(components, current);
            current.clear();
        } else {
            current += text[i];
        }
    }
    AppendComponent(components, current);
    return components;
}

std::string JoinHost(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The entry of `folder` whose name equals `name` without regard to ASCII case
// (the smallest such name when several do, so the answer does not depend on
// the order of the directory).
std::optional<std::string> CaseInsensitiveEntry(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> match;
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (SameAsciiText(entryName, name) && (!match || entryName < *match))
            match = entryName;
    }
    closedir(dir);
    return match;
}

struct TResolvedPath {
    std::string Host;
    std::vector<std::string> OnDisk; // the components as spelled on disk (UTF-8)
};

// "c:", "c:\..." or "c:/..."; nothing for relative, drive-relative and UNC paths,
// for drives that do not exist and for texts with a NUL (no Windows path has one).
std::optional<TResolvedPath> ResolveWindowsPath(const std::string& windowsPath)
{
    if (windowsPath.size() < 2 || windowsPath[1] != ':' ||
        windowsPath.find('\0') != std::string::npos ||
        !std::isalpha(static_cast<unsigned char>(windowsPath[0])) ||
        (windowsPath.size() > 2 && !IsSeparator(windowsPath[2])))
        return std::nullopt;
    const std::optional<std::string> driveFolder = DriveFolder(windowsPath[0]);
    if (!driveFolder)
        return std::nullopt;
    TResolvedPath resolved{*driveFolder, {}};
    bool parentExists = true;
    for (const std::string& ansi : SplitComponents(windowsPath, 2)) {
        std::string name = AnsiToUtf8(ansi);
        if (parentExists) {
            struct stat st {};
            if (lstat(JoinHost(resolved.Host, name).c_str(), &st) != 0) {
                if (auto match = CaseInsensitiveEntry(resolved.Host, name))
                    name = *match;
                else
                    parentExists = false;
            }
        }
        resolved.Host = JoinHost(resolved.Host, name);
        resolved.OnDisk.push_back(name);
    }
    return resolved;
}

// realpath that also serves paths whose end does not exist yet: the existing
// part is resolved, the rest is appended normalised.
std::string CanonicalHostPath(const std::string& hostPath)
{
    std::vector<std::string> components = SplitComponents(hostPath, 0);
    std::vector<std::string> missing;
    for (;;) {
        std::string candidate = "/";
        for (const std::string& c : components)
            candidate = JoinHost(candidate, c);
        char resolved[PATH_MAX];
        if (realpath(candidate.c_str(), resolved)) {
            std::string result = resolved;
            for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                result = JoinHost(result, *it);
            return result;
        }
        if (components.empty())
            return "";
        missing.push_back(components.back());
        components.pop_back();
    }
}

bool HostIsUnder(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

std::optional<struct stat> StatOf(const std::string& windowsPath)
{
    const std::string host = HostPath(windowsPath);
    struct stat st {};
    if (host.empty() || stat(host.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

} // namespace

std::string HostPath(const std::string& windowsPath)
{
    const std::optional<TResolvedPath> resolved = ResolveWindowsPath(windowsPath);
    return resolved ? resolved->Host : std::string();
}

std::string WindowsPath(const std::string& hostPath)
{
    if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\0') != std::string::npos)
        return "";
    const std::string canonical = CanonicalHostPath(hostPath);
    if (canonical.empty())
        return "";
    const std::vector<TPosixDrive> drives = ExistingDrives();
    const TPosixDrive* best = nullptr; // the first drive in letter order wins a tie
    for (const TPosixDrive& drive : drives)
        if (HostIsUnder(canonical, drive.Folder) &&
            (!best || drive.Folder.size() > best->Folder.size()))
            best = &drive;
    if (!best)
        return "";
    std::string rest = canonical.substr(best->Folder == "/" ? 1 : best->Folder.size());
    if (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    std::string windows(1,
                        static_cast<char>(std::toupper(static_cast<unsigned char>(best->Letter))));
    return windows + ":\\" + Utf8ToAnsi(rest);
}

bool FileExists(const std::string& windowsPath)
{
    const auto st = StatOf(windowsPath);
    return st && S_ISREG(st->st_mode);
}

std::optional<std::uint64_t> FileSizeOf(const std::string& windowsPath)
{
    const auto st = StatOf(windowsPath);
    if (!st || !S_ISREG(st->st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st->st_size);
}

bool DirectoryExists(const std::string& windowsPath)
{
    const auto st = StatOf(windowsPath);
    return st && S_ISDIR(st->st_mode);
}

bool ForceDirectories(const std::string& windowsPath)
{
    const std::string host = HostPath(windowsPath);
    if (host.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(host, error);
    return std::filesystem::is_directory(host, error);
}

std::string GetCurrentDir()
{
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? WindowsPath(folder) : std::string();
}

std::string ModuleFileName()
{
    char file[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", file, sizeof file - 1);
    if (length <= 0)
        return "";
    return WindowsPath(std::string(file, static_cast<std::size_t>(length)));
}

std::string GetCommonDocumentsPath()
{
    const std::optional<TResolvedPath> resolved =
        ResolveWindowsPath("C:\\users\\Public\\Documents");
    if (!resolved)
        return "";
    std::string path = "C:";
    for (const std::string& name : resolved->OnDisk) {
        path += '\\';
        path += Utf8ToAnsi(name);
    }
    return path;
}

std::optional<std::time_t> GetFileLastWriteTime(const std::string& windowsPath)
{
    const auto st = StatOf(windowsPath);
    if (!st)
        return std::nullopt;
    return st->st_mtime;
}

int OpenFolderNoFollow(const std::string& windowsFolder)
{
    const std::optional<TResolvedPath> resolved = ResolveWindowsPath(windowsFolder);
    if (!resolved)
        return -1;
    const std::optional<std::string> drive = DriveFolder(windowsFolder[0]);
    if (!drive)
        return -1;
    int folder = open(drive->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : resolved->OnDisk) {
        if (folder < 0)
            break;
        const int inner =
            openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
        folder = inner;
    }
    return folder;
}

bool ReachedWithoutLinks(const std::string& windowsPath)
{
    const std::optional<TResolvedPath> resolved = ResolveWindowsPath(windowsPath);
    const std::optional<std::string> drive = resolved ? DriveFolder(windowsPath[0]) : std::nullopt;
    if (!drive)
        return false;
    std::string host = *drive;
    for (const std::string& name : resolved->OnDisk) {
        host = JoinHost(host, name);
        struct stat st {};
        if (lstat(host.c_str(), &st) != 0)
            return true; // the rest is still to be made
        if (S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}
