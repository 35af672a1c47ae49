// Folders and entries that only this user may reach: where the single-instance
// lock and socket may live.
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::uint32_t CurrentUserId()
{
    // Ownership checks in this file all compare against the effective user id.
    return static_cast<std::uint32_t>(::geteuid());
}

std::string WhyNotPrivateFolder(const std::string& HostFolder)
{
    struct stat Info {};
    // lstat looks at the name itself, so a link is reported as a link rather than judged by its
    // target.
    if (::lstat(HostFolder.c_str(), &Info) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISLNK(Info.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(Info.st_mode))
        return "is not a folder";
    if (Info.st_uid != ::geteuid())
        return "belongs to user " + std::to_string(Info.st_uid);
    // Only the permission bits are compared, so any group or other bit fails: mode 0755 gives "has
    // mode 755 instead of 700".
    if ((Info.st_mode & 0777) != 0700) {
        char Mode[8];
        std::snprintf(Mode, sizeof Mode, "%03o", static_cast<unsigned>(Info.st_mode & 0777));
        return std::string("has mode ") + Mode + " instead of 700";
    }
    return {};
}

bool MakePrivateFolder(const std::string& HostFolder, std::string& Why)
{
    Why.clear();
    // An existing entry counts as success whatever it is; the umask may also remove owner bits
    // from 0700.
    if (::mkdir(HostFolder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    Why = std::strerror(errno);
    return false;
}

bool IsOwnEntryOrMissing(const std::string& HostPath, THostEntryKind Kind)
{
    struct stat Info {};
    // A missing name counts as acceptable, but any other failure, such as EACCES, does not.
    if (::lstat(HostPath.c_str(), &Info) != 0)
        return errno == ENOENT;
    const mode_t Type = Kind == THostEntryKind::Socket ? S_IFSOCK : S_IFREG;
    return (Info.st_mode & S_IFMT) == Type && Info.st_uid == ::geteuid();
}
