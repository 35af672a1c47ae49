// The installer's own release, from the build's project version.
#include "cvconfig.h"
#include "platform/Platform.h"

// "+ 0" keeps a version without a fourth number compiling (as 0).
TAppVersion AppVersion()
{
    return {static_cast<std::uint16_t>(CVSETUP_VERSION_MAJOR + 0),
            static_cast<std::uint16_t>(CVSETUP_VERSION_MINOR + 0),
            static_cast<std::uint16_t>(CVSETUP_VERSION_PATCH + 0),
            static_cast<std::uint16_t>(CVSETUP_VERSION_TWEAK + 0)};
}
