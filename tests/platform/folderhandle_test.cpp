// Folders held open from the moment they were checked, files opened once for
// checking and running, and the installer's state files.
#include "fixtures/FakePrefix.h"
#include "fixtures/PeBuilder.h"
#include "fixtures/ProcessScopes.h"
#include "fixtures/StandInWine.h"
#include "fixtures/WriteFault.h"
#include "platform/Errors.h"
#include "platform/FolderHandle.h"
#include "platform/PeVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link reports its own mode rather than its target's; nothing there gives 0.
mode_t ModeOf(const std::string& host)
{
    struct stat st {};
    return lstat(host.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Reads the file whole in binary; a missing file reads as empty.
std::string ReadHostFile(const std::string& host)
{
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything under a host folder, links as their targets, never followed: two
// equal snapshots mean nothing was written, deleted or replaced there.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // Keys are paths relative to the folder, so snapshots are comparable. The map is sorted, so
    // equality does not depend on the order of the walk.
    std::map<std::string, std::string> entries;
    std::error_code error;
    // An error, such as a missing folder, ends the walk quietly with what was gathered so far; a
    // missing folder gives an empty map.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).string();
        // A link is recorded by its target text and not descended into, since
        // recursive_directory_iterator does not follow directory links by default.
        if (it->is_symlink())
            entries[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = ReadHostFile(it->path().string());
    }
    return entries;
}

// Returns the ErrorCode of an EOSError thrown by run, or 0 if run returns normally; any other
// exception passes through. message, when given, receives the error's text.
std::uint32_t RaisedCode(const std::function<void()>& run, std::string* message = nullptr)
{
    try {
        run();
    } catch (const EOSError& e) {
        if (message)
            *message = e.Message();
        return e.ErrorCode();
    }
    return 0;
}

// Sets (or, with nullptr, removes) an environment variable for one scope.
class TEnvironment {
public:
    TEnvironment(const char* name, const char* value) : FName(name)
    {
        // setenv may overwrite the storage getenv pointed to, so the old value is copied into
        // FSaved first.
        const char* saved = std::getenv(name);
        // FHad tells an unset variable from one set to empty, so the destructor restores exactly
        // which of the two it was.
        FHad = saved != nullptr;
        FSaved = saved ? saved : "";
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TEnvironment()
    {
        if (FHad)
            setenv(FName.c_str(), FSaved.c_str(), 1);
        else
            unsetenv(FName.c_str());
    }
    // Copies are deleted so the restore runs exactly once.
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    std::string FName, FSaved;
    bool FHad = false;
};

} // namespace

// ---------------------------------------------------------------- TFolderHandle

TEST(FolderHandle, OpensOnlyAFolderReachedThroughRealFolders)
{
    // Make builds one row's layout on a fresh prefix. WindowsFolder is the name a valid handle
    // must report, and Why must be the start of the reason a failed Open gives.
    struct TRow {
        const char* Name;
        std::function<void(TFakePrefix&)> Make; // c:\elsewhere holds files to keep
        const char* Asked;
        std::string WindowsFolder; // empty: not valid
        std::string Why;           // for one not valid
    };
    // The first rows show the handle keeping the asked spelling and case, with repeated trailing
    // backslashes cut to one and one added where none was.
    const TRow rows[] = {
        {"a plain folder, asked in another case",
         [](TFakePrefix& p) { p.WriteFile("c:\\Data\\Tips\\a.htm", "a"); }, "C:\\DATA\\TIPS\\\\",
         "C:\\DATA\\TIPS\\", ""},
        {"a plain folder without a trailing backslash",
         [](TFakePrefix& p) { p.WriteFile("c:\\data\\tips\\a.htm", "a"); }, "c:\\data\\tips",
         "c:\\data\\tips\\", ""},
        {"the drive's root", [](TFakePrefix&) {}, "c:", "c:\\", ""},
        {"a link above it",
         [](TFakePrefix& p) {
             // c:\data itself links to c:\elsewhere, which holds tips, so the path reaches a real
             // folder only by following the link.
             fs::create_directory_symlink(p.HostFile("c:\\elsewhere"), p.HostFile("c:\\data"));
         },
         "c:\\data\\tips\\", "", "c:\\data is a symbolic link"},
        {"the folder itself a link",
         [](TFakePrefix& p) {
             fs::create_directories(p.HostFile("c:\\data"));
             fs::create_directory_symlink(p.HostFile("c:\\elsewhere\\tips"),
                                          p.HostFile("c:\\data\\tips"));
         },
         "c:\\data\\tips\\", "", "c:\\data\\tips is a symbolic link"},
        {"missing", [](TFakePrefix&) {}, "c:\\data\\tips\\", "", "c:\\data does not exist"},
        {"a file in its place", [](TFakePrefix& p) { p.WriteFile("c:\\data\\tips", "file"); },
         "c:\\data\\tips\\", "", "c:\\data\\tips is not a folder"},
        {"no such drive", [](TFakePrefix&) {}, "q:\\tips\\", "", "q:\\tips\\ is not a full path"},
        {"not a full path", [](TFakePrefix&) {}, "tips\\", "", "tips\\ is not a full path"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row gets a fresh prefix, and c:\elsewhere\tips\keep.htm is written before the row's
        // layout, so links made by Make point at real content.
        TFakePrefix prefix;
        prefix.WriteFile("c:\\elsewhere\\tips\\keep.htm", "keep");
        row.Make(prefix);
        // Taken after the layout is built; the snapshot at the end must match, showing nothing
        // there was reached through a link.
        const auto elsewhere = Snapshot(prefix.HostFile("c:\\elsewhere"));

        const TFolderHandle folder = TFolderHandle::Open(row.Asked);
        const bool valid = !row.WindowsFolder.empty();
        EXPECT_EQ(folder.Valid(), valid);
        if (valid) {
            EXPECT_EQ(folder.WindowsFolder(), row.WindowsFolder);
            EXPECT_EQ(folder.Why(), "");
            continue;
        }
        // rfind at position 0 succeeds only when Why begins with the expected text, so the reason
        // may carry more detail after it.
        EXPECT_EQ(folder.Why().rfind(row.Why, 0), 0u) << folder.Why();
        // Nothing is done through a handle that is not valid.
        const TWriteOutcome written = folder.Replace("keep.htm", "written");
        EXPECT_EQ(written.Result, TWriteOutcome::CannotCreate);
        EXPECT_EQ(written.ErrorCode, ERROR_PATH_NOT_FOUND);
        // Even with a predicate that accepts every name, an invalid handle reports the folder as
        // unusable.
        EXPECT_FALSE(
            folder.DeleteMatching([](const std::string&) { return true; }, {}).FolderUsable);
        EXPECT_FALSE(folder.DeleteFile("keep.htm"));
        EXPECT_FALSE(folder.HasFile("keep.htm"));
        // OpenFile reports failure through code; an invalid handle gives ERROR_PATH_NOT_FOUND, as
        // Replace does.
        std::uint32_t code = 0;
        EXPECT_FALSE(folder.OpenFile("keep.htm", code));
        EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(Snapshot(prefix.HostFile("c:\\elsewhere")), elsewhere);
    }
}

TEST(FolderHandle, PlainNamesOnly)
{
    const struct {
        std::string Name;
        bool Plain;
    } rows[] = {
        {"zenith.exe", true}, {"a b.txt", true}, {".hidden", true},
        {"x..y", true},       {"", false},       {".", false},
        {"..", false},        {"...", false},    {" . ", false},
        {"  ", false},        {"a\\b", false},   {"..\\up.txt", false},
        {"a/b", false},       {"c:x", false},    {std::string("a\0b", 3), false},
    };
    // Names of only dots or spaces, empty names, either slash, a drive colon and an embedded NUL
    // are refused, while dots inside a name are allowed. The brackets make leading and trailing
    // spaces visible in a failure message.
    for (const auto& row : rows)
        EXPECT_EQ(TFolderHandle::IsPlainName(row.Name), row.Plain) << "[" << row.Name << "]";
}

TEST(FolderHandle, ReplaceWritesWholeKeepsTheModeAndNeverWritesThroughALink)
{
    TUmask mask(022);
    TFakePrefix prefix;
    const std::string zenith = prefix.WriteFile("c:\\mq\\Zenith.exe", "old content, longer");
    fs::permissions(zenith, fs::perms(0750));
    const std::string target = prefix.WriteFile("c:\\target\\t.txt", "target");
    // link.txt points at a file outside the folder, so a write through it would show up in target.
    fs::create_symlink(target, prefix.HostFile("c:\\mq\\link.txt"));
    // Opened without a trailing backslash and held for the rest of the test.
    const TFolderHandle folder = TFolderHandle::Open("c:\\mq");
    ASSERT_TRUE(folder.Valid()) << folder.Why();

    // The name matches the file there without regard to case; it keeps its mode.
    const std::string content("MZ\0\x01new", 7);
    // Replaced through an uppercase name, the file keeps its stored name Zenith.exe, as the final
    // snapshot shows.
    EXPECT_EQ(folder.Replace("ZENITH.EXE", content).Result, TWriteOutcome::Written);
    EXPECT_EQ(ReadHostFile(zenith), content);
    EXPECT_EQ(ModeOf(zenith), 0750u);

    // New files take the umask; a program also execute bits.
    EXPECT_EQ(folder.Replace("new.ini", "ini").Result, TWriteOutcome::Written);
    EXPECT_EQ(folder.Replace("run.exe", "MZ", true).Result, TWriteOutcome::Written);
    // 0666 and 0777 with the 022 umask cleared give 0644 and 0755.
    EXPECT_EQ(ModeOf(prefix.HostFile("c:\\mq\\new.ini")), 0644u);
    EXPECT_EQ(ModeOf(prefix.HostFile("c:\\mq\\run.exe")), 0755u);

    // A link is neither written through nor replaced, in any spelling; a name
    // with a path in it is no name in this folder.
    for (const char* name : {"link.txt", "LINK.TXT"}) {
        const TWriteOutcome outcome = folder.Replace(name, "through");
        EXPECT_EQ(outcome.Result, TWriteOutcome::CannotCreate) << name;
        EXPECT_EQ(outcome.ErrorCode, ERROR_ACCESS_DENIED) << name;
    }
    // A name holding a path part is refused with ERROR_INVALID_PARAMETER, and nothing is created
    // in the parent folder.
    const TWriteOutcome escaped = folder.Replace("..\\escape.txt", "x");
    EXPECT_EQ(escaped.Result, TWriteOutcome::CannotCreate);
    EXPECT_EQ(escaped.ErrorCode, ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(fs::exists(prefix.HostFile("c:\\escape.txt")));
    EXPECT_EQ(ReadHostFile(target), "target");
    EXPECT_TRUE(fs::is_symlink(prefix.HostFile("c:\\mq\\link.txt")));

    // A failed write leaves the old file as it was and no temporary behind.
    std::optional<TWriteFault> full(std::in_place, ENOSPC, prefix.Root());
    const TWriteOutcome failed = folder.Replace("zenith.exe", "never");
    full.reset();
    EXPECT_EQ(failed.Result, TWriteOutcome::ShortWrite);
    EXPECT_EQ(ReadHostFile(zenith), content);

    // Exactly four entries: the original name kept, the link unchanged, the two new files, and no
    // temporary from the failed write.
    const std::map<std::string, std::string> expected = {{"Zenith.exe", content},
                                                         {"link.txt", "-> " + target},
                                                         {"new.ini", "ini"},
                                                         {"run.exe", "MZ"}};
    EXPECT_EQ(Snapshot(prefix.HostFile("c:\\mq")), expected);
}

TEST(FolderHandle, DeletesFilesAndTakesALinkAsAName)
{
    TFakePrefix prefix;
    prefix.WriteFile("c:\\dl\\Setup.exe", "MZ");
    prefix.WriteFile("c:\\dl\\sub\\inner.txt", "inner");
    const std::string target = prefix.WriteFile("c:\\target\\t.txt", "target");
    fs::create_symlink(target, prefix.HostFile("c:\\dl\\link.txt"));
    // Opened with a trailing backslash, the other spelling Open accepts.
    const TFolderHandle folder = TFolderHandle::Open("c:\\dl\\");
    ASSERT_TRUE(folder.Valid());

    // HasFile matches without regard to case and counts only regular files.
    EXPECT_TRUE(folder.HasFile("SETUP.EXE"));
    EXPECT_FALSE(folder.HasFile("link.txt")); // a link is no file here
    EXPECT_FALSE(folder.HasFile("sub"));
    EXPECT_FALSE(folder.HasFile("missing.exe"));

    EXPECT_FALSE(folder.DeleteFile("sub")); // never a folder
    EXPECT_TRUE(fs::exists(prefix.HostFile("c:\\dl\\sub\\inner.txt")));
    EXPECT_TRUE(folder.DeleteFile("setup.exe"));
    // Deleting a link removes the link itself; the target keeps its content, as checked below.
    EXPECT_TRUE(folder.DeleteFile("link.txt"));
    EXPECT_TRUE(folder.DeleteFile("missing.exe")); // gone is gone
    // A name that is not plain is refused, not resolved to the parent.
    EXPECT_FALSE(folder.DeleteFile(".."));
    EXPECT_EQ(ReadHostFile(target), "target");
    const std::map<std::string, std::string> expected = {{"sub", "<folder>"},
                                                         {"sub/inner.txt", "inner"}};
    // Only the subfolder and its file remain.
    EXPECT_EQ(Snapshot(prefix.HostFile("c:\\dl")), expected);
}

// The attack a held folder stops: after the folder was checked and opened, a
// folder above it is moved away and a link to another folder put in its
// place. Everything done through the handle still happens in the folder that
// was opened, and nothing reaches where the link points.
TEST(FolderHandle, KeepsActingOnTheFolderItOpenedAfterAParentIsSwappedForALink)
{
    TFakePrefix prefix;
    prefix.WriteFile("c:\\data\\tips\\a.htm", "opened a");
    prefix.WriteFile("c:\\data\\tips\\b.htm", "opened b");
    prefix.WriteFile("c:\\elsewhere\\tips\\a.htm", "elsewhere a");
    prefix.WriteFile("c:\\elsewhere\\tips\\b.htm", "elsewhere b");
    prefix.WriteFile("c:\\elsewhere\\tips\\c.htm", "elsewhere c");
    // Opened while c:\data is still a real folder.
    const TFolderHandle folder = TFolderHandle::Open("c:\\data\\tips");
    ASSERT_TRUE(folder.Valid());

    // After these two steps the path c:\data\tips names c:\elsewhere\tips, while the opened folder
    // lives on as c:\moved\tips.
    fs::rename(prefix.HostFile("c:\\data"), prefix.HostFile("c:\\moved"));
    fs::create_directory_symlink(prefix.HostFile("c:\\elsewhere"), prefix.HostFile("c:\\data"));
    const auto elsewhere = Snapshot(prefix.HostFile("c:\\elsewhere"));
    const std::string opened = prefix.HostFile("c:\\moved\\tips");

    EXPECT_EQ(folder.Replace("b.htm", "new b").Result, TWriteOutcome::Written);
    EXPECT_EQ(folder.Replace("new.htm", "new").Result, TWriteOutcome::Written);
    EXPECT_EQ(ReadHostFile(opened + "/b.htm"), "new b");
    EXPECT_EQ(ReadHostFile(opened + "/new.htm"), "new");
    // c.htm exists only in c:\elsewhere\tips, so a true answer would mean the lookup went through
    // the path instead of the held folder.
    EXPECT_FALSE(folder.HasFile("c.htm")); // only there, where the link points

    std::uint32_t code = 0;
    // OpenFile and ReadBlocks likewise reach the opened folder's a.htm, not the one the path now
    // names.
    const std::optional<TCheckedFile> a = folder.OpenFile("a.htm", code);
    ASSERT_TRUE(a) << code;
    std::string read;
    EXPECT_TRUE(a->ReadBlocks([&read](std::string_view block) { read += block; }));
    EXPECT_EQ(read, "opened a");

    std::vector<std::string> deleted;
    // The predicate accepts and records every name; the second argument is left empty here.
    const TDeleteOutcome outcome = folder.DeleteMatching(
        [&deleted](const std::string& name) {
            deleted.push_back(name);
            return true;
        },
        {});
    EXPECT_TRUE(outcome.FolderUsable);
    EXPECT_EQ(outcome.Failed, 0);
    // Three names: a.htm from the start, b.htm replaced and new.htm added in this folder.
    EXPECT_EQ(deleted.size(), 3u); // a.htm, b.htm, new.htm
    EXPECT_TRUE(fs::is_empty(opened));

    // The folder the link reaches is untouched by all of the writes, the open and the deletes.
    EXPECT_EQ(Snapshot(prefix.HostFile("c:\\elsewhere")), elsewhere);
}

// ---------------------------------------------------------------- TCheckedFile

TEST(CheckedFile, AnswersFromTheFileItOpenedWhateverItsNameNamesLater)
{
    TFakePrefix prefix;
    // A PE image padded to 5 << 19 = 2621440 bytes, 2.5 MiB, so the read must span several blocks.
    std::string setup = BuildPeWithoutResources(false);
    for (std::size_t i = 0; setup.size() < (5u << 19); ++i) // 2.5 MiB, no block repeats
        setup += static_cast<char>(i * 7 + i / 251);
    prefix.WriteFile("c:\\dl\\Setup.exe", setup);
    prefix.WriteFile("c:\\dl\\setup64.exe", BuildPeWithoutResources(true));
    prefix.WriteFile("c:\\dl\\notes.txt", "MZ, but no PE");
    const TFolderHandle folder = TFolderHandle::Open("c:\\dl");
    ASSERT_TRUE(folder.Valid());

    std::uint32_t code = 0;
    // Opened by an uppercase name; WindowsPath keeps the folder's spelling and the name as asked.
    const std::optional<TCheckedFile> file = folder.OpenFile("SETUP.EXE", code);
    ASSERT_TRUE(file) << code;
    EXPECT_EQ(file->WindowsPath(), "c:\\dl\\SETUP.EXE");
    // Another file renamed over the name changes nothing of what is read.
    const std::string other = prefix.WriteFile("c:\\dl\\other.exe", "#!/bin/sh\n");
    // Renaming another file over the name replaces the folder entry but not the file the handle
    // holds open, so every answer below still comes from setup.
    fs::rename(other, prefix.HostFile("c:\\dl\\Setup.exe"));

    EXPECT_EQ(file->Size(), setup.size());
    EXPECT_TRUE(file->StartsWithMZ());
    EXPECT_EQ(file->PeMachine(), IMAGE_FILE_MACHINE_I386);
    std::string read;
    std::size_t blocks = 0, largest = 0;
    EXPECT_TRUE(file->ReadBlocks([&](std::string_view block) {
        read += block;
        ++blocks;
        largest = std::max(largest, block.size());
    }));
    EXPECT_EQ(read, setup);
    // 2.5 MiB in blocks of at most 1 MiB needs at least three; together the checks bound the block
    // size without fixing it.
    EXPECT_GE(blocks, 3u);
    EXPECT_LE(largest, 1u << 20);

    const std::optional<TCheckedFile> amd64 = folder.OpenFile("setup64.exe", code);
    ASSERT_TRUE(amd64);
    // BuildPeWithoutResources(true) yields an image reported as AMD64, and false one reported as
    // I386.
    EXPECT_EQ(amd64->PeMachine(), IMAGE_FILE_MACHINE_AMD64);
    const std::optional<TCheckedFile> notes = folder.OpenFile("notes.txt", code);
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->StartsWithMZ());
    // MZ at the start is not enough: without a PE header there is no machine to report.
    EXPECT_EQ(notes->PeMachine(), std::nullopt);
}

TEST(CheckedFile, OpensOnlyARegularFileOfTheFolder)
{
    TFakePrefix prefix;
    const std::string target = prefix.WriteFile("c:\\target\\setup.exe", "MZ");
    const std::string dl = prefix.HostFile("c:\\dl");
    // A folder, a link to a regular file and a FIFO, each with a .exe name, must all be refused as
    // not regular files of this folder.
    fs::create_directories(dl + "/folder.exe");
    fs::create_symlink(target, dl + "/link.exe");
    ASSERT_EQ(mkfifo((dl + "/fifo.exe").c_str(), 0600), 0);
    const TFolderHandle folder = TFolderHandle::Open("c:\\dl");
    ASSERT_TRUE(folder.Valid());
    const struct {
        const char* Name;
        std::uint32_t Code;
    } rows[] = {
        {"missing.exe", ERROR_FILE_NOT_FOUND},
        {"link.exe", ERROR_ACCESS_DENIED},
        {"LINK.EXE", ERROR_ACCESS_DENIED},
        {"folder.exe", ERROR_ACCESS_DENIED},
        {"fifo.exe", ERROR_ACCESS_DENIED}, // and the open does not wait for a writer
        {"..\\target\\setup.exe", ERROR_INVALID_PARAMETER},
    };
    // LINK.EXE shows that the lookup, which ignores case, finds the link and still refuses it.
    for (const auto& row : rows) {
        std::uint32_t code = 0;
        EXPECT_FALSE(folder.OpenFile(row.Name, code)) << row.Name;
        EXPECT_EQ(code, row.Code) << row.Name;
    }
}

// A checked file runs through wine only, and only while its name, and the path
// wine is given, still reach the very file that was opened and checked.
TEST(CheckedFile, RunsThroughWineOnlyAWindowsProgramStillNamedAsOpened)
{
    // The program leaves a marker file named ran in the prefix and exits with 7, so a run shows
    // both in the exit code and on disk.
    const std::string setupScript = "touch \"$WINEPREFIX/ran\"\nexit 7\n";
    // AfterOpen changes the folder between OpenFile and RunThroughWine; Raised is the EOSError
    // code expected, and Elevated is passed on to RunThroughWine.
    struct TRow {
        const char* Name;
        std::string Content;
        std::function<void(TFakePrefix&)> AfterOpen;
        std::uint32_t Raised; // 0: it runs
        bool Elevated = false;
    };
    const TRow rows[] = {
        {"a Windows program", TStandInWine::Program(setupScript), [](TFakePrefix&) {}, 0},
        {"elevated", TStandInWine::Program(setupScript), [](TFakePrefix&) {}, 0, true},
        {"a script, which would run natively", "#!/bin/sh\n" + setupScript, [](TFakePrefix&) {},
         ERROR_BAD_EXE_FORMAT},
        {"another file renamed over its name", TStandInWine::Program("exit 0\n"),
         [&](TFakePrefix& p) {
             const std::string other =
                 p.WriteFile("c:\\dl\\other.exe", TStandInWine::Program(setupScript));
             fs::rename(other, p.HostFile("c:\\dl\\setup.exe"));
         },
         ERROR_ACCESS_DENIED},
        {"its name made a link to it", TStandInWine::Program(setupScript),
         [](TFakePrefix& p) {
             fs::rename(p.HostFile("c:\\dl\\setup.exe"), p.HostFile("c:\\dl\\real.exe"));
             fs::create_symlink("real.exe", p.HostFile("c:\\dl\\setup.exe"));
         },
         ERROR_ACCESS_DENIED},
        {"its name gone", TStandInWine::Program(setupScript),
         [](TFakePrefix& p) { fs::remove(p.HostFile("c:\\dl\\setup.exe")); }, ERROR_ACCESS_DENIED},
        {"a folder above swapped for a link to a folder with another setup.exe",
         TStandInWine::Program("exit 0\n"),
         [&](TFakePrefix& p) {
             p.WriteFile("c:\\other\\setup.exe", TStandInWine::Program(setupScript));
             fs::rename(p.HostFile("c:\\dl"), p.HostFile("c:\\moved"));
             fs::create_directory_symlink(p.HostFile("c:\\other"), p.HostFile("c:\\dl"));
         },
         ERROR_ACCESS_DENIED},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TFakePrefix prefix;
        TStandInWine wine;
        const std::string host = prefix.WriteFile("c:\\dl\\setup.exe", row.Content);
        // Made executable so the script row could run natively if it were handed to the shell.
        fs::permissions(host, fs::perms(0755));
        const TFolderHandle folder = TFolderHandle::Open("c:\\dl");
        std::uint32_t code = 0;
        const std::optional<TCheckedFile> setup = folder.OpenFile("setup.exe", code);
        ASSERT_TRUE(setup) << code;
        row.AfterOpen(prefix);

        std::uint32_t exitCode = 0;
        EXPECT_EQ(RaisedCode([&] { exitCode = setup->RunThroughWine(row.Elevated); }), row.Raised);
        // A run means one wine call naming the host path of the opened file, the script's exit
        // code 7, the marker file and no recorded wine failure.
        if (row.Raised == 0) {
            EXPECT_EQ(exitCode, 7u);
            EXPECT_EQ(wine.Calls(), "[" + host + "]\n");
            EXPECT_TRUE(fs::exists(prefix.Root() + "/ran"));
            EXPECT_EQ(LastWineFailure(), "");
        } else {
            EXPECT_EQ(wine.Calls(), "") << "wine was started";
            EXPECT_FALSE(fs::exists(prefix.Root() + "/ran")) << "the file ran";
        }
    }
}

TEST(CheckedFile, RefusedElevationAndMissingWineStartNothing)
{
    TFakePrefix prefix;
    const std::string host =
        prefix.WriteFile("c:\\dl\\setup.exe", TStandInWine::Program("touch \"$WINEPREFIX/ran\"\n"));
    const TFolderHandle folder = TFolderHandle::Open("c:\\dl");
    std::uint32_t code = 0;
    const std::optional<TCheckedFile> setup = folder.OpenFile("setup.exe", code);
    ASSERT_TRUE(setup) << code;
    // No TStandInWine is set up here and TPathFront is in scope for the call; RunThroughWine must
    // raise ERROR_FILE_NOT_FOUND with a message naming Wine and start nothing.
    TPathFront noWine(prefix.HostFile("c:\\dl"), true);
    std::string message;
    EXPECT_EQ(RaisedCode([&] { setup->RunThroughWine(); }, &message), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(message.find("Wine is needed to run Windows programs"), std::string::npos);
    EXPECT_FALSE(fs::exists(prefix.Root() + "/ran"));
}

// ---------------------------------------------------------------- state files

TEST(StateFile, FolderFromXdgStateHomeWhenAbsoluteElseHome)
{
    // An absolute XDG_STATE_HOME wins, with a trailing slash dropped. A relative, empty or unset
    // one falls back to HOME plus .local/state, and without an absolute HOME the folder is empty.
    const struct {
        const char* State;
        const char* Home;
        std::string Folder;
    } rows[] = {
        {"/s/state", "/h/me", "/s/state/cvsetup"},
        {"/s/state/", "/h/me", "/s/state/cvsetup"},
        {"state", "/h/me", "/h/me/.local/state/cvsetup"}, // relative: not taken
        {"", "/h/me/", "/h/me/.local/state/cvsetup"},
        {nullptr, "/h/me", "/h/me/.local/state/cvsetup"},
        {nullptr, "me", ""},
        {"state", nullptr, ""},
    };
    for (const auto& row : rows) {
        // Both variables are set or removed for this row only and are restored when the scope
        // ends.
        TEnvironment state("XDG_STATE_HOME", row.State);
        TEnvironment home("HOME", row.Home);
        EXPECT_EQ(StateFolder(), row.Folder)
            << (row.State ? row.State : "unset") << " " << (row.Home ? row.Home : "unset");
    }
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // Uses TMPDIR when it is set and non-empty, else /tmp; mkdtemp replaces the six X's to
        // make a new folder.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvstate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // canonical resolves any link in the temporary path, so Root and the paths built from it
        // hold no links.
        Root = fs::canonical(pattern).string();
        // The state home lies two levels below Root and does not exist yet, so the first write
        // must create xdg, deeper and cvsetup.
        State = std::make_unique<TEnvironment>("XDG_STATE_HOME", (Root + "/xdg/deeper").c_str());
        Folder = Root + "/xdg/deeper/cvsetup";
    }
    void TearDown() override
    {
        // The variable is restored before the folders are removed.
        State.reset();
        std::error_code error;
        fs::remove_all(Root, error);
    }

    std::string Root, Folder;
    std::unique_ptr<TEnvironment> State;
};

TEST_F(StateFileTest, WrittenPrivatelyWholeAndReadBack)
{
    TUmask mask(0); // the file is private whatever the umask allows
    ASSERT_EQ(StateFolder(), Folder);
    EXPECT_EQ(ReadStateFile("issued.txt"), std::nullopt);
    std::string why;
    ASSERT_TRUE(WriteStateFile("issued.txt", "first", why)) << why;
    EXPECT_EQ(why, "");
    // Checked for each folder made on the way, not only the last.
    for (const std::string& made : {Root + "/xdg", Root + "/xdg/deeper", Folder})
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    EXPECT_EQ(ModeOf(Folder + "/issued.txt"), 0600u);
    EXPECT_EQ(ReadStateFile("issued.txt"), "first");

    // Replaced whole, still private, nothing else left in the folder.
    fs::permissions(Folder + "/issued.txt", fs::perms(0644));
    // Content ending in a NUL must be written and read back at full length.
    ASSERT_TRUE(WriteStateFile("issued.txt", std::string("second\0", 7), why)) << why;
    EXPECT_EQ(ReadStateFile("issued.txt"), std::string("second\0", 7));
    EXPECT_EQ(ModeOf(Folder + "/issued.txt"), 0600u);
    EXPECT_EQ(Snapshot(Folder).size(), 1u);

    // A name with a path part is refused with a reason, and nothing lands beside the state folder.
    EXPECT_FALSE(WriteStateFile("../escape.txt", "x", why));
    EXPECT_NE(why, "");
    EXPECT_FALSE(fs::exists(Root + "/xdg/deeper/escape.txt"));
    // Reading ".." gives nothing rather than the parent folder.
    EXPECT_EQ(ReadStateFile(".."), std::nullopt);
}

// What is at the state file's name, or the folder's, that is not a regular
// file or folder of this user's is neither read nor written through.
TEST_F(StateFileTest, RefusesLinksFifosAndWhatIsNotThisUsersOwn)
{
    struct TRow {
        const char* Name;
        std::function<bool()> Plant; // false: this user cannot make it here
        bool WriteRefused;           // else the write replaces what was planted
    };
    // outside stands for a place a link could lead to; its snapshot must not change in any row.
    const std::string outside = Root + "/outside";
    const TRow rows[] = {
        {"a link at the file to a file of ours",
         [&] {
             fs::create_symlink(outside + "/memory.txt", Folder + "/memory.txt");
             return true;
         },
         true},
        {"the folder a link to a folder of ours",
         [&] {
             fs::remove(Folder);
             fs::create_directory_symlink(outside, Folder);
             return true;
         },
         true},
        {"a FIFO at the file", [&] { return mkfifo((Folder + "/memory.txt").c_str(), 0600) == 0; },
         false},
        {"a file of another user's",
         [&] {
             std::ofstream(Folder + "/memory.txt") << "planted";
             // When chown fails the row is skipped, since this user cannot make such a file here.
             return chown((Folder + "/memory.txt").c_str(), 65534, 65534) == 0;
         },
         false},
        {"a folder of another user's",
         [&] {
             std::ofstream(Folder + "/memory.txt") << "planted";
             return chown(Folder.c_str(), 65534, 65534) == 0;
         },
         true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::error_code error;
        // Every row starts from a fresh 0700 state folder and a fresh outside/memory.txt, since
        // rows leave links, FIFOs or changed owners behind.
        fs::remove_all(Root + "/xdg", error);
        fs::remove_all(outside, error);
        fs::create_directories(Folder);
        fs::permissions(Folder, fs::perms(0700));
        fs::create_directories(outside);
        std::ofstream(outside + "/memory.txt") << "outside";
        if (!row.Plant()) {
            std::cout << "skipped (cannot be made by this user): " << row.Name << "\n";
            continue;
        }
        // Taken after planting, so the check covers only what the read and the write do.
        const auto before = Snapshot(outside);

        // Nothing planted is read, even in rows where the write may replace it.
        EXPECT_EQ(ReadStateFile("memory.txt"), std::nullopt);
        std::string why;
        EXPECT_EQ(WriteStateFile("memory.txt", "written", why), !row.WriteRefused) << why;
        // why is filled exactly when the write fails.
        EXPECT_EQ(why.empty(), !row.WriteRefused) << why;
        EXPECT_EQ(Snapshot(outside), before) << "written where a link points";
        if (!row.WriteRefused) {
            // What was planted is replaced by a private file of ours.
            EXPECT_EQ(ReadStateFile("memory.txt"), "written");
            EXPECT_EQ(ModeOf(Folder + "/memory.txt"), 0600u);
        }
    }
}
