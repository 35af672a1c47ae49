#include "fixtures/FakePrefix.h"
#include "platform/Errors.h"
#include "platform/Platform.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& host)
{
    struct stat st {};
    return stat(host.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::size_t EntriesIn(const std::string& folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(Files, ReplaceWritesTheWholeContentAndKeepsTheMode)
{
    TFakePrefix prefix;
    const std::string host = prefix.WriteFile("c:\\MQ\\Zenith.exe", "old content, longer");
    fs::permissions(host, fs::perms(0750));
    const std::string content("MZ\0\x01new", 7);

    const TWriteOutcome outcome = ReplaceFileContent("c:\\mq\\zenith.exe", content);
    EXPECT_EQ(outcome.Result, TWriteOutcome::Written);
    EXPECT_EQ(prefix.ReadFile("c:\\MQ\\Zenith.exe"), content);
    EXPECT_EQ(ModeOf(host), 0750u);
    EXPECT_EQ(EntriesIn(prefix.DriveFolder('c') + "/MQ"), 1u); // no temporary left

    EXPECT_EQ(ReplaceFileContent("c:\\MQ\\new.txt", "").Result, TWriteOutcome::Written);
    EXPECT_EQ(prefix.ReadFile("c:\\MQ\\new.txt"), "");
    EXPECT_EQ(ModeOf(prefix.HostFile("c:\\MQ\\new.txt")), 0644u);

    // Through a symlink the file it names is replaced; the link stays.
    fs::create_symlink(host, prefix.HostFile("c:\\link.exe"));
    EXPECT_EQ(ReplaceFileContent("c:\\link.exe", "via link").Result, TWriteOutcome::Written);
    EXPECT_TRUE(fs::is_symlink(prefix.HostFile("c:\\link.exe")));
    EXPECT_EQ(prefix.ReadFile("c:\\MQ\\Zenith.exe"), "via link");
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
        SetWriteFaultForTests(c.Errno);
        const TWriteOutcome outcome = ReplaceFileContent("c:\\tips\\tip1.htm", "new tip");
        SetWriteFaultForTests(0);
        EXPECT_EQ(outcome.Result, TWriteOutcome::ShortWrite);
        EXPECT_EQ(outcome.ErrorCode, c.Code);
        EXPECT_EQ(prefix.ReadFile("c:\\tips\\tip1.htm"), "old tip");
        EXPECT_EQ(EntriesIn(prefix.DriveFolder('c') + "/tips"), 1u);
    }
    EXPECT_EQ(ReplaceFileContent("c:\\tips\\tip1.htm", "new tip").Result, TWriteOutcome::Written);
    EXPECT_EQ(prefix.ReadFile("c:\\tips\\tip1.htm"), "new tip");
}

TEST(Files, ReadWholeAndDelete)
{
    TFakePrefix prefix;
    std::string big(300000, 'a');
    big[12345] = '\0';
    prefix.WriteFile("c:\\Big.bin", big);
    EXPECT_EQ(ReadWholeFile("c:\\big.bin"), big);
    EXPECT_EQ(ReadWholeFile("c:\\users"), std::nullopt);
    EXPECT_EQ(ReadWholeFile("c:\\missing.bin"), std::nullopt);

    EXPECT_TRUE(DeleteFileA("c:\\BIG.BIN"));
    EXPECT_FALSE(fs::exists(prefix.HostFile("c:\\Big.bin")));
    EXPECT_FALSE(DeleteFileA("c:\\Big.bin"));
    EXPECT_FALSE(DeleteFileA("c:\\users\\Public\\Documents")); // files only
    EXPECT_TRUE(fs::is_directory(prefix.HostFile("c:\\users\\Public\\Documents")));
}
