// The utilities that meet the host, served by a fake Wine prefix.
#include "cvconfig.h"
#include "fixtures/BoxAnswerer.h"
#include "fixtures/FakePrefix.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/Unwritable.h"
#include "fixtures/WriteFault.h"
#include "platform/Errors.h"
#include "platform/FolderHandle.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "widgets/MessageBoxes.h"
#include "widgets/WindowRoutines.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class QelUtilsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        Answerer.emplace([this](const TBoxRequest& box) {
            Boxes.push_back(box);
            return mrOk;
        });
    }
    void TearDown() override { Answerer.reset(); }

    bool Exists(const std::string& windowsPath) const
    {
        return fs::exists(fs::symlink_status(Prefix.HostFile(windowsPath)));
    }

    TFakePrefix Prefix;
    std::vector<TBoxRequest> Boxes;
    std::optional<TBoxAnswerer> Answerer;
};

// Runs the test body with the process's current directory in a host folder.
class TCurrentDirectory {
public:
    explicit TCurrentDirectory(const std::string& hostFolder) : Saved(fs::current_path())
    {
        fs::current_path(hostFolder);
    }
    ~TCurrentDirectory() { fs::current_path(Saved); }

private:
    fs::path Saved;
};

} // namespace

// SaveString replaces the whole file, so a shorter write leaves no tail of the longer earlier
// content. Empty content deletes the file instead of writing it, and deleting a file that is
// already gone is not an error.
TEST_F(QelUtilsFiles, SaveStringReplacesWholeAndDeletesOnEmptyContent)
{
    const std::string file = "c:\\data\\f.bin";
    Prefix.WriteFile(file, "a much longer earlier content");
    SaveString(file, "x");
    EXPECT_EQ(Prefix.ReadFile(file), "x");
    // The explicit length of 4 keeps the leading NUL byte, where the char pointer constructor
    // would stop. This shows binary bytes, CR LF and 0xFF all come back unchanged.
    SaveString(file, std::string("\0\r\n\xFF", 4));
    EXPECT_EQ(Prefix.ReadFile(file), std::string("\0\r\n\xFF", 4));

    SaveString(file, "");
    EXPECT_FALSE(Exists(file));
    SaveString(file, ""); // a missing file is no error
    EXPECT_FALSE(Exists(file));
    // None of these saves may raise a message box; the answerer would have recorded it in Boxes.
    EXPECT_TRUE(Boxes.empty());
}

// A file that cannot be written is no box of SaveString's own: the caller that
// needed the file hears whether it holds the content, and why not.
TEST_F(QelUtilsFiles, SaveStringTellsItsCallerWhyAFileWasNotWritten)
{
    const std::string file = "c:\\data\\f.txt";
    Prefix.WriteFile(file, "old content");
    // While the fault lives, writes under the prefix root fail with ENOSPC. It is reset before the
    // checks so that reading the file back is not affected.
    std::optional<TWriteFault> fault(std::in_place, ENOSPC, Prefix.Root());
    const TSaveOutcome full = SaveString(file, "new content");
    fault.reset();
    EXPECT_FALSE(full.Saved);
    // The host errno is reported as its Windows error code, translated by WinErrorFromErrno.
    EXPECT_EQ(full.ErrorCode, WinErrorFromErrno(ENOSPC));
    EXPECT_EQ(Prefix.ReadFile(file), "old content");
    // The old content survives the failed save, and the folder still holds only the one file, so
    // no temporary file from the attempt is left behind.
    const auto entries = std::distance(fs::directory_iterator(Prefix.HostFile("c:\\data")),
                                       fs::directory_iterator());
    EXPECT_EQ(entries, 1) << "no temporary file is left";

    // A missing folder and an unknown drive give the same path-not-found text. Describe puts the
    // file name in front of it.
    for (const std::string missing : {"c:\\no such folder\\f.txt", "q:\\no drive\\f.txt"}) {
        const TSaveOutcome outcome = SaveString(missing, "content");
        EXPECT_FALSE(outcome.Saved) << missing;
        EXPECT_EQ(outcome.Describe(missing),
                  missing + ": The system cannot find the path specified");
    }
    // SaveString does not create missing folders on its way to the file.
    EXPECT_FALSE(Exists("c:\\no such folder"));
    // Deleting through empty content counts as Saved, both for a file that exists and for one that
    // is already gone.
    EXPECT_TRUE(SaveString(file, "").Saved);
    EXPECT_TRUE(SaveString(file, "").Saved) << "a missing file is gone already";
    EXPECT_TRUE(Boxes.empty());
}

