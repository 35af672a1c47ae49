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

bool WriteAll(int fd, const std::string& content)
{
    if (WriteFault != 0) {
        errno = WriteFault;
        return false;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A file system that cannot flush (EINVAL, EROFS for special files) has
// nothing to flush; every other fsync error is a lost write.
bool Flush(int fd)
{
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// Rewrites an existing file in place: for a folder that refuses a temporary
// file while the file itself may be written, as a plain write of the file
// would. Not whole-or-nothing, so only the last resort.
TWriteOutcome RewriteInPlace(const std::string& host, const std::string& content)
{
    // A link put in the file's place since it was looked at is not followed.
    const int fd = open(host.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {TWriteOutcome::CannotCreate,
                errno == ELOOP ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno)};
    bool ok = WriteAll(fd, content) && Flush(fd);
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        return {TWriteOutcome::ShortWrite, WinErrorFromErrno(err)};
    return {TWriteOutcome::Written, 0};
}

std::string ParentFolder(const std::string& host)
{
    const std::size_t slash = host.rfind('/');
    return slash == 0 ? "/" : host.substr(0, slash);
}

} // namespace

mode_t CurrentUmask()
{
    // Linux shows the mask in /proc/self/status, so it is read without being
    // touched.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    // Elsewhere the only way is to set a mask and put the old one back at once.
    const mode_t mask = umask(077);
    umask(mask);
    return mask & 0777;
}

void SetWriteFaultForTests(int errnoValue)
{
    WriteFault = errnoValue;
}

std::optional<std::string> ReadWholeFile(const std::string& windowsPath)
{
    const std::string host = HostPath(windowsPath);
    if (host.empty())
        return std::nullopt;
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) { // also a folder: EISDIR
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(block, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}

TWriteOutcome ReplaceFileContent(const std::string& windowsPath, const std::string& content)
{
    const std::string host = HostPath(windowsPath);
    if (host.empty())
        return {TWriteOutcome::CannotCreate, ERROR_PATH_NOT_FOUND};
    return ReplaceHostFile(host, content);
}

TWriteOutcome ReplaceHostFile(const std::string& host, const std::string& content)
{
    // A replaced file keeps its mode; a new one gets what the user's umask
    // gives a new file.
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat st {};
    const bool exists = lstat(host.c_str(), &st) == 0;
    if (exists) {
        // A link in the file's place is neither followed nor replaced: where
        // it points was not asked for, and the link is not ours to drop.
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
            return {TWriteOutcome::CannotCreate, ERROR_ACCESS_DENIED};
        mode = st.st_mode & 07777;
    }

    const std::string folder = ParentFolder(host);
    std::string name = host.substr(host.rfind('/') + 1);
    if (name.size() > 200) // leave room for the temporary suffix within NAME_MAX
        name.resize(200);
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM))
            return RewriteInPlace(host, content);
        // The file itself is being created: a missing part is the folder.
        return {TWriteOutcome::CannotCreate,
                err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(err)};
    }
    fchmod(fd, mode); // best effort: some file systems keep no modes

    bool ok = WriteAll(fd, content) && Flush(fd);
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), host.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return {TWriteOutcome::ShortWrite, WinErrorFromErrno(err)};
    }
    // Make the rename itself durable; the content is already safe.
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return {TWriteOutcome::Written, 0};
}

bool DeleteFileA(const std::string& windowsPath)
{
    const std::string host = HostPath(windowsPath);
    struct stat st {};
    if (host.empty() || lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return unlink(host.c_str()) == 0;
}
