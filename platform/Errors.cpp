/*
 * Builds the EOSError message: a head naming the code, then a CR LF, then the caller's text.
 */
#include "platform/Errors.h"

#include <cstdio>

namespace {

std::string OSErrorMessage(std::uint32_t Code, const std::string& Text)
{
    char Head[64];
    std::snprintf(Head, sizeof Head, "System Error.  Code: %u.\r\n", static_cast<unsigned>(Code));
    return Head + Text;
}

} // namespace

EOSError::EOSError(std::uint32_t ErrorCode, const std::string& Text)
    : Exception(OSErrorMessage(ErrorCode, Text)), FCode(ErrorCode)
{
}
