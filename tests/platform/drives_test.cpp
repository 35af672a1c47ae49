/*
 * Exercises the POSIX drive layer against a throwaway prefix built by TFakePrefix: the
 * GetLogicalDriveStringsA listing, GetDriveTypeA classification and HostPath mapping, plus
 * DriveTypeFromMounts reading a mountinfo text against a fake sysfs tree. Each fresh prefix
 * already has drives C: and Z:, since the expected listings include them without an AddDrive call.
 * AddDrive takes a letter, an optional registry type and an optional link target, and a target
 * that does not exist leaves the letter with no drive. The type comes from the registry where one
 * is named, else from the mount holding the drive's folder.
 */
#include "fixtures/FakePrefix.h"
#include "fixtures/ProcessScopes.h"
#include "platform/Drives_posix.h"
#include "platform/Platform.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace fs = std::filesystem;

namespace {

// Fills a buffer of the given size with '#' before the call, so every byte the call leaves alone
// shows as '#'. The call's return value goes to answer, and the whole buffer, written or not, is
// returned.
std::string DriveStrings(std::uint32_t size, std::uint32_t& answer)
{
    std::string buffer(size, '#');
    answer = GetLogicalDriveStringsA(size, buffer.data());
    return buffer;
}

} // namespace

TEST(Drives, LogicalDriveStringsListRootsInLetterOrder)
{
    TFakePrefix prefix;
    prefix.AddDrive('e');
    prefix.AddDrive('a', "floppy");
    prefix.AddDrive('q', "", prefix.Root() + "/missing-target"); // dangling: no drive

    std::uint32_t answer = 0;
    // Four roots of four characters each (letter, colon, backslash, NUL) make 16, and the closing
    // NUL makes 17. The return value counts the 16 without that final NUL, and q:, whose link
    // dangles, is absent.
    const std::string expected("A:\\\0C:\\\0E:\\\0Z:\\\0\0", 17);
    const std::string buffer = DriveStrings(20, answer);
    EXPECT_EQ(answer, 16u);
    EXPECT_EQ(buffer.substr(0, 17), expected);
    // The three bytes past the 17 stay '#', so the call writes no more than the list needs.
    EXPECT_EQ(buffer.substr(17), "###");

    // One short of the final NUL: nothing written, the length needed answered.
    EXPECT_EQ(DriveStrings(16, answer), std::string(16, '#'));
    EXPECT_EQ(answer, 17u);
    // A zero size with no buffer asks only for the length needed, the same 17 that includes the
    // final NUL.
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 17u);
}

TEST(Drives, TwentySixDrivesNeedOneHundredAndFiveCharacters)
{
    TFakePrefix prefix;
    // Adds 24 letters, a to y without c. With the default C: and Z: that makes 26 drives: 26 × 4 =
    // 104 characters, plus the final NUL = 105.
    for (char letter = 'a'; letter <= 'y'; ++letter)
        if (letter != 'c')
            prefix.AddDrive(letter);

    std::uint32_t answer = 0;
    // A 104-character buffer is one short, so nothing is written and 105 is answered; at 105 the
    // list fits and 104 comes back.
    EXPECT_EQ(DriveStrings(104, answer), std::string(104, '#'));
    EXPECT_EQ(answer, 105u);
    const std::string buffer = DriveStrings(105, answer);
    EXPECT_EQ(answer, 104u);
    // Characters 100 to 104 hold the last root, Z:, and the closing NUL.
    EXPECT_EQ(buffer.substr(100), std::string("Z:\\\0\0", 5));
}