// A folder that allows no temporary file beside the file: the file itself is
// rewritten in place; a new file there cannot be made.
TEST_F(QelUtilsFiles, SaveStringRewritesInPlaceInAFolderThatRefusesNewFiles)
{
    const std::string file = "c:\\locked\\f.txt";
    Prefix.WriteFile(file, "a longer old content");
    // TUnwritable makes the folder refuse new entries while it lives. Made() is false where the
    // host file system cannot enforce that, and the test is then skipped rather than failed.
    TUnwritable folder(Prefix.HostFile("c:\\locked"));
    if (!folder.Made())
        GTEST_SKIP() << "this file system cannot refuse new files here";
    // The existing file can still be opened and shortened in place, so "new" replaces the longer
    // old content with no tail left.
    EXPECT_TRUE(SaveString(file, "new").Saved);
    EXPECT_EQ(Prefix.ReadFile(file), "new");
    const TSaveOutcome refused = SaveString("c:\\locked\\g.txt", "new file");
    EXPECT_FALSE(refused.Saved);
    // Creating a new file in the refusing folder is reported as ERROR_ACCESS_DENIED.
    EXPECT_EQ(refused.ErrorCode, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Boxes.empty());
}

// ShowInfoBox raises exactly one box, of the Information kind and with the fixed caption. The
// single high byte of its ANSI text arrives as a two-byte UTF-8 sequence, and CR LF is kept.
TEST_F(QelUtilsFiles, ShowInfoBoxShowsAnsiTextAsInformation)
{
    ShowInfoBox("caf\xE9\r\nline");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Kind, TBoxKind::Information);
    EXPECT_EQ(Boxes[0].Caption, "Corvantis Web Installer");
    EXPECT_EQ(Boxes[0].Text, QString::fromUtf8("caf\xC3\xA9\r\nline"));
}

TEST_F(QelUtilsFiles, ForceFolderCreatesLevelsAndWritesBackOnlyOnSuccess)
{
    std::string path;
    // An empty path is refused and is left empty.
    EXPECT_FALSE(ForceFolder(path));
    EXPECT_EQ(path, "");

    path = "c:\\users\\";
    EXPECT_TRUE(ForceFolder(path));
    EXPECT_EQ(path, "c:\\users\\");

    path = "C:\\Corvantis\\Downloads\\";
    EXPECT_TRUE(ForceFolder(path));
    EXPECT_EQ(path, "C:\\Corvantis\\Downloads\\");
    // Every missing level below the drive is created. The Windows path maps to the host under
    // Root() + "/drive_c".
    EXPECT_TRUE(fs::is_directory(Prefix.Root() + "/drive_c/Corvantis/Downloads"));

    // A file named blocker sits where a folder level is needed, so its sub-folder cannot be made
    // and the path is left as given.
    Prefix.WriteFile("c:\\work\\blocker", "a file");
    path = "c:\\work\\blocker\\sub";
    EXPECT_FALSE(ForceFolder(path));
    EXPECT_EQ(path, "c:\\work\\blocker\\sub");

    // Relative paths below resolve against this folder, which appears as C:\work. The drive letter
    // comes back upper-case, and a doubled trailing backslash is reduced to one.
    TCurrentDirectory cwd(Prefix.Root() + "/drive_c/work");
    // Relative paths are written back in full, ending in one backslash
    // when they were given any.
    const std::vector<std::pair<std::string, std::string>> relative = {
        {"sub\\dir\\\\", "C:\\work\\sub\\dir\\"},
        {"corvantis\\downloads\\", "C:\\work\\corvantis\\downloads\\"},
        {"plain", "C:\\work\\plain"},
    };
    for (const auto& [given, written] : relative) {
        path = given;
        EXPECT_TRUE(ForceFolder(path)) << given;
        EXPECT_EQ(path, written) << given;
    }
    EXPECT_TRUE(fs::is_directory(Prefix.Root() + "/drive_c/work/sub/dir"));
    EXPECT_TRUE(fs::is_directory(Prefix.Root() + "/drive_c/work/corvantis/downloads"));

    path = "blocker\\x\\"; // relative, fails: stays as given
    EXPECT_FALSE(ForceFolder(path));
    EXPECT_EQ(path, "blocker\\x\\");

    path = "\\rooted"; // on the current directory's drive, written back as given
    EXPECT_TRUE(ForceFolder(path));
    EXPECT_EQ(path, "\\rooted");
    EXPECT_TRUE(fs::is_directory(Prefix.Root() + "/drive_c/rooted"));
}

