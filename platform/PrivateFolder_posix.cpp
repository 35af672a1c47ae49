// Folders and entries that only this user may reach: where the single-instance
// lock and socket may live.
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::uint32_t CurrentUserId()
{
    return static_cast<std::uint32_t>(::geteuid());
}

std::string WhyNotPrivateFolder(const std::string& hostFolder)
{
    struct stat info {};
    if (::lstat(hostFolder.c_str(), &info) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return "is not a folder";
    if (info.st_uid != ::geteuid())
        return "belongs to user " + std::to_string(info.st_uid);
    if ((info.st_mode & 0777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        return std::string("has mode ") + mode + " instead of 700";
    }
    return {};
}

bool MakePrivateFolder(const std::string& hostFolder, std::string& why)
{
    why.clear();
    if (::mkdir(hostFolder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    why = std::strerror(errno);
    return false;
}

bool IsOwnEntryOrMissing(const std::string& hostPath, THostEntryKind kind)
{
    struct stat info {};
    if (::lstat(hostPath.c_str(), &info) != 0)
        return errno == ENOENT;
    const mode_t type = kind == THostEntryKind::Socket ? S_IFSOCK : S_IFREG;
    return (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}