TEST(Drives, WithoutAPrefixThereIsNoDrive)
{
    // Pointing WINEPREFIX at a folder that does not exist leaves no drives at all, not even C: or
    // Z:.
    TEnvVar NoPrefix("WINEPREFIX", "/nonexistent/cvsetup-prefix");
    std::uint32_t answer = 0;
    EXPECT_EQ(DriveStrings(2, answer), std::string("\0#", 2)); // only the final NUL
    EXPECT_EQ(answer, 0u);
    // With no buffer the length needed is 1, the closing NUL alone, and an unknown drive maps to
    // an empty host path.
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 1u);
    EXPECT_EQ(GetDriveTypeA("c:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("z:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(HostPath("z:\\etc\\hostname"), "");
}

// A prefix cut off from the host's root: z: is gone like any other drive, and
// is there again, wherever it points, once its link is back.
TEST(Drives, ZExistsOnlyThroughItsLink)
{
    TFakePrefix prefix;
    prefix.RemoveDrive('z');
    prefix.AddDrive('e');

    std::uint32_t answer = 0;
    // C: and E: give 2 × 4 = 8 characters, which is the answer; the ninth is the closing NUL.
    EXPECT_EQ(DriveStrings(10, answer).substr(0, 9), std::string("C:\\\0E:\\\0\0", 9));
    EXPECT_EQ(answer, 8u);
    // Every accepted spelling of the root, with a backslash, a slash or neither, reports no drive.
    for (const char* root : {"z:\\", "Z:", "z:/"})
        EXPECT_EQ(GetDriveTypeA(root), DRIVE_NO_ROOT_DIR) << root;
    for (const char* path : {"z:\\tmp", "Z:\\", "z:\\etc\\hostname"})
        EXPECT_EQ(HostPath(path), "") << path;

    // AddDrive returns the host folder the new link points at, so the mapped path below is checked
    // against it.
    const std::string elsewhere = prefix.AddDrive('z', "cdrom");
    // With Z: back the list grows to 12 characters, plus the NUL, 13.
    EXPECT_EQ(DriveStrings(14, answer).substr(0, 13), std::string("C:\\\0E:\\\0Z:\\\0\0", 13));
    EXPECT_EQ(GetDriveTypeA("z:\\"), DRIVE_CDROM);
    EXPECT_EQ(HostPath("z:\\tmp"), elsewhere + "/tmp");

    // Adding z again replaces its link, here with one to a missing target, and the drive is gone
    // once more.
    prefix.AddDrive('z', "", prefix.Root() + "/missing-target"); // dangling: no drive
    EXPECT_EQ(GetDriveTypeA("z:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(HostPath("z:\\tmp"), "");
}

TEST(Drives, TypeComesFromTheRegistryWhereItNamesTheDrive)
{
    TFakePrefix prefix;
    prefix.AddDrive('a', "floppy");
    prefix.AddDrive('d', "cdrom");
    prefix.AddDrive('h', "hd");
    prefix.AddDrive('n', "network");
    prefix.AddDrive('r', "ramdisk");
    // q: names a registry type but its link dangles; the case list shows a registry line does not
    // make it a drive.
    prefix.AddDrive('q', "hd", prefix.Root() + "/missing-target");

    // Root spellings mix case and use a backslash, a slash or neither; a path below a root and a
    // digit letter are not roots.
    const struct {
        const char* Root;
        std::uint32_t Type;
    } cases[] = {
        {"a:\\", DRIVE_REMOVABLE},      {"A:", DRIVE_REMOVABLE},     {"a:/", DRIVE_REMOVABLE},
        {"D:\\", DRIVE_CDROM},          {"h:\\", DRIVE_FIXED},       {"N:\\", DRIVE_REMOTE},
        {"r:\\", DRIVE_RAMDISK},        {"k:\\", DRIVE_NO_ROOT_DIR}, // no such drive
        {"q:\\", DRIVE_NO_ROOT_DIR},                                 // dangling link
        {"a:\\x\\", DRIVE_NO_ROOT_DIR},                              // not a root
        {"1:\\", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDriveTypeA(c.Root), c.Type) << c.Root;
}

TEST(Drives, WithoutARegistryLineTheMountDecides)
{
    struct statfs fsInfo {};
    // Skipped unless /dev/shm is a tmpfs here, since the expectation for r: depends on that mount
    // type.
    if (statfs("/dev/shm", &fsInfo) != 0 || fsInfo.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    TFakePrefix prefix;
    // r: has no registry type, so the tmpfs mount gives RAMDISK. h: on the same folder says hd in
    // the registry, which wins and gives FIXED.
    prefix.AddDrive('r', "", "/dev/shm");
    prefix.AddDrive('h', "hd", "/dev/shm");
    EXPECT_EQ(GetDriveTypeA("r:\\"), DRIVE_RAMDISK);
    EXPECT_EQ(GetDriveTypeA("h:\\"), DRIVE_FIXED);
}

TEST(Drives, MountTypesFromMountInfo)
{
    TFakePrefix prefix; // a temporary folder for the fake sysfs
    const std::string sys = prefix.Root() + "/sys";
    fs::create_directories(sys + "/dev/block");
    fs::create_directories(sys + "/devices/sdb/sdb1");
    fs::create_directories(sys + "/devices/sda/sda1");
    std::ofstream(sys + "/devices/sdb/removable") << "1\n";
    std::ofstream(sys + "/devices/sda/removable") << "0\n";
    // The links named 8:17 and 8:1 match the device field of the mountinfo lines below. Each leads
    // to a partition folder whose parent disk folder holds a removable flag, 1 for sdb and 0 for
    // sda.
    fs::create_directory_symlink("../../devices/sdb/sdb1", sys + "/dev/block/8:17");
    fs::create_directory_symlink("../../devices/sda/sda1", sys + "/dev/block/8:1");

    // Lines follow the mountinfo layout, with the file system type after the '-' field. \040 is
    // the octal escape for a space in a mount point, and /mnt/over is mounted twice, nfs first and
    // ext4 later.
    const std::string mountInfo = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                  "40 28 0:50 / /mnt/nas rw shared:5 - nfs4 srv:/x rw\n"
                                  "41 28 0:51 / /mnt/share\\040drive rw - cifs //srv/s rw\n"
                                  "42 28 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
                                  "43 28 0:52 / /run/ram rw - tmpfs tmpfs rw\n"
                                  "44 28 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                                  "45 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                                  "46 28 0:53 / /mnt/over rw - nfs srv:/y rw\n"
                                  "47 28 8:1 / /mnt/over rw - ext4 /dev/sda1 rw\n";
    const struct {
        const char* Folder;
        std::uint32_t Type;
    } cases[] = {
        {"/", DRIVE_FIXED},
        {"/mnt/nas/x", DRIVE_REMOTE},
        {"/mnt/nasty", DRIVE_FIXED}, // a mount point is a whole component
        {"/mnt/share drive/a", DRIVE_REMOTE},
        {"/media/cd", DRIVE_CDROM},
        {"/run/ram/x", DRIVE_RAMDISK},
        {"/media/stick/f", DRIVE_REMOVABLE}, // partition of a removable disk
        {"/data", DRIVE_FIXED},
        {"/mnt/over", DRIVE_FIXED}, // the later mount covers the earlier one
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveTypeFromMounts(mountInfo, c.Folder, sys), c.Type) << c.Folder;
    // With no mount lines at all the type falls back to FIXED.
    EXPECT_EQ(DriveTypeFromMounts("", "/x", sys), DRIVE_FIXED);
}