// GetFileVersionString takes the four version numbers from the file's resource and joins them with
// dots, and the path is matched without regard to case. Files with no usable resource give "date:
// " plus the last write date in the locale's short format. A missing file, an unknown drive or an
// empty name give an empty string.
TEST_F(QelUtilsFiles, FileVersionStringFromTheResourceOrTheDate)
{
    Prefix.WriteFile("c:\\Corvantis\\MQ\\zenith.exe", BuildPeWithVersion(2, 0, 3, 94));
    Prefix.WriteFile("c:\\p\\plus.exe", BuildPeWithVersion(10, 200, 3000, 40000, true));
    EXPECT_EQ(GetFileVersionString("c:\\corvantis\\mq\\ZENITH.EXE"), "2.0.3.94");
    // Fields up to 40000 are printed in full, not cut to a shorter width.
    EXPECT_EQ(GetFileVersionString("c:\\p\\plus.exe"), "10.200.3000.40000");

    // This PE has a version block whose signature byte is zeroed, so it must fall back to the date
    // like a PE with no resources or a file that is not a PE at all.
    TPeImage broken = BuildPe({});
    broken.Bytes[broken.ResourceSection + TPeImage::VersionInfo + 40] = 0; // no signature
    const std::vector<std::pair<std::string, std::string>> dated = {
        {"c:\\p\\bare.exe", BuildPeWithoutResources()},
        {"c:\\p\\broken.exe", broken.Bytes},
        {"c:\\p\\notes.txt", "MZ but no PE"},
    };
    const QDateTime written(QDate(2021, 3, 4), QTime(12, 0));
    const std::string expected =
        "date: " + QLocale().toString(QDate(2021, 3, 4), QLocale::ShortFormat).toStdString();
    for (const auto& [file, bytes] : dated) {
        const std::string host = Prefix.WriteFile(file, bytes);
        // The epoch of file_time_type's clock is not fixed by the standard. The write time is
        // therefore set as now plus the difference, in seconds, between the wanted time and the
        // current time.
        fs::last_write_time(host, fs::file_time_type::clock::now() +
                                      std::chrono::seconds(written.toSecsSinceEpoch() -
                                                           QDateTime::currentSecsSinceEpoch()));
        EXPECT_EQ(GetFileVersionString(file), expected) << file;
    }
    EXPECT_EQ(GetFileVersionString("c:\\p\\missing.exe"), "");
    EXPECT_EQ(GetFileVersionString("q:\\no drive.exe"), "");
    EXPECT_EQ(GetFileVersionString(""), "");
}

TEST_F(QelUtilsFiles, CommonDocumentsFolderIsLowerCaseWithBackslash)
{
    // The common documents folder comes back lower-case and ending in a backslash.
    EXPECT_EQ(GetCommonDocumentsFolder(), "c:\\users\\public\\documents\\");
    // Any other special folder id gives an empty string.
    EXPECT_EQ(GetSpecialFolder(0x05), ""); // only the common documents are served
    Prefix.RemoveDrive('c');
    // With drive c removed from the prefix, the folder cannot be resolved and is empty.
    EXPECT_EQ(GetCommonDocumentsFolder(), "");
}

TEST(QelUtils, AppVersionStringIsTheBuildRelease)
{
    EXPECT_EQ(GetAppVersionString(), CVSETUP_VERSION_TEXT);
}

TEST_F(QelUtilsFiles, RunAndWaitAnswersTheExitCode)
{
    Prefix.WriteFile("c:\\setup\\ok.sh", "#!/bin/sh\nexit 7\n");
    // The shell script found through the prefix runs, and its exit status 7 is returned.
    EXPECT_EQ(RunAndWait("c:\\setup\\ok.sh", 1), 7u);
    // A second argument of 65536 is rejected with ERangeError, while 1 is accepted. A program that
    // does not exist raises EOSError.
    EXPECT_THROW(RunAndWait("c:\\setup\\ok.sh", 65536), ERangeError);
    EXPECT_THROW(RunAndWait("c:\\setup\\missing.exe", 1), EOSError);
}

