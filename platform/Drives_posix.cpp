// Drives: the symlinks in <prefix>/dosdevices, their types from the prefix
// registry or from the mount that holds them.
#include "platform/Drives_posix.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char Lower(char C)
{
    // The cast avoids passing a negative char to tolower, which is undefined.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
}

// ASCII comparison that ignores case; texts of different lengths never match.
bool SameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Lower(B[I]))
            return false;
    return true;
}

// A file mapped for reading; empty when it cannot be.
class TMappedFile {
public:
    // Only a regular, non-empty file is mapped; the descriptor is closed at once because the
    // mapping outlives it.
    explicit TMappedFile(const std::string& FileName)
    {
        const int Fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            return;
        struct stat St {};
        if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0) {
            void* Data =
                mmap(nullptr, static_cast<std::size_t>(St.st_size), PROT_READ, MAP_PRIVATE, Fd, 0);
            if (Data != MAP_FAILED) {
                FData = static_cast<const char*>(Data);
                FSize = static_cast<std::size_t>(St.st_size);
            }
        }
        close(Fd);
    }
    ~TMappedFile()
    {
        if (FData != nullptr)
            munmap(const_cast<char*>(FData), FSize);
    }
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    // The view is valid only while the object lives, and empty when nothing was mapped.
    std::string_view Text() const { return {FData, FSize}; }

private:
    const char* FData = nullptr;
    std::size_t FSize = 0;
};

