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
std::vector<std::string> NamesIn(int folder)
{
    std::vector<std::string> names;
    const int listing = dup(folder);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0)
            close(listing);
        return names;
    }
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Deletes Name inside Folder with all it holds; answers the entries that could
// not be deleted.
int RemoveEntry(int Folder, const std::string& Name, const std::function<void()>& Step)
{
    struct stat st {};
    if (fstatat(Folder, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 1;
    int failed = 0;
    if (S_ISDIR(st.st_mode)) {
        const int inner =
            openat(Folder, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            return 1;
        for (const std::string& child : NamesIn(inner))
            failed += RemoveEntry(inner, child, Step);
        close(inner);
        if (unlinkat(Folder, Name.c_str(), AT_REMOVEDIR) != 0)
            ++failed;
    } else if (unlinkat(Folder, Name.c_str(), 0) != 0) {
        ++failed;
    }
    if (Step)
        Step();
    return failed;
}

} // namespace

TDeleteOutcome DeleteMatchingEntries(const std::string& windowsFolder,
                                     const std::function<bool(const std::string&)>& Matches,
                                     const std::function<void()>& Step)
{
    TDeleteOutcome outcome;
    const int folder = OpenFolderNoFollow(windowsFolder);
    if (folder < 0)
        return outcome;
    outcome.FolderUsable = true;
    for (const std::string& name : NamesIn(folder)) {
        if (!Matches(Utf8ToAnsi(name)))
            continue;
        outcome.Matched = true;
        outcome.Failed += RemoveEntry(folder, name, Step);
    }
    close(folder);
    return outcome;
}
