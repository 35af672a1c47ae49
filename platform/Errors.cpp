#include "platform/Errors.h"

#include <cstdio>

namespace {

std::string OSErrorMessage(std::uint32_t code, const std::string& text)
{
    char head[64];
    std::snprintf(head, sizeof head, "System Error.  Code: %u.\r\n", static_cast<unsigned>(code));
    return head + text;
}

} // namespace

EOSError::EOSError(std::uint32_t code, const std::string& text)
    : Exception(OSErrorMessage(code, text)), Code(code)
{
}