// Masks follow the Windows rules shown in the rows. Matching ignores case. "*.*" also matches
// names with no dot or a trailing dot. "x.*" matches a bare "x". "?" before a dot may match
// nothing, so "a?.txt" matches "a.txt". An extension mask must match the whole last extension, so
// "*.htm" does not match "tip01.html".
TEST(FileMask, MatchesAsWindowsDoes)
{
    struct TRow {
        const char* Mask;
        const char* Name;
        bool Expected;
    };
    const TRow rows[] = {
        {"*.*", "README", true},
        {"*.*", ".hidden", true},
        {"*.*", "a.b.c", true},
        {"*.*", "trailing.", true},
        {"*", "anything.at.all", true},
        {"*.htm", "TIP01.HTM", true},
        {"*.htm", "tip01.html", false},
        {"*.htm", "a.htm.bak", false},
        {"*.txt", "a.b.txt", true},
        {"x.*", "x", true},
        {"x.*", "x.y.z", true},
        {"x.*", "xy", false},
        {"a?.txt", "ab.txt", true},
        {"a?.txt", "a.txt", true},
        {"a?.txt", "abc.txt", false},
        {"??.htm", "a.htm", true},
        {"tips*", "TIPS01.HTM", true},
        {"*a", "ba", true},
        {"*a", "ab", false},
        {"zenith.exe", "ZENITH.EXE", true},
        {"zenith.exe", "zenith.ex", false},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(MatchesFileMask(row.Name, row.Mask), row.Expected)
            << row.Mask << " vs " << row.Name;
}

// With "*.*", every entry goes: hidden names, dotted names and whole sub-folders. The folder
// itself stays, and a link inside it is removed without touching its target.
TEST_F(QelUtilsFiles, ShellDeleteFilesEmptiesAFolderWithStarDotStar)
{
    for (const char* name : {"a.htm", "README", ".hidden", "x.y.z", "sub\\inner.txt",
                             "sub\\deeper\\more", "outside\\keep.txt"})
        Prefix.WriteFile(std::string("c:\\tips\\") + name, "content");
    fs::create_directories(Prefix.HostFile("c:\\tips\\empty"));
    // The outside sub-folder is moved out of tips and then linked back in as tips\link, so its
    // file must survive the deletion.
    fs::rename(Prefix.HostFile("c:\\tips\\outside"), Prefix.HostFile("c:\\keep"));
    fs::create_directory_symlink(Prefix.HostFile("c:\\keep"), Prefix.HostFile("c:\\tips\\link"));

    EXPECT_TRUE(ShellDeleteFiles("C:\\TIPS\\*.*", false));
    EXPECT_TRUE(fs::is_directory(Prefix.HostFile("c:\\tips")));
    EXPECT_TRUE(fs::is_empty(Prefix.HostFile("c:\\tips")));
    EXPECT_EQ(Prefix.ReadFile("c:\\keep\\keep.txt"), "content") << "a link is not followed";
    // Running again on an empty folder matches nothing and still reports success.
    EXPECT_TRUE(ShellDeleteFiles("c:\\tips\\*.*", false)) << "nothing left to match";
}

// Only names that match the mask go, compared without regard to case. The folder e.htm matches by
// its own name and is removed along with its contents.
TEST_F(QelUtilsFiles, ShellDeleteFilesDeletesOnlyWhatMatches)
{
    for (const char* name : {"a.htm", "B.HTM", "c.html", "d.txt", "e.htm\\inside.txt"})
        Prefix.WriteFile(std::string("c:\\tips\\") + name, "content");
    EXPECT_TRUE(ShellDeleteFiles("c:\\tips\\*.htm", true));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Prefix.HostFile("c:\\tips")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"c.html", "d.txt"}));

    EXPECT_TRUE(ShellDeleteFiles("c:\\tips\\d.txt", false));
    EXPECT_FALSE(Exists("c:\\tips\\d.txt"));
    // A mask without wildcards names one file, and its absence is a failure. A missing folder or
    // unknown drive also fails.
    EXPECT_FALSE(ShellDeleteFiles("c:\\tips\\d.txt", false)) << "a named file that is gone";
    EXPECT_FALSE(ShellDeleteFiles("c:\\no such folder\\*.*", false));
    EXPECT_FALSE(ShellDeleteFiles("q:\\*.*", false));
    EXPECT_TRUE(Boxes.empty());
}

