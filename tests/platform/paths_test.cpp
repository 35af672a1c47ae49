/*
 * Tests the mapping between Windows-style paths and host paths inside a fake prefix, and the file,
 * folder, time, current-folder and own-file queries that build on it. PathsTest gives drive C:
 * folders that differ only in case, a folder with a non-ASCII name and a symbolic link. Each test
 * can then check case-insensitive lookup, dot-segment collapsing and link resolution against the
 * real host tree.
 */
#include "fixtures/FakePrefix.h"
#include "platform/Platform.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// A prefix whose drive C: holds differently-cased folders.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        C = Prefix.DriveFolder('c');
        // Stored in mixed case, so lookups spelled all in lower or all in upper case must find it
        // by ignoring case.
        Prefix.WriteFile("c:\\Program Files\\Corvantis\\MQ\\Zenith.EXE", "MZ");
        // Data and data both exist, which gives HostPath two case-insensitive matches to choose
        // from in the c:\data and c:\DATA cases.
        fs::create_directories(C + "/Data");
        fs::create_directories(C + "/data");
        // The Windows spelling of this name uses a single byte for its last letter, so mapping
        // must convert between that form and the host's two-byte UTF-8 form.
        fs::create_directories(C + "/Caf\xc3\xa9"); // UTF-8 on the host
        fs::create_directory_symlink(C + "/Program Files", C + "/shortcut");
    }

    TFakePrefix Prefix;
    std::string C;
};

} // namespace

