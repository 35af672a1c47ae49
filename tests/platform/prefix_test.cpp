// Whether the prefix folder holds a Wine prefix, and finding programs on PATH.
#include "fixtures/FakePrefix.h"
#include "fixtures/ProcessScopes.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each case builds a fresh prefix, damages one piece of it and checks PrefixReady(). The first
// case changes nothing and must count as ready, so the fixture's untouched layout is the reference
// for "ready".
TEST(PrefixReadyTest, NeedsTheRegistryAndADriveCThatNamesAFolder)
{
    struct TCase {
        const char* Name;
        // Spoil gets the prefix root with no trailing slash and edits files under it before
        // PrefixReady() is asked.
        std::function<void(const std::string& Root)> Spoil;
        bool Ready;
    };
    const std::vector<TCase> Cases = {
        {"as wineboot leaves it", [](const std::string&) {}, true},
        {"no system.reg", [](const std::string& R) { fs::remove(R + "/system.reg"); }, false},
        {"system.reg is a folder",
         [](const std::string& R) {
             fs::remove(R + "/system.reg");
             fs::create_directory(R + "/system.reg");
         },
         false},
        {"no c: link", [](const std::string& R) { fs::remove(R + "/dosdevices/c:"); }, false},
        {"c: names nothing",
         [](const std::string& R) {
             fs::remove(R + "/dosdevices/c:");
             // The c: link still exists but points at a folder that was never made, so readiness
             // must depend on where c: leads and not only on the link being present.
             fs::create_directory_symlink("../gone", R + "/dosdevices/c:");
         },
         false},
        {"no drive folder", [](const std::string& R) { fs::remove_all(R + "/drive_c"); }, false},
    };
    for (const TCase& Case : Cases) {
        // A new prefix for each case keeps one case's damage out of the next.
        TFakePrefix Prefix;
        Case.Spoil(Prefix.Root());
        EXPECT_EQ(PrefixReady(), Case.Ready) << Case.Name;
    }

    TFakePrefix Prefix;
    {
        // A WINEPREFIX naming a folder that does not exist must not count as ready. The inner
        // braces end this setting before the next check.
        TEnvVar NotMade("WINEPREFIX", Prefix.Root() + "/not-made-yet");
        EXPECT_FALSE(PrefixReady());
    }
    // A trailing slash on WINEPREFIX still names the same prefix and must be accepted.
    TEnvVar Slashed("WINEPREFIX", Prefix.Root() + "/");
    EXPECT_TRUE(PrefixReady());
}

class FindOnPathTest : public ::testing::Test {
protected:
    // The test changes PATH and the working folder for the whole process, so both are recorded
    // here, next to a private scratch folder.
    void SetUp() override
    {
        const char* Tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the six X characters in
        // place, which is why Pattern's own buffer is handed to it.
        std::string Pattern = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/cvpath-XXXXXX";
        if (!mkdtemp(Pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        // The scratch path is resolved through any symlinks, so the expected paths built from Root
        // are in resolved form.
        Root = fs::canonical(Pattern).string();
        const char* Path = std::getenv("PATH");
        // HadPath tells an unset PATH from an empty one, so TearDown can unset PATH rather than
        // leave it set but empty.
        HadPath = Path != nullptr;
        SavedPath = Path ? Path : "";
        SavedCurrent = fs::current_path().string();
    }
    void TearDown() override
    {
        // The working folder lies inside Root, so it is restored before Root is removed. The
        // error_code overload keeps a failed removal from throwing.
        fs::current_path(SavedCurrent);
        if (HadPath)
            setenv("PATH", SavedPath.c_str(), 1);
        else
            unsetenv("PATH");
        std::error_code Error;
        fs::remove_all(Root, Error);
    }

    // Folder/Name, executable or not.
    std::string Put(const std::string& Folder, const std::string& Name, bool Executable) const
    {
        fs::create_directories(Root + "/" + Folder);
        const std::string File = Root + "/" + Folder + "/" + Name;
        std::ofstream(File) << "#!/bin/sh\n";
        // Mode 0755 or 0644 decides whether the file counts as executable.
        fs::permissions(File, Executable ? fs::perms(0755) : fs::perms(0644));
        return File;
    }

    std::string Root, SavedPath, SavedCurrent;
    bool HadPath = false;
};

TEST_F(FindOnPathTest, FirstExecutableFileInPathOrder)
{
    // Search PATH holds these folders: a has a wine that is not executable, b has a folder named
    // wine, c and d have executable copies. cur and cur/bin hold copies that relative entries
    // would reach if they were searched.
    const std::string Plain = Put("a", "wine", false);
    fs::create_directories(Root + "/b/wine"); // a folder of that name
    const std::string First = Put("c", "wine", true);
    const std::string Later = Put("d", "wine", true);
    Put("cur", "wineboot", true);
    Put("cur", "wine", true);
    Put("cur/bin", "wine", true);
    fs::current_path(Root + "/cur");

    struct TCase {
        std::string Path;
        std::string Name;
        std::string Found;
    };
    // The first case shows that the unusable entries are passed over and the first executable
    // wins. Swapping the order to d:c finds Later instead.
    const std::vector<TCase> Cases = {
        {Root + "/a:" + Root + "/b:" + Root + "/c:" + Root + "/d", "wine", First},
        {Root + "/d:" + Root + "/c", "wine", Later},
        {Root + "/a:" + Root + "/b", "wine", ""},
        {":" + Root + "/c::", "wineboot", ""}, // empty entries: the current folder is not searched
        // Relative entries name folders of the current folder: skipped, also
        // when the program is there.
        {".:" + Root + "/d", "wine", Later},
        {"bin:./bin:../cur/bin:" + Root + "/d", "wine", Later},
        {".:bin", "wine", ""},
        {Root + "/c", "", ""},
        {Root, "c/wine", ""}, // names only, no paths
    };
    // Every case replaces PATH; TearDown puts back the saved value.
    for (const TCase& Case : Cases) {
        setenv("PATH", Case.Path.c_str(), 1);
        EXPECT_EQ(FindProgramOnPath(Case.Name), Case.Found) << Case.Path << " " << Case.Name;
    }
}

} // namespace
