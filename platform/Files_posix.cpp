// Files: read whole, replace whole or not at all, delete.
#include "platform/Drives_posix.h"
#include "platform/Errors.h"
#include "platform/FolderFd_posix.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int Fd, std::string_view Content)
{
    std::size_t Done = 0;
    while (Done < Content.size()) {
        const ssize_t N = write(Fd, Content.data() + Done, Content.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            if (N == 0)
                errno = EIO;
            return false;
        }
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

// A file system that cannot flush (EINVAL, EROFS for special files) has
// nothing to flush; every other fsync error is a lost write.
bool Flush(int Fd)
{
    return fsync(Fd) == 0 || errno == EINVAL || errno == EROFS;
}

// Writes, flushes and closes Fd; the Windows error code of the first failure,
// 0 when all went well.
std::uint32_t WriteFlushClose(int Fd, std::string_view Content)
{
    bool Ok = WriteAll(Fd, Content) && Flush(Fd);
    int Err = errno;
    if (close(Fd) != 0 && Ok) {
        Ok = false;
        Err = errno;
    }
    return Ok ? 0 : WinErrorFromErrno(Err);
}

// Rewrites an existing file in place: for a folder that refuses a temporary
// file while the file itself may be written, as a plain write of the file
// would. Not whole-or-nothing, so only the last resort.
TWriteOutcome RewriteInPlace(int Folder, const std::string& Name, std::string_view Content)
{
    // A link put in the file's place since it was looked at is not followed.
    const int Fd = openat(Folder, Name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        return {TWriteOutcome::CannotCreate,
                errno == ELOOP ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno)};
    if (const std::uint32_t Code = WriteFlushClose(Fd, Content); Code != 0)
        return {TWriteOutcome::ShortWrite, Code};
    return {TWriteOutcome::Written, 0};
}

// A new file ".<name>.<six random letters>" in Folder, made by us alone
// (O_EXCL, mode 0600 until the content is in); -1 with errno set when the
// folder refuses it.
int CreateTemporary(int Folder, const std::string& Name, std::string& Temp)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Leave room for the temporary's own marks within NAME_MAX.
    const std::string Stem = "." + Name.substr(0, 200) + ".";
    std::random_device Random;
    std::uniform_int_distribution<std::size_t> Pick(0, sizeof Letters - 2);
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        Temp = Stem;
        for (int I = 0; I < 6; ++I)
            Temp += Letters[Pick(Random)];
        const int Fd = openat(Folder, Temp.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (Fd >= 0 || errno != EEXIST)
            return Fd;
    }
    return -1; // errno is EEXIST
}

// Makes a rename in the folder durable; the content is already safe, so a
// folder that cannot be flushed changes nothing.
void FlushFolder(int Folder)
{
    if (const int Dir = openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); Dir >= 0) {
        fsync(Dir);
        close(Dir);
    }
}

} // namespace

mode_t CurrentUmask()
{
    // Linux shows the mask in /proc/self/status, so it is read without being
    // touched.
    if (std::FILE* Status = std::fopen("/proc/self/status", "re")) {
        char Line[256];
        unsigned Mask = 0;
        bool Found = false;
        while (!Found && std::fgets(Line, sizeof Line, Status))
            Found = std::sscanf(Line, "Umask: %o", &Mask) == 1;
        std::fclose(Status);
        if (Found)
            return static_cast<mode_t>(Mask & 0777);
    }
    // Elsewhere the only way is to set a mask and put the old one back at once.
    const mode_t Mask = umask(077);
    umask(Mask);
    return Mask & 0777;
}

std::optional<std::string> ReadWholeFile(const std::string& WindowsPath)
{
    const std::string Host = HostPath(WindowsPath);
    if (Host.empty())
        return std::nullopt;
    const int Fd = open(Host.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return std::nullopt;
    std::string Content;
    char Block[65536];
    for (;;) {
        const ssize_t N = read(Fd, Block, sizeof Block);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) { // also a folder: EISDIR
            close(Fd);
            return std::nullopt;
        }
        if (N == 0)
            break;
        Content.append(Block, static_cast<std::size_t>(N));
    }
    close(Fd);
    return Content;
}

TWriteOutcome ReplaceFileContent(const std::string& WindowsPath, const std::string& Content)
{
    const std::string Host = HostPath(WindowsPath);
    if (Host.empty())
        return {TWriteOutcome::CannotCreate, ERROR_PATH_NOT_FOUND};
    return ReplaceHostFile(Host, Content);
}

TWriteOutcome ReplaceInFolder(int Folder, const std::string& Name, std::string_view Content,
                              const TReplaceRules& Rules)
{
    // A replaced file keeps its mode; a new one gets what the rules give it.
    mode_t Mode = Rules.LessUmask ? Rules.NewMode & ~CurrentUmask() : Rules.NewMode;
    struct stat St {};
    const bool Exists = fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0;
    if (Exists) {
        // A link in the file's place is neither followed nor replaced: where
        // it points was not asked for, and the link is not ours to drop.
        if (S_ISLNK(St.st_mode) || S_ISDIR(St.st_mode))
            return {TWriteOutcome::CannotCreate, ERROR_ACCESS_DENIED};
        if (Rules.KeepMode)
            Mode = St.st_mode & 07777;
    }

    std::string Temp;
    const int Fd = CreateTemporary(Folder, Name, Temp);
    if (Fd < 0) {
        const int Err = errno;
        if (Exists && Rules.RewriteInPlace && (Err == EACCES || Err == EPERM))
            return RewriteInPlace(Folder, Name, Content);
        // The file itself is being created: a missing part is the folder.
        return {TWriteOutcome::CannotCreate,
                Err == ENOENT || Err == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(Err)};
    }
    fchmod(Fd, Mode); // best effort: some file systems keep no modes

    std::uint32_t Code = WriteFlushClose(Fd, Content);
    if (Code == 0 && renameat(Folder, Temp.c_str(), Folder, Name.c_str()) != 0)
        Code = WinErrorFromErrno(errno);
    if (Code != 0) {
        unlinkat(Folder, Temp.c_str(), 0);
        return {TWriteOutcome::ShortWrite, Code};
    }
    FlushFolder(Folder);
    return {TWriteOutcome::Written, 0};
}

TWriteOutcome ReplaceHostFile(const std::string& Host, const std::string& Content)
{
    const std::size_t Slash = Host.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "."
                               : Slash == 0               ? "/"
                                                          : Host.substr(0, Slash);
    const std::string Name = Slash == std::string::npos ? Host : Host.substr(Slash + 1);
    if (Name.empty()) // the path names a folder
        return {TWriteOutcome::CannotCreate, ERROR_ACCESS_DENIED};
    // Held without the right to list it, as a folder that lets the user only
    // add files still takes the temporary file.
    const int Dir = open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Dir < 0)
        return {TWriteOutcome::CannotCreate, errno == ENOENT || errno == ENOTDIR
                                                 ? ERROR_PATH_NOT_FOUND
                                                 : WinErrorFromErrno(errno)};
    const TWriteOutcome Outcome = ReplaceInFolder(Dir, Name, Content);
    close(Dir);
    return Outcome;
}

bool DeleteFileA(const std::string& WindowsPath)
{
    const std::string Host = HostPath(WindowsPath);
    struct stat St {};
    if (Host.empty() || lstat(Host.c_str(), &St) != 0 || S_ISDIR(St.st_mode))
        return false;
    return unlink(Host.c_str()) == 0;
}