// Deletion goes on past an entry it cannot remove, so b.htm is gone while the locked folder's file
// stays, and the result reports the failure.
TEST_F(QelUtilsFiles, ShellDeleteFilesReportsWhatItCouldNotDelete)
{
    Prefix.WriteFile("c:\\tips\\locked\\a.htm", "content");
    Prefix.WriteFile("c:\\tips\\b.htm", "content");
    TUnwritable locked(Prefix.HostFile("c:\\tips\\locked"));
    if (!locked.Made())
        GTEST_SKIP() << "this file system cannot refuse a deletion here";
    EXPECT_FALSE(ShellDeleteFiles("c:\\tips\\*.*", false));
    EXPECT_FALSE(Exists("c:\\tips\\b.htm"));
    EXPECT_TRUE(Exists("c:\\tips\\locked\\a.htm"));
}

// Deletion never follows a link: a link inside the folder is removed as a
// name, and a folder reached through a link is not touched at all.
TEST_F(QelUtilsFiles, ShellDeleteFilesNeverFollowsALink)
{
    // Each case builds its own layout, the glob to delete, the expected result, and the paths that
    // must still exist afterwards.
    struct Case {
        const char* Name;
        std::function<void(TFakePrefix&)> Make; // lays out c:\tips and c:\elsewhere
        const char* Pattern;
        bool Result;
        std::vector<std::string> Kept; // still there afterwards, relative to drive c:
    };
    const auto Elsewhere = [](TFakePrefix& P) {
        P.WriteFile("c:\\elsewhere\\page.htm", "keep");
        P.WriteFile("c:\\elsewhere\\.dot", "keep");
        P.WriteFile("c:\\elsewhere\\sub\\deep.htm", "keep");
    };
    const std::vector<std::string> AllElsewhere = {"elsewhere/page.htm", "elsewhere/.dot",
                                                   "elsewhere/sub/deep.htm"};
    auto With = [](std::vector<std::string> A, std::vector<std::string> B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    const std::vector<Case> Cases = {
        {"the folder is a link to a folder with files and a sub-folder",
         [&](TFakePrefix& P) {
             Elsewhere(P);
             fs::create_directory_symlink(P.HostFile("c:\\elsewhere"), P.HostFile("c:\\tips"));
         },
         "c:\\tips\\*.*", false, With(AllElsewhere, {"tips"})},
        {"a link inside the folder",
         [&](TFakePrefix& P) {
             Elsewhere(P);
             P.WriteFile("c:\\tips\\a.htm", "old");
             fs::create_directory_symlink(P.HostFile("c:\\elsewhere"),
                                          P.HostFile("c:\\tips\\link"));
         },
         "c:\\tips\\*.*", true, AllElsewhere},
        {"a link to a file",
         [&](TFakePrefix& P) {
             Elsewhere(P);
             fs::create_directories(P.HostFile("c:\\tips"));
             fs::create_symlink(P.HostFile("c:\\elsewhere\\page.htm"),
                                P.HostFile("c:\\tips\\page.htm"));
         },
         "c:\\tips\\*.*", true, AllElsewhere},
        {"a dangling link",
         [&](TFakePrefix& P) {
             fs::create_directories(P.HostFile("c:\\tips"));
             fs::create_symlink(P.HostFile("c:\\nowhere"), P.HostFile("c:\\tips\\gone.htm"));
         },
         "c:\\tips\\*.*",
         true,
         {}},
        {"a parent folder is a link",
         [&](TFakePrefix& P) {
             Elsewhere(P);
             P.WriteFile("c:\\elsewhere\\tips\\page.htm", "keep");
             fs::create_directory_symlink(P.HostFile("c:\\elsewhere"), P.HostFile("c:\\mq"));
         },
         "c:\\mq\\tips\\*.*", false, With(AllElsewhere, {"elsewhere/tips/page.htm"})},
    };
    // Each case gets a fresh prefix, so one layout's links and leftovers cannot reach the next.
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TFakePrefix prefix;
        c.Make(prefix);
        EXPECT_EQ(ShellDeleteFiles(c.Pattern, false), c.Result);
        const fs::path drive = prefix.HostFile("c:\\");
        for (const std::string& kept : c.Kept)
            EXPECT_TRUE(fs::exists(fs::symlink_status(drive / kept))) << kept;
        // On success, only the link names are removed; the files they point at are listed in Kept.
        if (c.Result) {
            EXPECT_TRUE(fs::is_empty(prefix.HostFile("c:\\tips")))
                << "the links themselves are gone";
        }
    }
}

