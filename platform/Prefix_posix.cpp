// The Wine prefix this layer serves.
#include "platform/Platform.h"

#include <cstdlib>
#include <pwd.h>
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
