// Deleting folder entries through directory descriptors: every step below the
// folder is taken with O_NOFOLLOW, so a link is removed as a name and whatever
// it points to stays.
#include "platform/NoFollow.h"
#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The names in an open folder, without "." and "..".
std::vector<std::string> NamesIn(int Folder)
{
    std::vector<std::string> Names;
    const int Listing = dup(Folder);
    DIR* Dir = Listing >= 0 ? fdopendir(Listing) : nullptr;
    if (Dir == nullptr) {
        if (Listing >= 0)
            close(Listing);
        return Names;
    }
    rewinddir(Dir);
    while (const dirent* Entry = readdir(Dir)) {
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..")
            Names.push_back(Name);
    }
    closedir(Dir);
    return Names;
}

// Deletes Name inside Folder with all it holds; answers the entries that could
// not be deleted.
int RemoveEntry(int Folder, const std::string& Name, const std::function<void()>& Step)
{
    struct stat St {};
    if (fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return 1;
    int Failed = 0;
    if (S_ISDIR(St.st_mode)) {
        const int Inner =
            openat(Folder, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Inner < 0)
            return 1;
        for (const std::string& Child : NamesIn(Inner))
            Failed += RemoveEntry(Inner, Child, Step);
        close(Inner);
        if (unlinkat(Folder, Name.c_str(), AT_REMOVEDIR) != 0)
            ++Failed;
    } else if (unlinkat(Folder, Name.c_str(), 0) != 0) {
        ++Failed;
    }
    if (Step)
        Step();
    return Failed;
}

} // namespace

TDeleteOutcome DeleteMatchingEntries(const std::string& WindowsFolder,
                                     const std::function<bool(const std::string&)>& Matches,
                                     const std::function<void()>& Step)
{
    TDeleteOutcome Outcome;
    const int Folder = OpenFolderNoFollow(WindowsFolder);
    if (Folder < 0)
        return Outcome;
    Outcome.FolderUsable = true;
    for (const std::string& Name : NamesIn(Folder)) {
        if (!Matches(Utf8ToAnsi(Name)))
            continue;
        Outcome.Matched = true;
        Outcome.Failed += RemoveEntry(Folder, Name, Step);
    }
    close(Folder);
    return Outcome;
}
