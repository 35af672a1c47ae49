// Files: read whole, replace whole or not at all, delete.
#include "platform/Drives_posix.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int WriteFault = 0;

bool WriteAll(int Fd, const std::string& Content)
{
    if (WriteFault != 0) {
        errno = WriteFault;
        return false;
    }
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

// Rewrites an existing file in place: for a folder that refuses a temporary
// file while the file itself may be written, as a plain write of the file
// would. Not whole-or-nothing, so only the last resort.
TWriteOutcome RewriteInPlace(const std::string& Host, const std::string& Content)
{
    // A link put in the file's place since it was looked at is not followed.
    const int Fd = open(Host.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0)
        return {TWriteOutcome::CannotCreate,
                errno == ELOOP ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno)};
    bool Ok = WriteAll(Fd, Content) && Flush(Fd);
    int Err = errno;
    if (close(Fd) != 0 && Ok) {
        Ok = false;
        Err = errno;
    }
    if (!Ok)
        return {TWriteOutcome::ShortWrite, WinErrorFromErrno(Err)};
    return {TWriteOutcome::Written, 0};
}

std::string ParentFolder(const std::string& Host)
{
    const std::size_t Slash = Host.rfind('/');
    return Slash == 0 ? "/" : Host.substr(0, Slash);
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

void SetWriteFaultForTests(int ErrnoValue)
{
    WriteFault = ErrnoValue;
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

TWriteOutcome ReplaceHostFile(const std::string& Host, const std::string& Content)
{
    // A replaced file keeps its mode; a new one gets what the user's umask
    // gives a new file.
    mode_t Mode = 0666 & ~CurrentUmask();
    struct stat St {};
    const bool Exists = lstat(Host.c_str(), &St) == 0;
    if (Exists) {
        // A link in the file's place is neither followed nor replaced: where
        // it points was not asked for, and the link is not ours to drop.
        if (S_ISLNK(St.st_mode) || S_ISDIR(St.st_mode))
            return {TWriteOutcome::CannotCreate, ERROR_ACCESS_DENIED};
        Mode = St.st_mode & 07777;
    }

    const std::string Folder = ParentFolder(Host);
    std::string Name = Host.substr(Host.rfind('/') + 1);
    if (Name.size() > 200) // leave room for the temporary suffix within NAME_MAX
        Name.resize(200);
    std::string Temp = Folder + "/." + Name + ".XXXXXX";
    const int Fd = mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0) {
        const int Err = errno;
        if (Exists && (Err == EACCES || Err == EPERM))
            return RewriteInPlace(Host, Content);
        // The file itself is being created: a missing part is the folder.
        return {TWriteOutcome::CannotCreate,
                Err == ENOENT || Err == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(Err)};
    }
    fchmod(Fd, Mode); // best effort: some file systems keep no modes

    bool Ok = WriteAll(Fd, Content) && Flush(Fd);
    int Err = errno;
    if (close(Fd) != 0 && Ok) {
        Ok = false;
        Err = errno;
    }
    if (Ok && rename(Temp.c_str(), Host.c_str()) != 0) {
        Ok = false;
        Err = errno;
    }
    if (!Ok) {
        unlink(Temp.c_str());
        return {TWriteOutcome::ShortWrite, WinErrorFromErrno(Err)};
    }
    // Make the rename itself durable; the content is already safe.
    if (const int Dir = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); Dir >= 0) {
        fsync(Dir);
        close(Dir);
    }
    return {TWriteOutcome::Written, 0};
}

bool DeleteFileA(const std::string& WindowsPath)
{
    const std::string Host = HostPath(WindowsPath);
    struct stat St {};
    if (Host.empty() || lstat(Host.c_str(), &St) != 0 || S_ISDIR(St.st_mode))
        return false;
    return unlink(Host.c_str()) == 0;
}