// A file that cannot be opened gives an empty text.
std::string ReadHostText(const std::string& FileName)
{
    std::ifstream In(FileName, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// The type Wine's registry gives the drive, from the section
// [Software\\Wine\\Drives] of <prefix>/system.reg ("d:"="cdrom"). The file
// runs to megabytes: it is mapped, not copied, and the walk ends with the
// section.
std::optional<std::uint32_t> RegistryDriveType(char Letter)
{
    // A missing system.reg leaves Registry empty, so the loop never runs and the answer is
    // nothing.
    const TMappedFile Mapped(PrefixFolder() + "/system.reg");
    const std::string_view Registry = Mapped.Text();
    const std::string WantedKey = std::string(1, Letter) + ":";
    bool InSection = false;
    for (std::size_t At = 0; At < Registry.size();) {
        // The last line has no newline: find gives npos, End is clamped to the size, and At passes
        // the end.
        const std::size_t End = std::min(Registry.find('\n', At), Registry.size());
        std::string_view Line = Registry.substr(At, End - At);
        At = End + 1;
        // Lines ending in CR LF lose the CR so the quote checks below see the last character.
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        if (!Line.empty() && Line[0] == '[') {
            // Once inside the drives section, the next header closes it.
            if (InSection)
                break; // the section is over
            const std::size_t Close = Line.find(']');
            // The file writes each backslash of the key doubled, hence four in the C++ literal.
            InSection = Close != std::string_view::npos &&
                        SameText(Line.substr(1, Close - 1), "Software\\\\Wine\\\\Drives");
            continue;
        }
        if (!InSection || Line.size() < 2 || Line[0] != '"')
            continue;
        const std::size_t KeyEnd = Line.find('"', 1);
        if (KeyEnd == std::string_view::npos || !SameText(Line.substr(1, KeyEnd - 1), WantedKey))
            continue;
        const std::string_view Rest = Line.substr(KeyEnd + 1);
        // Example: "d:"="cdrom" gives KeyEnd 3, Rest ="cdrom" and Value cdrom.
        if (Rest.size() < 3 || Rest[0] != '=' || Rest[1] != '"' || Rest.back() != '"')
            continue;
        const std::string_view Value = Rest.substr(2, Rest.size() - 3);
        static const struct {
            const char* Name;
            std::uint32_t Type;
        } Types[] = {{"hd", DRIVE_FIXED},
                     {"network", DRIVE_REMOTE},
                     {"floppy", DRIVE_REMOVABLE},
                     {"cdrom", DRIVE_CDROM},
                     {"ramdisk", DRIVE_RAMDISK}};
        for (const auto& T : Types)
            if (SameText(Value, T.Name))
                return T.Type;
        // The first line with the wanted key decides, even when its type is unknown.
        return std::nullopt; // an unknown type: decide from the mount
    }
    return std::nullopt;
}

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& Field)
{
    // Example: \040 is 4*8 = 32, a blank; the escape is taken only when three digits follow the
    // backslash.
    std::string Out;
    for (std::size_t I = 0; I < Field.size(); ++I) {
        if (Field[I] == '\\' && I + 3 < Field.size() &&
            std::isdigit(static_cast<unsigned char>(Field[I + 1])) &&
            std::isdigit(static_cast<unsigned char>(Field[I + 2])) &&
            std::isdigit(static_cast<unsigned char>(Field[I + 3]))) {
            Out += static_cast<char>((Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 +
                                     (Field[I + 3] - '0'));
            I += 3;
        } else {
            Out += Field[I];
        }
    }
    return Out;
}

bool FolderIsUnder(const std::string& Folder, const std::string& MountPoint)
{
    // Example: mount point /mnt holds /mnt and /mnt/x but not /mntx; the root holds every folder.
    if (MountPoint == "/")
        return true;
    return Folder.compare(0, MountPoint.size(), MountPoint) == 0 &&
           (Folder.size() == MountPoint.size() || Folder[MountPoint.size()] == '/');
}

bool BlockDeviceIsRemovable(const std::string& SysRoot, const std::string& MajorMinor)
{
    // A partition's own folder has no flag; its disk, one level up, has.
    const std::string Device = SysRoot + "/dev/block/" + MajorMinor;
    // MajorMinor such as 8:1 names the device folder; the first readable flag decides, and '1'
    // means removable.
    for (const char* Flag : {"/removable", "/../removable"}) {
        std::ifstream In(Device + Flag);
        char C = 0;
        if (In.get(C))
            return C == '1';
    }
    return false;
}

std::uint32_t TypeOfFileSystem(const std::string& FsType)
{
    static const std::set<std::string> Remote = {
        "nfs",  "nfs4",      "cifs",      "smb3",           "smbfs",  "ncpfs",
        "afs",  "coda",      "sshfs",     "fuse.sshfs",     "davfs",  "fuse.davfs2",
        "ceph", "fuse.ceph", "glusterfs", "fuse.glusterfs", "lustre", "fuse.rclone"};
    if (Remote.count(FsType))
        return DRIVE_REMOTE;
    if (FsType == "iso9660" || FsType == "udf")
        return DRIVE_CDROM;
    if (FsType == "tmpfs" || FsType == "ramfs")
        return DRIVE_RAMDISK;
    // DRIVE_UNKNOWN tells the caller to look at the device instead.
    return DRIVE_UNKNOWN;
}

std::optional<char> RootLetter(const std::string& RootPath)
{
    // Accepts "c:", "c:\" and "c:/" in any case, answering the lower-case letter; "c:x" and longer
    // paths give nothing.
    if (RootPath.size() < 2 || RootPath.size() > 3 || RootPath[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(RootPath[0])))
        return std::nullopt;
    if (RootPath.size() == 3 && RootPath[2] != '\\' && RootPath[2] != '/')
        return std::nullopt;
    return Lower(RootPath[0]);
}

} // namespace

std::optional<std::string> DriveFolder(char Letter)
{
    Letter = Lower(Letter);
    if (Letter < 'a' || Letter > 'z')
        return std::nullopt;
    // No letter is assumed: a prefix whose z: link was removed is cut off from
    // "/", and nothing there may be scanned or written.
    const std::string Link = PrefixFolder() + "/dosdevices/" + Letter + ":";
    char Resolved[PATH_MAX];
    struct stat St {};
    // realpath follows the whole link chain, so the answer is a canonical folder; a link to a file
    // or to nothing fails here.
    if (!realpath(Link.c_str(), Resolved) || stat(Resolved, &St) != 0 || !S_ISDIR(St.st_mode))
        return std::nullopt;
    return std::string(Resolved);
}

std::vector<TPosixDrive> ExistingDrives()
{
    std::vector<TPosixDrive> Drives;
    // Each letter is probed on its own, so gaps in the prefix's links are simply skipped.
    for (char Letter = 'a'; Letter <= 'z'; ++Letter)
        if (auto Folder = DriveFolder(Letter))
            Drives.push_back({Letter, *Folder});
    return Drives;
}

std::uint32_t DriveTypeFromMounts(const std::string& MountInfo, const std::string& Folder,
                                  const std::string& SysRoot)
{
    // Fields: id parent major:minor root mount-point options [optional...] - fstype source ...
    std::istringstream Lines(MountInfo);
    std::string Line, BestType, BestDevice;
    std::size_t BestLength = 0;
    bool Found = false;
    while (std::getline(Lines, Line)) {
        std::istringstream Fields(Line);
        std::string Id, Parent, Device, Root, MountPoint, Field;
        // Lines without the five leading fields are skipped.
        if (!(Fields >> Id >> Parent >> Device >> Root >> MountPoint))
            continue;
        // The optional fields run up to the lone "-"; a line without one is skipped below.
        while (Fields >> Field && Field != "-") {
        }
        std::string FsType;
        if (Field != "-" || !(Fields >> FsType))
            continue;
        // Mount points are unescaped before comparing, since Folder is a plain path.
        MountPoint = UnescapeMountField(MountPoint);
        // Later lines mount over earlier ones at the same point.
        if (FolderIsUnder(Folder, MountPoint) && (!Found || MountPoint.size() >= BestLength)) {
            Found = true;
            BestLength = MountPoint.size();
            BestType = FsType;
            BestDevice = Device;
        }
    }
    if (!Found)
        return DRIVE_FIXED;
    if (const std::uint32_t Type = TypeOfFileSystem(BestType); Type != DRIVE_UNKNOWN)
        return Type;
    // Devices of major number 0 are never looked up in sysfs for a removable flag.
    if (BestDevice.rfind("0:", 0) != 0 && BlockDeviceIsRemovable(SysRoot, BestDevice))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

// Builds "C:\", NUL, "Z:\", NUL, then a final NUL. With drives c and z, List has 8 bytes, Needed
// is 9, and success returns 8; a null or short buffer gets Needed back and is not written.
std::uint32_t GetLogicalDriveStringsA(std::uint32_t NBufferLength, char* LpBuffer)
{
    std::string List;
    for (const TPosixDrive& Drive : ExistingDrives()) {
        List += static_cast<char>(std::toupper(static_cast<unsigned char>(Drive.Letter)));
        List += ":\\";
        List += '\0';
    }
    const auto Needed = static_cast<std::uint32_t>(List.size() + 1);
    if (NBufferLength < Needed || LpBuffer == nullptr)
        return Needed;
    std::memcpy(LpBuffer, List.data(), List.size());
    LpBuffer[List.size()] = '\0';
    return Needed - 1;
}

std::uint32_t GetDriveTypeA(const std::string& RootPath)
{
    const std::optional<char> Letter =
        RootPath.empty() ? RootLetter(GetCurrentDir().substr(0, 3)) : RootLetter(RootPath);
    if (!Letter)
        return DRIVE_NO_ROOT_DIR;
    const std::optional<std::string> Folder = DriveFolder(*Letter);
    if (!Folder)
        return DRIVE_NO_ROOT_DIR;
    // The prefix registry's type wins; the mount table is consulted only when it gives none.
    if (const std::optional<std::uint32_t> Type = RegistryDriveType(*Letter))
        return *Type;
    return DriveTypeFromMounts(ReadHostText("/proc/self/mountinfo"), *Folder, "/sys");
}
