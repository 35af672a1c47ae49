// The Wine prefix this layer serves.
#include "platform/Platform.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strips trailing slashes but keeps a lone "/", so the root stays the root: "/home/u/.wine//"
// becomes "/home/u/.wine".
std::string WithoutTrailingSlashes(std::string Folder)
{
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    return Folder;
}

// $HOME wins when it is set and not empty; otherwise the password entry of the real user id is
// used. Empty when neither gives a folder, and PrefixFolder then answers "/.wine".
std::string HomeFolder()
{
    if (const char* Home = std::getenv("HOME"); Home && *Home)
        return Home;
    if (const passwd* Pw = getpwuid(getuid()); Pw && Pw->pw_dir)
        return Pw->pw_dir;
    return "";
}

} // namespace

std::string PrefixFolder()
{
    if (const char* Env = std::getenv("WINEPREFIX"); Env && *Env)
        return WithoutTrailingSlashes(Env);
    return WithoutTrailingSlashes(HomeFolder() + "/.wine");
}

bool PrefixReady()
{
    const std::string Root = PrefixFolder();
    struct stat St {};
    // The registry file must be a regular file; stat follows links, so a link to one counts too.
    if (stat((Root + "/system.reg").c_str(), &St) != 0 || !S_ISREG(St.st_mode))
        return false;
    // stat follows the link: a dangling c: is no drive.
    return stat((Root + "/dosdevices/c:").c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

std::string FindProgramOnPath(const std::string& Name)
{
    // A name holding a slash is already a path, not a name to look up.
    if (Name.empty() || Name.find('/') != std::string::npos)
        return "";
    const char* Path = std::getenv("PATH");
    // A PATH that is set but empty is one empty entry, which is skipped, so nothing is found.
    const std::string Folders = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t From = 0;
    for (;;) {
        const std::size_t Colon = Folders.find(':', From);
        // On the last entry Colon is npos; the length then wraps to a huge value and substr takes
        // the rest of the text.
        const std::string Folder = Folders.substr(From, Colon - From);
        // Only absolute folders: a relative entry ("." or "bin") would take
        // whatever program the current folder holds.
        if (!Folder.empty() && Folder[0] == '/') {
            const std::string Candidate = Folder + "/" + Name;
            struct stat St {};
            if (stat(Candidate.c_str(), &St) == 0 && S_ISREG(St.st_mode) &&
                access(Candidate.c_str(), X_OK) == 0)
                return Candidate;
        }
        // "a::b" yields an empty middle entry, which is skipped.
        if (Colon == std::string::npos)
            return "";
        From = Colon + 1;
    }
}
