/*
 * Tests the whole-file helpers of the platform layer on a TFakePrefix: ReplaceFileContent,
 * ForceDirectories, ReadWholeFile and DeleteFileA, each taking Windows paths that are matched to
 * host files without regard to case. ReplaceFileContent must leave either the complete new content
 * or the untouched old file, with no temporary left behind. It reports a TWriteOutcome whose
 * Result and Windows ErrorCode the tests check. Fixtures set the umask, make a folder refuse new
 * files or inject a write errno for one scope. The tests then compare modes, contents and folder
 * entry counts.
 */
#include "fixtures/FakePrefix.h"
#include "fixtures/ProcessScopes.h"
#include "fixtures/Unwritable.h"
#include "fixtures/WriteFault.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// umask can only be read by setting it, so it is set to 0 and put straight back; the mask returned
// is the one in force before the call.
mode_t UmaskNow()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Follows links through stat and keeps the permission and special bits. A path that cannot be
// stat'ed gives 0, which no expected mode equals.
mode_t ModeOf(const std::string& host)
{
    struct stat st {};
    return stat(host.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Counts only the folder's direct entries, so a temporary file left beside the real one raises the
// count.
std::size_t EntriesIn(const std::string& folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(Files, ReplaceWritesTheWholeContentAndKeepsTheMode)
{
    TUmask mask(022);
    TFakePrefix prefix;
    // Created in mixed case and replaced through a lowercase path, so the lookup must ignore case.
    // The old content is longer, so the file must also be cut to the new length.
    const std::string host = prefix.WriteFile("c:\\MQ\\Zenith.exe", "old content, longer");
    fs::permissions(host, fs::perms(0750));
    // Seven bytes with an embedded NUL, so the write must be binary and sized by the string, not
    // by a terminator.
    const std::string content("MZ\0\x01new", 7);

    const TWriteOutcome outcome = ReplaceFileContent("c:\\mq\\zenith.exe", content);
    EXPECT_EQ(outcome.Result, TWriteOutcome::Written);
    EXPECT_EQ(prefix.ReadFile("c:\\MQ\\Zenith.exe"), content);
    EXPECT_EQ(ModeOf(host), 0750u);
    EXPECT_EQ(EntriesIn(prefix.DriveFolder('c') + "/MQ"), 1u); // no temporary left

    // A file that did not exist is created even with empty content, its mode 0666 less the 022
    // umask, 0644.
    EXPECT_EQ(ReplaceFileContent("c:\\MQ\\new.txt", "").Result, TWriteOutcome::Written);
    EXPECT_EQ(prefix.ReadFile("c:\\MQ\\new.txt"), "");
    EXPECT_EQ(ModeOf(prefix.HostFile("c:\\MQ\\new.txt")), 0644u);
}

TEST(Files, NewFilesTakeTheUmaskReplacedFilesKeepTheirMode)
{
    TFakePrefix prefix;
    const struct {
        mode_t Umask;
        mode_t NewMode;
    } cases[] = {{077, 0600}, {022, 0644}, {027, 0640}, {002, 0664}, {0, 0666}};
    for (const auto& c : cases) {
        const std::string replaced = prefix.WriteFile("c:\\data\\kept.ini", "old");
        // Reset to 0640 each round; it differs from the new file's mode in four of the five rows,
        // so a mode taken from the umask would show.
        fs::permissions(replaced, fs::perms(0640));
        {
            TUmask mask(c.Umask);
            EXPECT_EQ(ReplaceFileContent("c:\\data\\new.ini", "new").Result,
                      TWriteOutcome::Written);
            EXPECT_EQ(ReplaceFileContent("c:\\data\\kept.ini", "new").Result,
                      TWriteOutcome::Written);
            EXPECT_EQ(UmaskNow(), c.Umask) << "the umask was changed for good";
        }
        EXPECT_EQ(ModeOf(prefix.HostFile("c:\\data\\new.ini")), c.NewMode) << std::oct << c.Umask;
        EXPECT_EQ(ModeOf(replaced), 0640u) << std::oct << c.Umask;
        EXPECT_EQ(prefix.ReadFile("c:\\data\\kept.ini"), "new");
        // Removed so the next round creates new.ini afresh under its own umask.
        fs::remove(prefix.HostFile("c:\\data\\new.ini"));
    }
}

// A link where the file should be is neither followed nor replaced, whatever
// it names; also not in a folder that refuses a temporary file, where an
// existing file would be rewritten in place.
TEST(Files, ReplaceNeverWritesThroughALink)
{
    TFakePrefix prefix;
    const std::string target = prefix.WriteFile("c:\\real\\target.txt", "target content");
    const std::string folder = prefix.HostFile("c:\\real\\folder");
    fs::create_directories(folder);
    const std::string gone = prefix.HostFile("c:\\real\\gone.txt");
    const std::string links = prefix.HostFile("c:\\links");
    fs::create_directories(links);
    const struct {
        const char* Windows;
        const char* Name;
        std::string Names; // what the link names
    } cases[] = {
        {"c:\\links\\file.txt", "file.txt", target},
        {"C:\\LINKS\\RELATIVE.TXT", "relative.txt", "../real/target.txt"},
        {"c:\\links\\dangling.txt", "dangling.txt", gone},
        {"c:\\links\\folder", "folder", folder},
    };
    // Four kinds of link: absolute to a file, relative, dangling, and to a folder. The relative
    // one is named in uppercase on the Windows side, so only a lookup that ignores case finds it.
    for (const auto& c : cases)
        fs::create_symlink(c.Names, links + "/" + c.Name);

    // Shared by both passes; where is put in front of each failure message to tell the passes
    // apart.
    const auto expectUntouched = [&](const std::string& where) {
        for (const auto& c : cases) {
            const TWriteOutcome outcome = ReplaceFileContent(c.Windows, "written through");
            EXPECT_EQ(outcome.Result, TWriteOutcome::CannotCreate) << where << c.Windows;
            EXPECT_EQ(outcome.ErrorCode, ERROR_ACCESS_DENIED) << where << c.Windows;
            const std::string link = links + "/" + c.Name;
            std::error_code error;
            EXPECT_TRUE(fs::is_symlink(link, error)) << where << c.Windows;
            EXPECT_EQ(fs::read_symlink(link, error).string(), c.Names) << where << c.Windows;
        }
        EXPECT_EQ(prefix.ReadFile("c:\\real\\target.txt"), "target content") << where;
        EXPECT_FALSE(fs::exists(gone)) << where;
        EXPECT_EQ(EntriesIn(folder), 0u) << where;
        EXPECT_EQ(EntriesIn(links), 4u) << where; // no temporary left
    };
    expectUntouched("");

    TUnwritable locked(links);
    // Skipped when TUnwritable could not make the links folder refuse new files on this file
    // system.
    if (!locked.Made())
        GTEST_SKIP() << "this file system cannot refuse new files here";
    expectUntouched("in a folder that refuses new files: ");
}

// A prefix cut off from the host's root is not written outside its drives.
TEST(Files, NothingIsWrittenThroughAMissingZ)
{
    TFakePrefix prefix;
    prefix.RemoveDrive('z');
    // Lies under the prefix root but on no drive; a z: path naming it could reach it only through
    // the z: link that was just removed.
    const std::string outside = prefix.Root() + "/outside.txt"; // not on drive C:
    const std::string windows = "z:" + outside;
    const TWriteOutcome outcome = ReplaceFileContent(windows, "x");
    EXPECT_EQ(outcome.Result, TWriteOutcome::CannotCreate);
    EXPECT_EQ(outcome.ErrorCode, ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(outside));
    // ForceDirectories must fail the same way rather than create the folder on the host.
    EXPECT_FALSE(ForceDirectories("z:" + prefix.Root() + "/outside"));
    EXPECT_FALSE(fs::exists(prefix.Root() + "/outside"));
}

TEST(Files, ReplaceCannotCreate)
{
    TFakePrefix prefix;
    const struct {
        const char* Path;
        std::uint32_t Code;
    } cases[] = {
        {"c:\\no such folder\\x.txt", ERROR_PATH_NOT_FOUND},
        {"k:\\x.txt", ERROR_PATH_NOT_FOUND}, // no such drive
        {"c:\\users", ERROR_ACCESS_DENIED},  // a folder
    };
    for (const auto& c : cases) {
        const TWriteOutcome outcome = ReplaceFileContent(c.Path, "x");
        EXPECT_EQ(outcome.Result, TWriteOutcome::CannotCreate) << c.Path;
        EXPECT_EQ(outcome.ErrorCode, c.Code) << c.Path;
    }
    // The missing parent must not be created as a side effect of the failed replace.
    EXPECT_FALSE(fs::exists(prefix.DriveFolder('c') + "/no such folder"));
}

TEST(Files, AFailedWriteKeepsTheOldContent)
{
    TFakePrefix prefix;
    prefix.WriteFile("c:\\tips\\tip1.htm", "old tip");
    const struct {
        int Errno;
        std::uint32_t Code;
    } cases[] = {{ENOSPC, 112}, {EIO, 1117}, {EDQUOT, 112}};
    for (const auto& c : cases) {
        // The fault is held in an optional so it can end right after the call, before the checks
        // read the file back. Each errno maps to the Windows code in its row, ENOSPC and EDQUOT to
        // the same one.
        std::optional<TWriteFault> fault(std::in_place, c.Errno, prefix.Root());
        const TWriteOutcome outcome = ReplaceFileContent("c:\\tips\\tip1.htm", "new tip");
        fault.reset();
        EXPECT_EQ(outcome.Result, TWriteOutcome::ShortWrite);
        EXPECT_EQ(outcome.ErrorCode, c.Code);
        EXPECT_EQ(prefix.ReadFile("c:\\tips\\tip1.htm"), "old tip");
        // One entry, the old file; the failed write left no temporary.
        EXPECT_EQ(EntriesIn(prefix.DriveFolder('c') + "/tips"), 1u);
    }
    // With the fault gone the same replace succeeds, so a failed attempt leaves nothing in the
    // way.
    EXPECT_EQ(ReplaceFileContent("c:\\tips\\tip1.htm", "new tip").Result, TWriteOutcome::Written);
    EXPECT_EQ(prefix.ReadFile("c:\\tips\\tip1.htm"), "new tip");
}

TEST(Files, ReadWholeAndDelete)
{
    TFakePrefix prefix;
    // 300000 bytes with a NUL in the middle, so the whole length must come back, bytes after the
    // NUL included.
    std::string big(300000, 'a');
    big[12345] = '\0';
    prefix.WriteFile("c:\\Big.bin", big);
    EXPECT_EQ(ReadWholeFile("c:\\big.bin"), big);
    // A folder and a missing file both give nullopt rather than empty content.
    EXPECT_EQ(ReadWholeFile("c:\\users"), std::nullopt);
    EXPECT_EQ(ReadWholeFile("c:\\missing.bin"), std::nullopt);

    EXPECT_TRUE(DeleteFileA("c:\\BIG.BIN"));
    EXPECT_FALSE(fs::exists(prefix.HostFile("c:\\Big.bin")));
    // Deleting again fails. Unlike TFolderHandle::DeleteFile, a file already gone is reported as
    // false here.
    EXPECT_FALSE(DeleteFileA("c:\\Big.bin"));
    EXPECT_FALSE(DeleteFileA("c:\\users\\Public\\Documents")); // files only
    EXPECT_TRUE(fs::is_directory(prefix.HostFile("c:\\users\\Public\\Documents")));
}
