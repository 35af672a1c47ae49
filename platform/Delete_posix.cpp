// Deleting folder entries through directory descriptors: every step below the
// folder is taken with O_NOFOLLOW, so a link is removed as a name and whatever
// it points to stays.
#include "platform/FolderFd_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

TDeleteOutcome DeleteMatchingIn(int Folder, const std::function<bool(const std::string&)>& Matches,
                                const std::function<void()>& Step)
{
    TDeleteOutcome Outcome;
    if (Folder < 0)
        return Outcome;
    Outcome.FolderUsable = true;
    for (const std::string& Name : NamesIn(Folder)) {
        if (!Matches(Utf8ToAnsi(Name)))
            continue;
        Outcome.Matched = true;
        Outcome.Failed += RemoveEntry(Folder, Name, Step);
    }
    return Outcome;
}

TDeleteOutcome DeleteMatchingEntries(const std::string& WindowsFolder,
                                     const std::function<bool(const std::string&)>& Matches,
                                     const std::function<void()>& Step)
{
    const int Folder = OpenFolderNoFollow(WindowsFolder);
    const TDeleteOutcome Outcome = DeleteMatchingIn(Folder, Matches, Step);
    if (Folder >= 0)
        close(Folder);
    return Outcome;
}
