// The Wine prefix this layer serves.
#include "platform/Platform.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string& InjectedPrefix()
{
    static std::string folder;
    return folder;
}

std::string WithoutTrailingSlashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "";
}

} // namespace

std::string PrefixFolder()
{
    if (!InjectedPrefix().empty())
        return InjectedPrefix();
    if (const char* env = std::getenv("WINEPREFIX"); env && *env)
        return WithoutTrailingSlashes(env);
    return WithoutTrailingSlashes(HomeFolder() + "/.wine");
}

void SetPrefixFolder(const std::string& hostFolder)
{
    InjectedPrefix() = hostFolder.empty() ? hostFolder : WithoutTrailingSlashes(hostFolder);
}

bool PrefixReady()
{
    const std::string root = PrefixFolder();
    struct stat st {};
    if (stat((root + "/system.reg").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // stat follows the link: a dangling c: is no drive.
    return stat((root + "/dosdevices/c:").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindProgramOnPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return "";
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', from);
        const std::string folder = folders.substr(from, colon - from);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos)
            return "";
        from = colon + 1;
    }
}