TEST_F(PathsTest, HostPathMatchesComponentsExactlyElseWithoutCase)
{
    const struct {
        std::string Windows;
        std::string Host; // after the drive folder; "-" for no answer
    } cases[] = {
        {"c:\\", ""},
        {"C:", ""},
        {"c:\\program files\\corvantis\\mq\\zenith.exe", "/Program Files/Corvantis/MQ/Zenith.EXE"},
        {"C:/PROGRAM FILES/Corvantis", "/Program Files/Corvantis"},
        {"c:\\program files\\Missing\\New.txt", "/Program Files/Missing/New.txt"},
        {"c:\\users\\public\\..\\PUBLIC\\.\\documents\\", "/users/Public/Documents"},
        {"c:\\..\\..\\users", "/users"}, // never above the drive root
        {"c:\\a\\..\\..\\..\\users\\x", "/users/x"},
        {"c:\\data", "/data"}, // an exact match wins
        {"c:\\DATA", "/Data"}, // else the smallest name that matches
        {"c:\\caf\xe9\\x", "/Caf\xc3\xa9/x"},
        {"relative\\path", "-"},
        {"\\users", "-"},
        {"\\\\server\\share\\x", "-"},
        {"c:relative", "-"},
        {"k:\\x", "-"}, // no such drive
        {"", "-"},
        {std::string("c:\\users\0\\x", 11), "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostPath(c.Windows), c.Host == "-" ? "" : C + c.Host) << c.Windows;
}

TEST_F(PathsTest, WindowsPathThroughTheDriveWithTheLongestTarget)
{
    // D: points inside C:'s users folder, so /users/Public lies under two drives and WindowsPath
    // must pick D:, the longer target. Host paths outside every prefix drive fall through to Z:,
    // which covers /.
    Prefix.AddDrive('d', "", C + "/users");
    const struct {
        std::string Host;
        const char* Windows;
    } cases[] = {
        {C, "C:\\"},
        {C + "/Program Files/Corvantis/MQ/Zenith.EXE",
         "C:\\Program Files\\Corvantis\\MQ\\Zenith.EXE"},
        {C + "/shortcut/Corvantis", "C:\\Program Files\\Corvantis"}, // links resolved
        {Prefix.Root() + "/dosdevices/c:/data/../Data", "C:\\Data"},
        {C + "/not/yet/../there", "C:\\not\\there"},
        {C + "/Caf\xc3\xa9", "C:\\Caf\xe9"},
        {C + "/users/Public", "D:\\Public"},
        {"/etc", "Z:\\etc"},
        {"/", "Z:\\"},
        {"relative/path", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsPath(c.Host), c.Windows) << c.Host;
}

TEST_F(PathsTest, CommonDocumentsInTheirOnDiskSpelling)
{
    EXPECT_EQ(GetCommonDocumentsPath(), "C:\\users\\Public\\Documents");
    // Only the case changes, so the answer has to follow the spelling found on disk, not a fixed
    // string.
    fs::rename(C + "/users", C + "/Users");
    fs::rename(C + "/Users/Public/Documents", C + "/Users/Public/documents");
    EXPECT_EQ(GetCommonDocumentsPath(), "C:\\Users\\Public\\documents");
    fs::remove_all(C + "/Users");
    EXPECT_EQ(GetCommonDocumentsPath(), "C:\\users\\Public\\Documents");
    Prefix.RemoveDrive('c');
    EXPECT_EQ(GetCommonDocumentsPath(), "");
}

TEST_F(PathsTest, FilesFoldersAndTheirCreation)
{
    EXPECT_TRUE(FileExists("c:\\program files\\corvantis\\mq\\zenith.exe"));
    EXPECT_FALSE(DirectoryExists("c:\\program files\\corvantis\\mq\\zenith.exe"));
    EXPECT_TRUE(DirectoryExists("C:\\PROGRAM FILES"));
    EXPECT_FALSE(FileExists("c:\\"));
    EXPECT_TRUE(DirectoryExists("c:\\"));
    EXPECT_FALSE(FileExists("k:\\zenith.exe"));

    // A trailing separator is accepted, and the new folders go under the existing parents in their
    // on-disk case, as the host check after it shows.
    EXPECT_TRUE(ForceDirectories("c:\\PROGRAM FILES\\corvantis\\Downloads\\New\\"));
    EXPECT_TRUE(fs::is_directory(C + "/Program Files/Corvantis/Downloads/New"));
    EXPECT_TRUE(ForceDirectories("c:\\program files")); // already there
    EXPECT_FALSE(ForceDirectories("c:\\program files\\corvantis\\mq\\zenith.exe\\sub"));
    EXPECT_FALSE(ForceDirectories("k:\\x"));
    EXPECT_FALSE(ForceDirectories(""));

    const std::string zenith = C + "/Program Files/Corvantis/MQ/Zenith.EXE";
    // Both the access and modification times are set to 1000000000 seconds after the epoch, so the
    // value read back is known exactly.
    const utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(utime(zenith.c_str(), &times), 0);
    EXPECT_EQ(GetFileLastWriteTime("c:\\program files\\corvantis\\mq\\zenith.exe"),
              std::time_t(1000000000));
    EXPECT_EQ(GetFileLastWriteTime("c:\\nothing.txt"), std::nullopt);
}

TEST_F(PathsTest, CurrentDirectoryAndOwnFileAsWindowsPaths)
{
    char saved[PATH_MAX];
    // The working directory is process-wide, so it is saved here and restored afterwards, letting
    // later tests start from it.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((C + "/Program Files").c_str()), 0);
    EXPECT_EQ(GetCurrentDir(), "C:\\Program Files");
    ASSERT_EQ(chdir(saved), 0);

    // With Z: mapped to the host root, the program's own file reads as Z: plus its /proc/self/exe
    // path with each slash turned into a backslash.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::replace(self.begin(), self.end(), '/', '\\');
    EXPECT_EQ(ModuleFileName(), "Z:" + self);
}

// Without z: only the prefix's own drives map host paths; the rest of the host
// has no Windows path, the program's own file and current folder included.
TEST_F(PathsTest, WithoutZHostPathsOutsideTheDrivesHaveNone)
{
    Prefix.RemoveDrive('z');
    const struct {
        std::string Host;
        const char* Windows;
    } cases[] = {
        {"/", ""},
        {"/etc", ""},
        {"/no/such/folder", ""},
        {Prefix.Root(), ""}, // the prefix itself lies outside drive C:
        {C + "/Program Files/Corvantis", "C:\\Program Files\\Corvantis"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsPath(c.Host), c.Windows) << c.Host;
    EXPECT_EQ(ModuleFileName(), ""); // the test program is not on drive C:

    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(GetCurrentDir(), "");
    EXPECT_EQ(GetDriveTypeA(""), DRIVE_NO_ROOT_DIR); // the current folder's drive
    ASSERT_EQ(chdir((C + "/Program Files").c_str()), 0);
    EXPECT_EQ(GetCurrentDir(), "C:\\Program Files");
    ASSERT_EQ(chdir(saved), 0);
}
