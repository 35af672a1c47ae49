// Drives: the symlinks in <prefix>/dosdevices, their types from the prefix
// registry or from the mount that holds them.
#include "platform/Drives_posix.h"

#include "platform/Platform.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::string ReadHostText(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The type Wine's registry gives the drive, from the section
// [Software\\Wine\\Drives] of <prefix>/system.reg ("d:"="cdrom").
std::optional<std::uint32_t> RegistryDriveType(char letter)
{
    std::ifstream in(PrefixFolder() + "/system.reg", std::ios::binary);
    const std::string wantedKey = std::string(1, letter) + ":";
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            const std::size_t close = line.find(']');
            inSection = close != std::string::npos &&
                        SameText(line.substr(1, close - 1), "Software\\\\Wine\\\\Drives");
            continue;
        }
        if (!inSection || line.size() < 2 || line[0] != '"')
            continue;
        const std::size_t keyEnd = line.find('"', 1);
        if (keyEnd == std::string::npos || !SameText(line.substr(1, keyEnd - 1), wantedKey))
            continue;
        const std::string rest = line.substr(keyEnd + 1);
        if (rest.size() < 3 || rest[0] != '=' || rest[1] != '"' || rest.back() != '"')
            continue;
        const std::string value = rest.substr(2, rest.size() - 3);
        static const struct {
            const char* Name;
            std::uint32_t Type;
        } types[] = {{"hd", DRIVE_FIXED},
                     {"network", DRIVE_REMOTE},
                     {"floppy", DRIVE_REMOVABLE},
                     {"cdrom", DRIVE_CDROM},
                     {"ramdisk", DRIVE_RAMDISK}};
        for (const auto& t : types)
            if (SameText(value, t.Name))
                return t.Type;
        return std::nullopt; // an unknown type: decide from the mount
    }
    return std::nullopt;
}

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool FolderIsUnder(const std::string& folder, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return true;
    return folder.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (folder.size() == mountPoint.size() || folder[mountPoint.size()] == '/');
}

bool BlockDeviceIsRemovable(const std::string& sysRoot, const std::string& majorMinor)
{
    // A partition's own folder has no flag; its disk, one level up, has.
    const std::string device = sysRoot + "/dev/block/" + majorMinor;
    for (const char* flag : {"/removable", "/../removable"}) {
        std::ifstream in(device + flag);
        char c = 0;
        if (in.get(c))
            return c == '1';
    }
    return false;
}

std::uint32_t TypeOfFileSystem(const std::string& fsType)
{
    static const std::set<std::string> remote = {
        "nfs",  "nfs4",      "cifs",      "smb3",           "smbfs",  "ncpfs",
        "afs",  "coda",      "sshfs",     "fuse.sshfs",     "davfs",  "fuse.davfs2",
        "ceph", "fuse.ceph", "glusterfs", "fuse.glusterfs", "lustre", "fuse.rclone"};
    if (remote.count(fsType))
        return DRIVE_REMOTE;
    if (fsType == "iso9660" || fsType == "udf")
        return DRIVE_CDROM;
    if (fsType == "tmpfs" || fsType == "ramfs")
        return DRIVE_RAMDISK;
    return DRIVE_UNKNOWN;
}

std::optional<char> RootLetter(const std::string& rootPath)
{
    if (rootPath.size() < 2 || rootPath.size() > 3 || rootPath[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(rootPath[0])))
        return std::nullopt;
    if (rootPath.size() == 3 && rootPath[2] != '\\' && rootPath[2] != '/')
        return std::nullopt;
    return Lower(rootPath[0]);
}

} // namespace

std::optional<std::string> DriveFolder(char letter)
{
    letter = Lower(letter);
    if (letter < 'a' || letter > 'z')
        return std::nullopt;
    // No letter is assumed: a prefix whose z: link was removed is cut off from
    // "/", and nothing there may be scanned or written.
    const std::string link = PrefixFolder() + "/dosdevices/" + letter + ":";
    char resolved[PATH_MAX];
    struct stat st {};
    if (!realpath(link.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::string(resolved);
}

std::vector<TPosixDrive> ExistingDrives()
{
    std::vector<TPosixDrive> drives;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        if (auto folder = DriveFolder(letter))
            drives.push_back({letter, *folder});
    return drives;
}

std::uint32_t DriveTypeFromMounts(const std::string& mountInfo, const std::string& folder,
                                  const std::string& sysRoot)
{
    // Fields: id parent major:minor root mount-point options [optional...] - fstype source ...
    std::istringstream lines(mountInfo);
    std::string line, bestType, bestDevice;
    std::size_t bestLength = 0;
    bool found = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        while (fields >> field && field != "-") {
        }
        std::string fsType;
        if (field != "-" || !(fields >> fsType))
            continue;
        mountPoint = UnescapeMountField(mountPoint);
        // Later lines mount over earlier ones at the same point.
        if (FolderIsUnder(folder, mountPoint) && (!found || mountPoint.size() >= bestLength)) {
            found = true;
            bestLength = mountPoint.size();
            bestType = fsType;
            bestDevice = device;
        }
    }
    if (!found)
        return DRIVE_FIXED;
    if (const std::uint32_t type = TypeOfFileSystem(bestType); type != DRIVE_UNKNOWN)
        return type;
    if (bestDevice.rfind("0:", 0) != 0 && BlockDeviceIsRemovable(sysRoot, bestDevice))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

std::uint32_t GetLogicalDriveStringsA(std::uint32_t nBufferLength, char* lpBuffer)
{
    std::string list;
    for (const TPosixDrive& drive : ExistingDrives()) {
        list += static_cast<char>(std::toupper(static_cast<unsigned char>(drive.Letter)));
        list += ":\\";
        list += '\0';
    }
    const auto needed = static_cast<std::uint32_t>(list.size() + 1);
    if (nBufferLength < needed || lpBuffer == nullptr)
        return needed;
    std::memcpy(lpBuffer, list.data(), list.size());
    lpBuffer[list.size()] = '\0';
    return needed - 1;
}

std::uint32_t GetDriveTypeA(const std::string& rootPath)
{
    const std::optional<char> letter =
        rootPath.empty() ? RootLetter(GetCurrentDir().substr(0, 3)) : RootLetter(rootPath);
    if (!letter)
        return DRIVE_NO_ROOT_DIR;
    const std::optional<std::string> folder = DriveFolder(*letter);
    if (!folder)
        return DRIVE_NO_ROOT_DIR;
    if (const std::optional<std::uint32_t> type = RegistryDriveType(*letter))
        return *type;
    return DriveTypeFromMounts(ReadHostText("/proc/self/mountinfo"), *folder, "/sys");
}