// Through a folder held open, deletion keeps to that folder even when a
// folder above it has since been swapped for a link to another one.
TEST_F(QelUtilsFiles, ShellDeleteFilesInAHeldFolderStaysInIt)
{
    // The folder is opened through its handle first. Then c:\data is moved to c:\moved and
    // replaced by a link to c:\elsewhere, whose tips folder holds decoys with matching names.
    for (const char* name : {"a.htm", "B.HTM", "c.html", "sub.htm\\inner.txt"})
        Prefix.WriteFile(std::string("c:\\data\\tips\\") + name, "opened");
    for (const char* name : {"a.htm", "d.htm"})
        Prefix.WriteFile(std::string("c:\\elsewhere\\tips\\") + name, "keep");
    const TFolderHandle Folder = TFolderHandle::Open("c:\\data\\tips");
    ASSERT_TRUE(Folder.Valid()) << Folder.Why();
    fs::rename(Prefix.HostFile("c:\\data"), Prefix.HostFile("c:\\moved"));
    fs::create_directory_symlink(Prefix.HostFile("c:\\elsewhere"), Prefix.HostFile("c:\\data"));

    int Steps = 0;
    // The callback runs once for each entry deleted.
    EXPECT_TRUE(DeleteMatchingFiles(Folder, "*.htm", [&Steps] { ++Steps; }));
    EXPECT_EQ(Steps, 4); // a.htm, B.HTM, sub.htm and what it held
    std::vector<std::string> Left;
    for (const auto& Entry : fs::directory_iterator(Prefix.HostFile("c:\\moved\\tips")))
        Left.push_back(Entry.path().filename().string());
    // Deletion happened in the opened folder, now found under c:\moved, and never through the new
    // link.
    EXPECT_EQ(Left, std::vector<std::string>{"c.html"});
    EXPECT_EQ(Prefix.ReadFile("c:\\elsewhere\\tips\\a.htm"), "keep");
    EXPECT_EQ(Prefix.ReadFile("c:\\elsewhere\\tips\\d.htm"), "keep");

    // Through a handle, a mask that matches nothing still succeeds, while a named file that is
    // missing or an empty mask fails.
    EXPECT_TRUE(ShellDeleteFiles(Folder, "*.htm", false)) << "a mask that matches nothing";
    EXPECT_FALSE(ShellDeleteFiles(Folder, "d.htm", false)) << "a named file that is not there";
    EXPECT_FALSE(ShellDeleteFiles(Folder, "", false));
    // Matching a single name ignores case, so "C.HTML" removes c.html.
    EXPECT_TRUE(ShellDeleteFiles(Folder, "C.HTML", true));
    EXPECT_TRUE(fs::is_empty(Prefix.HostFile("c:\\moved\\tips")));
    EXPECT_EQ(Prefix.ReadFile("c:\\elsewhere\\tips\\d.htm"), "keep");

    // Opening a missing folder gives a handle on which deletion fails instead of throwing.
    const TFolderHandle Missing = TFolderHandle::Open("c:\\no such folder");
    EXPECT_FALSE(ShellDeleteFiles(Missing, "*.*", false));
    EXPECT_TRUE(Boxes.empty());
}

// CenterLabel sets x to half of the parent's width minus the label's width, and leaves y alone.
// Here (301 − 100) / 2 = 100.5 becomes 100.
TEST(CenterLabel, CentresInTheParentsWidthTruncatingTowardZero)
{
    QWidget parent;
    parent.resize(301, 50);
    auto* label = new QLabel(QStringLiteral("Release 1.0.0.4"), &parent);
    label->setGeometry(7, 12, 100, 20);
    CenterLabel(label);
    EXPECT_EQ(label->pos(), QPoint(100, 12));

    label->resize(402, 20); // wider than the parent
    CenterLabel(label);
    // (301 − 402) / 2 = −50.5 is truncated toward zero to −50, not floored to −51.
    EXPECT_EQ(label->x(), -50);

    QLabel orphan;
    orphan.move(5, 5);
    // A label with no parent is not moved.
    CenterLabel(&orphan);
    EXPECT_EQ(orphan.pos(), QPoint(5, 5));
}
